// narration.h - the mechanism that carries the narration to where it goes:
// a buffer that lines are assembled into and that is written out in large
// pieces, to standard output for the narrating functions, to a caller's
// callback for the quiet ones. The texts themselves live in console.cpp.
#ifndef ZERIK_NARRATION_H
#define ZERIK_NARRATION_H

#include "zerik_core.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zerik
{

// A number of the block line kept as decimal text: the block walk's counters
// grow by small steps, which mostly change only their last two digits. The
// digits end at `digits + END`; the bytes after them are room for copying a
// fixed width.
struct decimal_text {
    static constexpr size_t END = 24;
    char digits[2 * END];
    uint64_t value = 0;
    uint32_t last_two = 0; // value % 100
    uint32_t length = 0;
};

// Narration put together but not yet written out. `console` marks the
// narrating functions' own: their errors go to standard error, after what
// waits here and standard output have been written out, so that a console
// log keeps the order of events. A callback's narration carries no errors.
struct narration {
    static constexpr size_t CAPACITY = 8192;
    zerik_narrate_fn emit;
    void *context;
    bool console;
    size_t length = 0;
    char text[CAPACITY];
    // The parts of the block line that stay the same for a whole packet,
    // and its numbers as decimal text.
    char packet_size[48]; // "|sz:%d][REL:"
    size_t packet_size_length = 0;
    char sample_limit[56]; // "|SNU:%u] BLOCK-ID(): "
    size_t sample_limit_length = 0;
    decimal_text byte_mark, sample_count, block_id;

    narration(zerik_narrate_fn emit_to, void *emit_context, bool is_console)
        : emit(emit_to), context(emit_context), console(is_console)
    {
    }
    narration(const narration &) = delete;
    narration &operator=(const narration &) = delete;
};

// The emitter of the narrating functions' narration: standard output.
void write_to_stdout(void *context, const char *text, size_t length);

// Writes out what waits and empties it.
void write_narration(narration &pending);

#if defined(__GNUC__)
#    define ZERIK_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#    define ZERIK_PRINTF(fmt_index, first_arg)
#endif

// A formatted text added to the narration.
ZERIK_PRINTF(2, 3) void say(narration &pending, const char *format, ...);

// An error text for standard error, where the narration is the console's:
// what waits, and standard output, go first.
ZERIK_PRINTF(2, 3) void complain(narration &pending, const char *format, ...);

// An error text for standard error when no narration has begun.
ZERIK_PRINTF(1, 2) void complain(const char *format, ...);

inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline uint32_t digit_count(uint64_t value)
{
    uint32_t count = 1;
    for (uint64_t bound = 10; count < 20 && value >= bound; bound *= 10)
        ++count;
    return count;
}

void set_decimal(decimal_text &counter, uint64_t value);

// Appends one line's pieces to a narration. No line is longer than
// LONGEST_LINE, so room for one is made first.
class line
{
  public:
    static constexpr size_t LONGEST_LINE = 200;

    explicit line(narration &pending) : pending_(pending)
    {
        if (pending.length > narration::CAPACITY - LONGEST_LINE)
            write_narration(pending);
        end_ = pending.text + pending.length;
    }
    ~line() { pending_.length = static_cast<size_t>(end_ - pending_.text); }
    line(const line &) = delete;
    line &operator=(const line &) = delete;

    template <size_t N> line &text(const char (&piece)[N])
    {
        std::memcpy(end_, piece, N - 1);
        end_ += N - 1;
        return *this;
    }
    // The first `length` characters of a piece kept in an array: the whole
    // array is copied, a fixed-size copy that compiles to a few moves.
    template <size_t N> line &text(const char (&piece)[N], size_t length)
    {
        static_assert(N < LONGEST_LINE / 2);
        std::memcpy(end_, piece, N);
        end_ += length;
        return *this;
    }
    line &number(uint64_t value) // %u
    {
        end_ += digit_count(value);
        char *digit = end_;
        while (value >= 100) {
            const uint64_t pair = value % 100;
            value /= 100;
            *--digit = DIGIT_PAIRS[2 * pair + 1];
            *--digit = DIGIT_PAIRS[2 * pair];
        }
        if (value >= 10) {
            *--digit = DIGIT_PAIRS[2 * value + 1];
            *--digit = DIGIT_PAIRS[2 * value];
        } else {
            *--digit = static_cast<char>('0' + value);
        }
        return *this;
    }
    // %u of a counter kept as decimal text, moved on to `value`. The common
    // step copies the digits as they stood and writes the new last two
    // over them: reading the digits back right after storing two of them
    // would stall the processor.
    line &number(decimal_text &counter, uint64_t value)
    {
        const uint64_t last_two = counter.last_two + (value - counter.value);
        if (value >= counter.value && last_two < 100 && counter.length >= 2) {
            const char *pair = DIGIT_PAIRS + 2 * last_two;
            std::memcpy(end_, counter.digits + decimal_text::END - counter.length,
                        decimal_text::END); // a fixed width: only `length` counts
            std::memcpy(end_ + counter.length - 2, pair, 2);
            std::memcpy(counter.digits + decimal_text::END - 2, pair, 2);
            counter.value = value;
            counter.last_two = static_cast<uint32_t>(last_two);
        } else {
            set_decimal(counter, value);
            std::memcpy(end_, counter.digits + decimal_text::END - counter.length,
                        decimal_text::END);
        }
        end_ += counter.length;
        return *this;
    }

  private:
    narration &pending_;
    char *end_;
};

} // namespace zerik

#endif // ZERIK_NARRATION_H
