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

// Writes `value` in decimal so that its last digit lands just before `end`;
// returns where its first digit went.
inline char *write_decimal_before(char *end, uint64_t value)
{
    while (value >= 100) {
        const uint64_t pair = value % 100;
        value /= 100;
        end -= 2;
        std::memcpy(end, DIGIT_PAIRS + 2 * pair, 2);
    }
    if (value >= 10) {
        end -= 2;
        std::memcpy(end, DIGIT_PAIRS + 2 * value, 2);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// A line of fixed pieces with counters (%u) between them, kept as it last
// read. The block walk's counters grow by small steps, which mostly change
// only their last two digits. Each use copies the line as it stood and then
// writes the digits that changed, into the copy and into the line alike (so
// that the line is never read back right after a few of its bytes were
// stored, which would stall the processor); a counter that carries past its
// last two digits is written whole, and the line is laid out anew only when
// a counter changes its number of digits.
struct counted_line {
    static constexpr size_t COUNTERS = 3;
    static constexpr size_t PIECE_ROOM = 48;
    // The pieces of a line together, and three counters of up to 20 digits.
    static constexpr size_t PIECES_ROOM = 100;
    static constexpr size_t TEXT_ROOM = PIECES_ROOM + COUNTERS * 20;
    // The line is copied out this much first, and then this much at a time.
    static constexpr size_t FIRST_COPY = 64;
    static constexpr size_t COPY = 32;
    // Room after a line's end for what its copy takes along.
    static constexpr size_t COPY_ROOM = TEXT_ROOM + COPY;

    struct counter {
        uint64_t value;
        uint64_t lowest, highest; // the values with as many digits
        uint32_t last_two;        // value % 100
        uint32_t digits;
        uint32_t end; // where its digits end in text
    };
    char text[COPY_ROOM];
    uint32_t length = 0;
    counter counters[COUNTERS] = {};
    // The pieces before the first counter, between the counters, and after
    // the last.
    char pieces[COUNTERS + 1][PIECE_ROOM];
    uint32_t piece_lengths[COUNTERS + 1] = {};
};

// Sets up the line with its pieces (each shorter than PIECE_ROOM, all
// together at most PIECES_ROOM) and the counters' first values.
void start_counted_line(counted_line &line, const char *const (&pieces)[counted_line::COUNTERS + 1],
                        const uint64_t (&values)[counted_line::COUNTERS]);

// Lays out the line anew with the counters at `values`.
void lay_out_counted_line(counted_line &line, const uint64_t (&values)[counted_line::COUNTERS]);

// The line with its counters at `values`, written at `out`, which has
// COPY_ROOM characters of room; returns its length.
inline size_t put_counted_line(counted_line &line, char *out,
                               const uint64_t (&values)[counted_line::COUNTERS])
{
    // Which counters keep their digits but for the last two, and whether
    // any changes its number of digits.
    bool last_two_only[counted_line::COUNTERS];
    bool new_layout = false;
    for (size_t i = 0; i < counted_line::COUNTERS; ++i) {
        const counted_line::counter &counter = line.counters[i];
        const uint64_t value = values[i];
        last_two_only[i] = value >= counter.value &&
                           counter.last_two + (value - counter.value) < 100 && counter.digits >= 2;
        if (!last_two_only[i] && (value < counter.lowest || value > counter.highest)) [[unlikely]]
            new_layout = true;
    }
    if (new_layout) [[unlikely]] {
        lay_out_counted_line(line, values);
        std::memcpy(out, line.text, counted_line::COPY_ROOM);
        return line.length;
    }
    std::memcpy(out, line.text, counted_line::FIRST_COPY);
    for (uint32_t at = counted_line::FIRST_COPY; at < line.length; at += counted_line::COPY)
        std::memcpy(out + at, line.text + at, counted_line::COPY);
    for (size_t i = 0; i < counted_line::COUNTERS; ++i) {
        counted_line::counter &counter = line.counters[i];
        const uint64_t value = values[i];
        if (last_two_only[i]) [[likely]] {
            const uint64_t last_two = counter.last_two + (value - counter.value);
            std::memcpy(out + counter.end - 2, DIGIT_PAIRS + 2 * last_two, 2);
            std::memcpy(line.text + counter.end - 2, DIGIT_PAIRS + 2 * last_two, 2);
            counter.last_two = static_cast<uint32_t>(last_two);
        } else {
            write_decimal_before(out + counter.end, value);
            write_decimal_before(line.text + counter.end, value);
            counter.last_two = static_cast<uint32_t>(value % 100);
        }
        counter.value = value;
    }
    return line.length;
}

// Narration put together but not yet written out. `console` marks the
// narrating functions' own: their errors go to standard error, after what
// waits here and standard output have been written out, so that a console
// log keeps the order of events. A callback's narration carries no errors.
//
// While `hold_errors` is set (a block walk sets it) error lines are held
// back and written out together, before any narration that came after them
// and at the latest when the hold ends: the same bytes in the same order,
// in a few writes rather than one per line.
struct narration {
    static constexpr size_t CAPACITY = 32768;
    static constexpr size_t HELD_CAPACITY = 2048;
    zerik_narrate_fn emit;
    void *context;
    bool console;
    bool hold_errors = false;
    size_t length = 0;
    size_t held_length = 0;
    counted_line block_line; // the block walk's line, "[byte:...] BLOCK-ID(): ..."
    char held[HELD_CAPACITY];
    char text[CAPACITY];

    narration(zerik_narrate_fn emit_to, void *emit_context, bool is_console)
        : emit(emit_to), context(emit_context), console(is_console)
    {
    }
    narration(const narration &) = delete;
    narration &operator=(const narration &) = delete;
};

// The emitter of the narrating functions' narration: standard output.
void write_to_stdout(void *context, const char *text, size_t length);

// Writes out what waits, errors held back first, and empties it.
void write_narration(narration &pending);

// Makes room for `length` more characters, writing out what waits if need be.
inline void make_room(narration &pending, size_t length)
{
    if (pending.length > narration::CAPACITY - length)
        write_narration(pending);
}

// Holds errors back while it lives, and writes out those it held at its end.
class errors_held
{
  public:
    explicit errors_held(narration *pending);
    ~errors_held();
    errors_held(const errors_held &) = delete;
    errors_held &operator=(const errors_held &) = delete;

  private:
    narration *pending_;
};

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

// Appends one line's pieces to a narration. No line is longer than
// LONGEST_LINE, so room for one is made first.
class line
{
  public:
    static constexpr size_t LONGEST_LINE = 200;

    explicit line(narration &pending) : pending_(pending)
    {
        make_room(pending, LONGEST_LINE);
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
    // A counted line with its counters at `values`.
    line &counted(counted_line &counted, const uint64_t (&values)[counted_line::COUNTERS])
    {
        static_assert(counted_line::FIRST_COPY <= counted_line::TEXT_ROOM);
        static_assert(counted_line::COPY_ROOM <= LONGEST_LINE);
        end_ += put_counted_line(counted, end_, values);
        return *this;
    }
    line &number(uint64_t value) // %u
    {
        end_ += digit_count(value);
        write_decimal_before(end_, value);
        return *this;
    }

  private:
    narration &pending_;
    char *end_;
};

} // namespace zerik

#endif // ZERIK_NARRATION_H
