// The narration's buffer, written out in large pieces, and the order of
// standard output before standard error.
#include "narration.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#if !defined(_WIN32)
#    include <unistd.h>
#endif

namespace zerik
{
namespace
{

// Lays out the line anew in its own room with the counters at `values`,
// and the range of each counter's values that keeps that layout.
void lay_out_counted_line(counted_line &line, const uint64_t (&values)[counted_line::COUNTERS])
{
    char *end = line.text;
    for (size_t i = 0;; ++i) {
        std::memcpy(end, line.pieces[i], line.piece_lengths[i]);
        end += line.piece_lengths[i];
        if (i == counted_line::COUNTERS)
            break;
        counted_line::counter &counter = line.counters[i];
        const uint64_t value = values[i];
        const uint32_t digits = digit_count(value);
        end += digits;
        write_decimal_before(end, value);
        // The word ends with the digits (the first piece is long enough
        // for it).
        counter.word_at = static_cast<uint32_t>(end - line.text) - 4;
        counter.base = value - value % 1000;
        char mask[4] = {};
        for (uint32_t d = 0; d < digits && d < 3; ++d)
            mask[3 - d] = static_cast<char>(0xFF);
        counter.digit_mask = load_word(mask);
        counter.kept = load_word(line.text + counter.word_at) & ~counter.digit_mask;
        if (digits >= 3) {
            counter.lowest = counter.base == 0 ? 100 : counter.base;
            counter.span = 999 - (counter.lowest - counter.base);
        } else {
            counter.lowest = digits == 1 ? 0 : 10;
            counter.span = digits == 1 ? 9 : 89;
        }
    }
    line.length = static_cast<uint32_t>(end - line.text);
}

// Standard output's buffer written out where it holds anything. glibc's
// stream record says so without a call: a program that never prints
// through stdio then never brings the C library's stdio code into memory.
void flush_stdout()
{
#if defined(__GLIBC__)
    if (stdout->_IO_write_ptr == stdout->_IO_write_base)
        return;
#endif
    std::fflush(stdout);
}

void write_held_errors(narration &pending)
{
    if (pending.held_length == 0)
        return;
    flush_stdout();
    std::fwrite(pending.held, 1, pending.held_length, stderr);
    // Some C runtimes' standard error holds what fwrite gave it.
    std::fflush(stderr);
    pending.held_length = 0;
}

} // namespace

void write_to_stdout(void *, const char *text, size_t length)
{
    // What the caller put into standard output's buffer goes first.
    flush_stdout();
#if !defined(_WIN32)
    // Straight to the descriptor: the narration comes in pieces of many
    // kilobytes, which stdio would only copy into its buffer first. A stream
    // with no descriptor of its own gets them through stdio.
    const int descriptor = fileno(stdout);
    if (descriptor >= 0) {
        while (length > 0) {
            const ssize_t written = write(descriptor, text, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            text += written;
            length -= static_cast<size_t>(written);
        }
        return;
    }
#endif
    // On Windows standard output's text mode is what writes a carriage
    // return before each line feed: the narration goes through stdio.
    std::fwrite(text, 1, length, stdout);
}

void write_narration(narration &pending)
{
    if (pending.record_count != 0)
        put_records(pending);
    write_text(pending);
}

void write_text(narration &pending)
{
    write_held_errors(pending);
    if (pending.length > 0 && pending.emit)
        pending.emit(pending.context, pending.text, pending.length);
    pending.length = 0;
}

void hold_errors(narration &pending)
{
    pending.holding_errors = true;
}

void release_errors(narration &pending)
{
    write_held_errors(pending);
    pending.holding_errors = false;
}

void complain_text(narration &pending, const char *text, size_t length)
{
    if (!pending.console)
        return;
    // The narration that waits goes first, after the errors held before
    // it; where none waits, the errors held go out together with this one.
    if (pending.length != 0 || pending.record_count != 0)
        write_narration(pending);
    flush_stdout();
    if (pending.holding_errors && length <= narration::HELD_CAPACITY) {
        if (pending.held_length > narration::HELD_CAPACITY - length)
            write_held_errors(pending);
        std::memcpy(pending.held + pending.held_length, text, length);
        pending.held_length += length;
        return;
    }
    write_held_errors(pending);
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

void complain(narration &pending, const char *format, ...)
{
    char text[narration::HELD_CAPACITY];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0)
        complain_text(pending, text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

void complain(const char *format, ...)
{
    flush_stdout();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void start_counted_line(counted_line &line, const char *const (&pieces)[counted_line::COUNTERS + 1],
                        const uint64_t (&values)[counted_line::COUNTERS])
{
    size_t total = 0;
    for (size_t i = 0; i <= counted_line::COUNTERS; ++i) {
        const size_t length = std::strlen(pieces[i]);
        assert(length < counted_line::PIECE_ROOM);
        assert(i > 0 || length >= 3);
        std::memcpy(line.pieces[i], pieces[i], length);
        line.piece_lengths[i] = static_cast<uint32_t>(length);
        total += length;
    }
    assert(total <= counted_line::PIECES_ROOM);
    (void)total;
    lay_out_counted_line(line, values);
}

size_t put_counted_line_anew(counted_line &line, char *out,
                             const uint64_t (&values)[counted_line::COUNTERS])
{
    lay_out_counted_line(line, values);
    std::memcpy(out, line.text, line.length);
    return line.length;
}

} // namespace zerik
