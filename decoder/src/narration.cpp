// The narration's buffer, written out in large pieces, and the order of
// standard output before standard error.
#include "narration.h"

#include <cstdarg>
#include <cstdio>

namespace zerik
{

void write_to_stdout(void *, const char *text, size_t length)
{
    std::fwrite(text, 1, length, stdout);
}

void write_narration(narration &pending)
{
    if (pending.length > 0 && pending.emit)
        pending.emit(pending.context, pending.text, pending.length);
    pending.length = 0;
}

void say(narration &pending, const char *format, ...)
{
    // A text longer than the room left is formatted again into an emptied buffer;
    // none is longer than the buffer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const size_t room = narration::CAPACITY - pending.length;
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(pending.text + pending.length, room, format, args);
        va_end(args);
        if (length < 0)
            return;
        if (static_cast<size_t>(length) < room) {
            pending.length += static_cast<size_t>(length);
            return;
        }
        write_narration(pending);
    }
}

void complain(narration &pending, const char *format, ...)
{
    if (!pending.console)
        return;
    write_narration(pending);
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void complain(const char *format, ...)
{
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void set_decimal(decimal_text &counter, uint64_t value)
{
    counter.value = value;
    counter.last_two = static_cast<uint32_t>(value % 100);
    counter.length = digit_count(value);
    char *digit = counter.digits + decimal_text::END;
    do {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
}

} // namespace zerik
