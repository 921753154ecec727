// narration.h - the mechanism that carries the narration to where it goes:
// a buffer that lines are assembled into and that is written out in large
// pieces, to standard output for the narrating functions, to a caller's
// callback for the quiet ones. The texts themselves live in console.cpp.
#ifndef ZERIK_NARRATION_H
#define ZERIK_NARRATION_H

#include "zerik_core.h"

#include <cassert>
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

// "000" to "999", each as the last three of four bytes: a 4-byte word
// whose first byte the line's own character takes.
inline constexpr struct digit_triples {
    char text[4000];
    constexpr digit_triples() : text()
    {
        for (int i = 0; i < 1000; ++i) {
            text[4 * i + 1] = static_cast<char>('0' + i / 100);
            text[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
            text[4 * i + 3] = static_cast<char>('0' + i % 10);
        }
    }
} DIGIT_TRIPLES;

inline uint32_t load_word(const char *from)
{
    uint32_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

inline void store_word(char *to, uint32_t word)
{
    std::memcpy(to, &word, sizeof word);
}

// A line of fixed pieces with counters (%u) between them, laid out once
// and copied at each use. The block walk's counters grow by small steps,
// which mostly change only their last three digits: the copy has those
// written over it, as one 4-byte word that ends with the counter's last
// digit and takes whatever else it covers from the line as laid out. A
// counter that leaves its thousand (or its number of digits, below 1000)
// has the line laid out anew.
struct counted_line {
    static constexpr size_t COUNTERS = 3;
    static constexpr size_t PIECE_ROOM = 48;
    // The pieces of a line together, and three counters of up to 20 digits.
    static constexpr size_t PIECES_ROOM = 100;
    static constexpr size_t TEXT_ROOM = PIECES_ROOM + COUNTERS * 20;
    // The line is copied this much first, and then this much at a time.
    static constexpr size_t FIRST_COPY = 64;
    static constexpr size_t COPY = 16;
    // Room after a line's start for what its copy takes along.
    static constexpr size_t COPY_ROOM = TEXT_ROOM + COPY;

    struct counter {
        uint64_t base;       // the value as laid out, less its last three digits
        uint64_t lowest;     // the least value that keeps the layout
        uint64_t span;       // the greatest value that keeps it, less the least
        uint32_t kept;       // the line's characters in the counter's word
        uint32_t digit_mask; // the word's bytes that are the counter's digits
        uint32_t word_at;    // where the word begins in the line
    };
    counter counters[COUNTERS] = {};
    uint32_t length = 0;
    // The pieces before the first counter, between the counters, and after
    // the last.
    char pieces[COUNTERS + 1][PIECE_ROOM];
    uint32_t piece_lengths[COUNTERS + 1] = {};
    char text[COPY_ROOM]; // as last laid out

    counted_line() = default;
    counted_line(const counted_line &) = delete;
    counted_line &operator=(const counted_line &) = delete;
};

// Sets up the line with its pieces (each shorter than PIECE_ROOM, all
// together at most PIECES_ROOM) and the counters' first values.
void start_counted_line(counted_line &line, const char *const (&pieces)[counted_line::COUNTERS + 1],
                        const uint64_t (&values)[counted_line::COUNTERS]);

// put_counted_line() for counters that leave the layout.
size_t put_counted_line_anew(counted_line &line, char *out,
                             const uint64_t (&values)[counted_line::COUNTERS]);

inline bool keeps_layout(const counted_line::counter &counter, uint64_t value)
{
    return value - counter.lowest <= counter.span;
}

inline void put_counter(const counted_line::counter &counter, uint64_t value, char *out)
{
    const uint32_t digits = load_word(DIGIT_TRIPLES.text + 4 * (value - counter.base));
    store_word(out + counter.word_at, (digits & counter.digit_mask) | counter.kept);
}

// The line with its counters at `values`, written at `out`, which has
// COPY_ROOM characters of room; returns its length.
inline size_t put_counted_line(counted_line &line, char *out,
                               const uint64_t (&values)[counted_line::COUNTERS])
{
    static_assert(counted_line::COUNTERS == 3);
    const counted_line::counter *const c = line.counters;
    // All three asked at once, without a branch for each.
    const unsigned kept = static_cast<unsigned>(keeps_layout(c[0], values[0])) &
                          static_cast<unsigned>(keeps_layout(c[1], values[1])) &
                          static_cast<unsigned>(keeps_layout(c[2], values[2]));
    if (kept != 0) [[likely]] {
        std::memcpy(out, line.text, counted_line::FIRST_COPY);
        for (uint32_t at = counted_line::FIRST_COPY; at < line.length; at += counted_line::COPY)
            std::memcpy(out + at, line.text + at, counted_line::COPY);
        put_counter(c[0], values[0], out);
        put_counter(c[1], values[1], out);
        put_counter(c[2], values[2], out);
        return line.length;
    }
    return put_counted_line_anew(line, out, values);
}

// A line of the block walk that is told as a few numbers, and put into
// text only when the narration's text next grows or is written out: the
// fast road then makes no call per block, and a block that stalls takes
// back its records alone.
struct narration_record {
    enum kind_t : uint32_t { BLOCK, ZERO_RUN, SECOND_EXTENSION };
    // BLOCK: the byte mark, the samples so far and the block's number;
    // ZERO_RUN: the blocks of the run.
    uint64_t values[3];
    kind_t kind;
    uint32_t detail; // BLOCK: the option's text; the others: with a reference
};

// Narration put together but not yet written out. `console` marks the
// narrating functions' own: their errors go to standard error, after what
// waits here and standard output have been written out, so that a console
// log keeps the order of events. A callback's narration carries no errors.
//
// While `holding_errors` is set (a block walk sets it) error lines are held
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
    static constexpr uint32_t RECORDS = 64;
    // The text that one block of the fast road may narrate, in at most
    // this many records: its line, and a zero run's or a second
    // extension's.
    static constexpr size_t BLOCK_TEXT = 600;
    static constexpr uint32_t BLOCK_RECORDS = 2;
    zerik_narrate_fn emit;
    void *context;
    bool console;
    bool holding_errors = false;
    uint32_t record_count = 0;
    size_t length = 0;
    size_t held_length = 0;
    counted_line block_line; // the block walk's line, "[byte:...] BLOCK-ID(): ..."
    narration_record records[RECORDS];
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

// Writes out the text that waits, errors held back first, and empties it;
// the records stay.
void write_text(narration &pending);

// Puts the records into text, in order (console.cpp).
void put_records(narration &pending);

// Writes out what waits, records and text, errors held back first, and
// empties it.
void write_narration(narration &pending);

// Makes room in the text for `length` more characters, writing out what
// waits if need be. The records must have been put first.
inline void make_room(narration &pending, size_t length)
{
    if (pending.length > narration::CAPACITY - length)
        write_text(pending);
}

// Makes room for one block's records before the block begins, and returns
// how many wait, for take_back_records(). Where the text is written out is
// unchanged: each block's line makes room for BLOCK_TEXT characters when
// it is put.
inline uint32_t reserve_records(narration &pending)
{
    if (pending.record_count > narration::RECORDS - narration::BLOCK_RECORDS) [[unlikely]]
        put_records(pending);
    return pending.record_count;
}

// Drops the records after the first `count`: none has been put yet.
inline void take_back_records(narration &pending, uint32_t count)
{
    pending.record_count = count;
}

inline void add_record(narration &pending, const narration_record &record)
{
    assert(pending.record_count < narration::RECORDS);
    pending.records[pending.record_count++] = record;
}

// The option's line of `option_id` (of 4 bits), among the 32 of console.cpp.
constexpr uint32_t option_text_index(uint32_t option_id, bool with_reference)
{
    return 2 * (option_id & 15u) + (with_reference ? 1 : 0);
}

// The block's line and its option's together, as a record, for a read that
// cannot meet the end of the data in between.
inline void record_block(narration &pending, uint64_t byte_mark, uint64_t sample_count,
                         uint64_t block_id, uint32_t option_id, bool with_reference)
{
    add_record(pending, {{byte_mark, sample_count, block_id},
                         narration_record::BLOCK,
                         option_text_index(option_id, with_reference)});
}

inline void record_zero_run(narration &pending, uint64_t run, bool with_reference)
{
    add_record(pending, {{run, 0, 0}, narration_record::ZERO_RUN, with_reference ? 1u : 0u});
}

inline void record_second_extension(narration &pending, bool with_reference)
{
    add_record(pending, {{0, 0, 0}, narration_record::SECOND_EXTENSION, with_reference ? 1u : 0u});
}

// Where the fast road's last block told nothing (the end of the data, or a
// block taken back), the room that it made before it began, as any block
// of the road does.
inline void end_fast_road(narration &pending, bool last_block_recorded)
{
    if (last_block_recorded)
        return;
    if (pending.record_count != 0)
        put_records(pending);
    make_room(pending, narration::BLOCK_TEXT);
}

// Holds errors back from now on; release_errors() writes out those held
// and ends the hold.
void hold_errors(narration &pending);
void release_errors(narration &pending);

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
        static_assert(counted_line::COPY_ROOM <= LONGEST_LINE);
        end_ += put_counted_line(counted, end_, values);
        return *this;
    }

  private:
    static char *start(narration &pending, size_t room)
    {
        if (pending.record_count != 0)
            put_records(pending);
        make_room(pending, room);
        return pending.text + pending.length;
    }
    narration &pending_;
};

} // namespace zerik

#endif // ZERIK_NARRATION_H
