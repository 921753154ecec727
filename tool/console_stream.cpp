/*
 * Collects formatted text for standard output or standard error in a fixed buffer. print walks the
 * format and hands literal pieces and converted arguments to put, which flushes when the buffer is
 * full and more text remains. Unless line_by_line is set, the last text waits for a later flush,
 * so the caller has to flush before it exits.
 */
#include "console_stream.h"

#include "decimal_digits.h"
#include "file_io.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#    include <windows.h>
#else
#    include <unistd.h>
#endif

namespace zerik_tool
{
namespace
{

void put(console_stream &stream, const char *text, size_t length)
{
    while (length > 0) {
        // An exactly full buffer stays held until more text comes: 5000 bytes into an empty stream
        // copy 4096, flush, then hold 904.
        if (stream.length == console_stream::HOLDING)
            flush(stream);
        const size_t room = console_stream::HOLDING - stream.length;
        const size_t piece = length < room ? length : room;
        std::memcpy(stream.held + stream.length, text, piece);
        stream.length += piece;
        text += piece;
        length -= piece;
    }
}

void put_decimal(console_stream &stream, bool negative, unsigned long long magnitude)
{
    char digits[1 + MAX_DECIMAL_DIGITS];
    char *end = digits + sizeof digits;
    char *first = put_digits_before(end, magnitude);
    if (negative)
        *--first = '-';
    put(stream, first, static_cast<size_t>(end - first));
}

} // namespace

void print(console_stream &stream, const char *format, va_list arguments)
{
    while (*format) {
        const char *percent = std::strchr(format, '%');
        if (!percent) {
            put(stream, format, std::strlen(format));
            break;
        }
        put(stream, format, static_cast<size_t>(percent - format));
        if (percent[1] == 's') {
            const char *text = va_arg(arguments, const char *);
            put(stream, text, std::strlen(text));
            format = percent + 2;
        } else if (percent[1] == 'd') {
            const int value = va_arg(arguments, int);
            // Widened before the negation, because -INT_MIN doesn't fit an int; here it gives the
            // magnitude 2147483648.
            const auto wide = static_cast<long long>(value);
            put_decimal(stream, wide < 0, static_cast<unsigned long long>(wide < 0 ? -wide : wide));
            format = percent + 2;
        } else if (percent[1] == 'l' && percent[2] == 'u') {
            put_decimal(stream, false, va_arg(arguments, unsigned long));
            format = percent + 3;
        } else {
            // The scan resumes just after the sign, so a format ending in "100%" prints it and
            // stops at the terminator.
            put(stream, percent, 1);
            format = percent + 1;
        }
    }
    if (stream.line_by_line)
        flush(stream);
}

void flush(console_stream &stream)
{
    const size_t length = stream.length;
    // The buffer counts as empty whatever the write returns, so a failure can't leave text to be
    // sent again.
    stream.length = 0;
#if defined(_WIN32)
    std::FILE *file = stream.descriptor == 2 ? stderr : stdout;
    std::fwrite(stream.held, 1, length, file);
    std::fflush(file);
#else
    static_cast<void>(write_all(stream.descriptor, stream.held, length));
#endif
}

bool is_console(int descriptor)
{
#if defined(_WIN32)
    // Not _isatty, which takes the null device for a console too.
    DWORD mode;
    return GetConsoleMode(GetStdHandle(descriptor == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE),
                          &mode) != 0;
#else
    return isatty(descriptor) != 0;
#endif
}

} // namespace zerik_tool
