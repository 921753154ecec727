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

// "000" to "999", four characters apart.
inline constexpr struct digit_triples {
    char text[4000];
    constexpr digit_triples() : text()
    {
        for (int i = 0; i < 1000; ++i) {
            text[4 * i] = static_cast<char>('0' + i / 100);
            text[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
            text[4 * i + 2] = static_cast<char>('0' + i % 10);
        }
    }
} DIGIT_TRIPLES;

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
// only their last three digits: each use copies the line from where it was
// last written and writes the three digits of each counter over the copy.
// A counter that carries past them is written whole, and the line is laid
// out anew only when a counter changes its number of digits.
struct counted_line {
    static constexpr size_t COUNTERS = 3;
    static constexpr size_t PIECE_ROOM = 48;
    // The pieces of a line together, and three counters of up to 20 digits.
    static constexpr size_t PIECES_ROOM = 100;
    static constexpr size_t TEXT_ROOM = PIECES_ROOM + COUNTERS * 20;
    // The line is copied this much first, and then this much at a time.
    static constexpr size_t FIRST_COPY = 64;
    static constexpr size_t COPY = 32;
    // Room after a line's start for what its copy takes along.
    static constexpr size_t COPY_ROOM = TEXT_ROOM + COPY;

    struct counter {
        uint64_t value;
        uint64_t lowest, highest; // the values with as many digits
        // How far the value may grow with only its last three digits
        // changing: 1000 - value % 1000, or 0 for a value of fewer digits.
        uint64_t room;
        uint32_t last_three; // value % 1000
        uint32_t digits;
        uint32_t end; // where its digits end in the line
    };
    // The line as it last read: at `text`, or where it was last written (a
    // narration brings it back to `text` before it lets go of that place).
    const char *source = text;
    char text[COPY_ROOM];
    uint32_t length = 0;
    counter counters[COUNTERS] = {};
    // The pieces before the first counter, between the counters, and after
    // the last.
    char pieces[COUNTERS + 1][PIECE_ROOM];
    uint32_t piece_lengths[COUNTERS + 1] = {};

    counted_line() = default;
    counted_line(const counted_line &) = delete;
    counted_line &operator=(const counted_line &) = delete;
};

// Sets up the line with its pieces (each shorter than PIECE_ROOM, all
// together at most PIECES_ROOM) and the counters' first values.
void start_counted_line(counted_line &line, const char *const (&pieces)[counted_line::COUNTERS + 1],
                        const uint64_t (&values)[counted_line::COUNTERS]);

// put_counted_line() for counters that carry past their last three digits.
size_t put_counted_line_anew(counted_line &line, char *out,
                             const uint64_t (&values)[counted_line::COUNTERS]);

// The line copied from where it was last written. The copy may begin less
// than a copy's width after it, so each piece is read whole before it is
// written; whatever a piece overwrites lies past the line.
inline void copy_counted_line(const counted_line &line, char *out)
{
    char first[counted_line::FIRST_COPY];
    std::memcpy(first, line.source, sizeof first);
    std::memcpy(out, first, sizeof first);
    for (uint32_t at = counted_line::FIRST_COPY; at < line.length; at += counted_line::COPY) {
        char piece[counted_line::COPY];
        std::memcpy(piece, line.source + at, sizeof piece);
        std::memcpy(out + at, piece, sizeof piece);
    }
}

// Moves a counter on by `step`, which changes only its last three digits,
// in the copy of the line at `out`.
inline void step_counter(counted_line::counter &counter, uint64_t step, char *out)
{
    const auto last_three = static_cast<uint32_t>(counter.last_three + step);
    std::memcpy(out + counter.end - 3, DIGIT_TRIPLES.text + 4 * last_three, 3);
    counter.value += step;
    counter.last_three = last_three;
    counter.room -= step;
}

// The line with its counters at `values`, written at `out`, which has
// COPY_ROOM characters of room; returns its length.
inline size_t put_counted_line(counted_line &line, char *out,
                               const uint64_t (&values)[counted_line::COUNTERS])
{
    static_assert(counted_line::COUNTERS == 3);
    counted_line::counter *const c = line.counters;
    const uint64_t step0 = values[0] - c[0].value;
    const uint64_t step1 = values[1] - c[1].value;
    const uint64_t step2 = values[2] - c[2].value;
    if ((step0 < c[0].room) & (step1 < c[1].room) & (step2 < c[2].room)) [[likely]] {
        copy_counted_line(line, out);
        step_counter(c[0], step0, out);
        step_counter(c[1], step1, out);
        step_counter(c[2], step2, out);
        line.source = out;
        return line.length;
    }
    return put_counted_line_anew(line, out, values);
}

// Where the line was last written is about to be let go of: the line goes
// back to its own room.
inline void bring_line_home(counted_line &line)
{
    if (line.source != line.text) {
        std::memcpy(line.text, line.source, counted_line::COPY_ROOM);
        line.source = line.text;
    }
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
    // Written straight to standard output's descriptor, large pieces save
    // system calls; through stdio (Windows) they save nothing, and a
    // thread's stack there may be small.
#if defined(_WIN32)
    static constexpr size_t CAPACITY = 8192;
#else
    static constexpr size_t CAPACITY = 32768;
#endif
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

// Drops what was put together after the first `length` characters: nothing
// of it has been written out yet.
inline void take_back(narration &pending, size_t length)
{
    if (pending.block_line.source >= pending.text + length &&
        pending.block_line.source < pending.text + narration::CAPACITY)
        bring_line_home(pending.block_line);
    pending.length = length;
}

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

// An error text for standard error, where the narration is the console's:
// what waits, and standard output, go first.
ZERIK_PRINTF(2, 3) void complain(narration &pending, const char *format, ...);
void complain_text(narration &pending, const char *text, size_t length);

// An error text for standard error when no narration has begun.
ZERIK_PRINTF(1, 2) void complain(const char *format, ...);

// Writes a text's pieces one after another from `start`: fixed pieces and
// numbers as printf writes them.
class text_writer
{
  public:
    explicit text_writer(char *start) : end_(start) {}
    char *end() const { return end_; }

    template <size_t N> text_writer &text(const char (&piece)[N])
    {
        std::memcpy(end_, piece, N - 1);
        end_ += N - 1;
        return *this;
    }
    // The first `length` characters of a piece kept in an array: the whole
    // array is copied, a fixed-size copy that compiles to a few moves.
    template <size_t N> text_writer &text(const char (&piece)[N], size_t length)
    {
        std::memcpy(end_, piece, N);
        end_ += length;
        return *this;
    }
    text_writer &number(uint64_t value) // %u
    {
        end_ += digit_count(value);
        write_decimal_before(end_, value);
        return *this;
    }
    text_writer &signed_number(int64_t value) // %d
    {
        if (value < 0)
            *end_++ = '-';
        return number(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    }
    // %0<digits>X, or with `prefixed` %#x: 0 alone, anything else after "0x".
    text_writer &hex(uint32_t value, uint32_t digits, bool prefixed = false)
    {
        const char *const symbols = prefixed ? "0123456789abcdef" : "0123456789ABCDEF";
        if (prefixed && value != 0)
            text("0x");
        uint32_t count = 1;
        while (count < 8 && value >> (4 * count) != 0)
            ++count;
        count = count > digits ? count : digits;
        for (uint32_t i = count; i-- > 0;)
            *end_++ = symbols[(value >> (4 * i)) & 0xFu];
        return *this;
    }

  protected:
    char *end_;
};

// Appends one line's pieces to a narration (or as many lines as `room`
// holds). No line is longer than LONGEST_LINE, so room for one is made first.
class line : public text_writer
{
  public:
    static constexpr size_t LONGEST_LINE = 200;

    explicit line(narration &pending, size_t room = LONGEST_LINE)
        : text_writer(start(pending, room)), pending_(pending)
    {
    }
    ~line() { pending_.length = static_cast<size_t>(end_ - pending_.text); }
    line(const line &) = delete;
    line &operator=(const line &) = delete;

    template <class... Piece> line &text(const Piece &...piece)
    {
        text_writer::text(piece...);
        return *this;
    }
    line &number(uint64_t value)
    {
        text_writer::number(value);
        return *this;
    }
    line &signed_number(int64_t value)
    {
        text_writer::signed_number(value);
        return *this;
    }
    line &hex(uint32_t value, uint32_t digits)
    {
        text_writer::hex(value, digits);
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

  private:
    static char *start(narration &pending, size_t room)
    {
        make_room(pending, room);
        return pending.text + pending.length;
    }
    narration &pending_;
};

} // namespace zerik

#endif // ZERIK_NARRATION_H
