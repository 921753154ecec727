// bit_reader.h - the only code that touches the packet's bytes, with
// bit_reader.cpp.
//
// The packet is read most significant bit first within each byte, bytes in
// file order, with no alignment anywhere. The stream has no length field and
// no end marker: a read that needs a byte beyond the packet is the end.
//
// Two readers give the same bits. The careful one is the definition: it goes
// byte by byte through a bit_cursor, counts fetch attempts past the end and
// returns where the end cut a field (the walk tells its sinks, and the
// narration says "feob"). The fast one serves the bulk of a packet from a
// 64-bit register, away from its last eight bytes; a block that would read
// nearer the end stalls it and is decoded again by the careful one.
#ifndef ZERIK_BIT_READER_H
#define ZERIK_BIT_READER_H

#include "zerik.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#    define ZERIK_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#    define ZERIK_ALWAYS_INLINE inline
#endif

// The reader that spreads k-bit fields into 16-bit lanes with BMI2's PDEP,
// eight to a register, for the walk compiled for processors that have it.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#    define ZERIK_DEPOSIT_READER 1
#    include <emmintrin.h>
#endif

namespace zerik
{

// Invariants of bit_cursor:
//  - current_byte holds the not yet consumed bits of the most recently fetched
//    byte, left-aligned (the next bit is bit 7); consumed bits are shifted out,
//    so the bits below the unconsumed ones are zero.
//  - bits_left is 0 to 8, the number of unconsumed bits in current_byte; 0 to
//    7 between reads.
//  - next_byte counts fetch attempts, failed ones included: after the first
//    failed fetch it is size + 1, and it grows by one with each further one.
//    The block walk compares it with size to notice the end. It is 64 bits
//    wide, so that no size and no number of failed fetches makes it wrap.
//    A failed fetch changes nothing else, so the bits still in current_byte
//    stay readable.
//  - No byte at or beyond data[size] is ever touched.
struct bit_cursor {
    uint8_t current_byte = 0;
    int32_t bits_left = 0;
    uint64_t next_byte = 0;
};

// A field as read: its value, or, where the packet ended first, the bits
// still wanted (1 or more) and the value of the bits read before the end.
struct field_read {
    uint32_t value;
    uint32_t bits_wanted;
};

// The next `width` (0 to 32) bits as an unsigned number, first bit read most
// significant; bits_wanted is 0 unless the packet ends first.
field_read read_field(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size);

// read_field's value, or END_OF_DATA where the packet ends first.
inline uint32_t read_bits(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size)
{
    const field_read read = read_field(data, width, cursor, size);
    return read.bits_wanted == 0 ? read.value : END_OF_DATA;
}

// The number of 0 bits before the next 1 bit, which is consumed too.
// END_OF_DATA, silently, when the packet ends before a 1 bit.
uint32_t read_fs_codeword(const uint8_t *data, bit_cursor &cursor, size_t size);

// The cursor's position in bits from the start of the packet; meaningful
// while no fetch has failed (next_byte <= size).
uint64_t bit_position(const bit_cursor &cursor);

// The cursor that the reads would leave at bit `position` of the packet,
// with no fetch failed: position at most 8 * size.
void set_bit_position(const uint8_t *data, bit_cursor &cursor, uint64_t position);

// Whether every bit of the packet from bit `position` on is 0: fill, which
// can hold no coded block.
bool only_zero_bits_from(const uint8_t *data, size_t size, uint64_t position);

// The careful reader: the reads above, on one packet and cursor.
class careful_reader
{
  public:
    careful_reader(const uint8_t *data, size_t size, bit_cursor &cursor)
        : data_(data), size_(size), cursor_(cursor)
    {
    }
    static constexpr bool can_run_out = true;
    static constexpr bool DEPOSITS = false;
    static constexpr bool stalled() { return false; }
    // Whether a read has met the end of the data.
    bool ran_out() const { return cursor_.next_byte > size_; }
    uint64_t position() const { return bit_position(cursor_); }
    uint64_t next_byte() const { return cursor_.next_byte; }

    // The field as read, with where the end cut it.
    field_read read(uint32_t width) { return read_field(data_, width, cursor_, size_); }
    // Its value, or END_OF_DATA.
    uint32_t field(uint32_t width)
    {
        const field_read cut = read(width);
        return cut.bits_wanted == 0 ? cut.value : END_OF_DATA;
    }
    uint32_t codeword() { return read_fs_codeword(data_, cursor_, size_); }
    // On to the next byte boundary: the rest of the byte in hand, which
    // never needs a fetch.
    void align_to_byte()
    {
        cursor_.current_byte = 0;
        cursor_.bits_left = 0;
    }
    // Values stored as V, cut to its width where it is narrower.
    template <class V> void codewords(uint32_t count, V *values)
    {
        for (uint32_t i = 0; i < count; ++i)
            values[i] = static_cast<V>(codeword());
    }
    // `count` fields of `width` bits, handed to store(i, value) in order.
    template <class Store> void fields(uint32_t width, uint32_t count, Store store)
    {
        for (uint32_t i = 0; i < count; ++i)
            store(i, field(width));
    }

  private:
    const uint8_t *data_;
    size_t size_;
    bit_cursor &cursor_;
};

// The fast reader: a window of the stream in a 64-bit register, loaded eight
// bytes at a time from the bit position on. Its reads give what the careful
// reader's give as long as it has not stalled. It stalls, rather than load a
// window that would reach past the packet, and then gives meaningless bits
// (ones) without touching the packet again: whoever reads through it looks at
// stalled() before storing anything, and starts over with the careful reader.
//
// The window holds the stream's next bits at its top, then a single 1, the
// mark, then zeros. Reads shift the window left, so the mark tells by itself
// how far they have gone: a read that would shift it out wanted more bits
// than the window has, and the window is loaded again.
// The codewords that begin a byte of the stream: how many end within it (at
// most four), their values in 16-bit lanes, the first lowest, and, in
// byte j of ends, the bits up to the end of codeword j + 1 (those of
// the last in the top byte).
inline constexpr uint32_t PEEK_BITS = 8;
inline constexpr uint32_t CODEWORDS_PER_PEEK = 4;
inline constexpr uint32_t SHORT_CODEWORD_RUN = 16;
// Room for the lanes of the last look beyond the codewords wanted.
inline constexpr uint32_t CODEWORD_SLACK = CODEWORDS_PER_PEEK - 1;
struct codeword_table {
    uint64_t values[1u << PEEK_BITS];
    uint32_t ends[1u << PEEK_BITS];
    uint8_t count[1u << PEEK_BITS];
};
inline constexpr codeword_table make_codeword_table()
{
    codeword_table table{};
    for (uint32_t peek = 0; peek < (1u << PEEK_BITS); ++peek) {
        uint32_t at = 0; // bits taken
        uint32_t found = 0;
        uint32_t zeros = 0;
        for (uint32_t bit = 0; bit < PEEK_BITS && found < CODEWORDS_PER_PEEK; ++bit) {
            if ((peek >> (PEEK_BITS - 1 - bit)) & 1u) {
                table.values[peek] |= uint64_t{zeros} << (16 * found);
                at = bit + 1;
                table.ends[peek] |= at << (8 * found);
                ++found;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
        // The last codeword's end in the top byte, for the common case.
        if (found > 0)
            table.ends[peek] = (table.ends[peek] & 0x00FFFFFFu) | at << 24;
        table.count[peek] = static_cast<uint8_t>(found);
    }
    return table;
}
inline constexpr codeword_table CODEWORDS = make_codeword_table();

class fast_reader
{
  public:
    // A load brings 57 bits or more; the window counts 55 of them, so that
    // fields of up to 32 bits and codewords of up to 54 zeros take one load.
    static constexpr uint32_t MARK_BIT = 8;
    static constexpr uint32_t WINDOW_BITS = 63 - MARK_BIT;
    static constexpr size_t LOAD_BYTES = 8;

    // The packet must hold LOAD_BYTES bytes from the byte of `position` on.
    fast_reader(const uint8_t *data, size_t size, uint64_t position)
        : data_(data), last_load_((size - LOAD_BYTES) * 8 + 7)
    {
        load(position);
    }
    static constexpr bool can_run_out = false;
    static constexpr bool DEPOSITS = false;
    bool stalled() const { return stalled_; }
    static constexpr bool ran_out() { return false; }
    uint64_t position() const
    {
        return base_ + static_cast<uint32_t>(__builtin_ctzll(window_)) - MARK_BIT;
    }
    uint64_t next_byte() const { return (position() + 7) / 8; }

    // width 1 to 32.
    ZERIK_ALWAYS_INLINE uint32_t field(uint32_t width)
    {
        uint64_t rest = window_ << width;
        if (rest == 0) [[unlikely]] {
            refill();
            rest = window_ << width;
        }
        const auto value = static_cast<uint32_t>(window_ >> (64 - width));
        window_ = rest;
        return value;
    }
    ZERIK_ALWAYS_INLINE uint32_t codeword()
    {
        // The mark keeps the window from ever being 0, so the count is
        // defined; when the 1 it finds is the mark, the window is used up.
        // Shifting by one first takes the count off the shift's way: the
        // shift of the next codeword waits on one instruction, not two.
        const auto zeros = static_cast<uint32_t>(__builtin_clzll(window_));
        const uint64_t rest = (window_ << 1) << zeros;
        if (rest == 0) [[unlikely]]
            return long_codeword();
        window_ = rest;
        return zeros;
    }
    // COUNT codewords, COUNT known where the walk is compiled (the deposit
    // reader's own are quicker).
    template <uint32_t COUNT, class V> ZERIK_ALWAYS_INLINE void codewords(V *values)
    {
        codewords(COUNT, values);
    }
    void align_to_byte()
    {
        if (const auto skip = static_cast<uint32_t>(-position() & 7u); skip != 0)
            (void)field(skip);
    }
    // `count` codewords. Short runs one at a time, with a loop whose length
    // the processor foresees, and so are values wider than 16 bits, which
    // the lanes would give one by one; longer runs several to a look at the window's
    // next PEEK_BITS bits: the codewords that end there come from a table,
    // so that the count-and-shift of one codeword does not wait on the one
    // before. The values go through the lanes of a table entry, and
    // values[count .. count + CODEWORD_SLACK) may be written too.
    template <class V> ZERIK_ALWAYS_INLINE void codewords(uint32_t count, V *values)
    {
        constexpr bool LANES = sizeof(V) == sizeof CODEWORDS.values[0] / CODEWORDS_PER_PEEK;
        if (!LANES || count <= SHORT_CODEWORD_RUN) {
            for (uint32_t i = 0; i < count; ++i)
                values[i] = static_cast<V>(codeword());
            return;
        }
        uint64_t window = window_;
        uint32_t left = WINDOW_BITS + MARK_BIT - static_cast<uint32_t>(__builtin_ctzll(window));
        uint32_t i = 0;
        while (i < count) {
            if (left < PEEK_BITS) [[unlikely]] {
                const uint64_t at =
                    base_ + static_cast<uint32_t>(__builtin_ctzll(window)) - MARK_BIT;
                if (stalled_ || at > last_load_) {
                    // Near the end: one at a time, which stalls there.
                    window_ = window;
                    for (; i < count; ++i)
                        values[i] = static_cast<V>(codeword());
                    return;
                }
                load(at);
                window = window_;
                left = WINDOW_BITS;
            }
            const auto peek = static_cast<uint32_t>(window >> (64 - PEEK_BITS));
            const uint32_t found = CODEWORDS.count[peek];
            uint32_t bits = CODEWORDS.ends[peek] >> 24;
            if (found > count - i || found == 0) [[unlikely]] {
                if (found == 0) {
                    // A codeword of PEEK_BITS zeros or more.
                    window_ = window;
                    values[i++] = static_cast<V>(codeword());
                    window = window_;
                    left = WINDOW_BITS + MARK_BIT - static_cast<uint32_t>(__builtin_ctzll(window));
                    continue;
                }
                // The block's last codewords: the rest of the peek is fields.
                bits = (CODEWORDS.ends[peek] >> (8 * (count - i - 1))) & 0xFFu;
            }
            if constexpr (LANES)
                std::memcpy(values + i, &CODEWORDS.values[peek], sizeof CODEWORDS.values[peek]);
            window <<= bits;
            left -= bits;
            i += found;
        }
        window_ = window;
    }
    // `count` fields of `width` (0 to 32) bits, handed to store(i, value) in
    // order; none when the reader has stalled or when they reach too near the
    // end, which stalls it.
    template <class Store>
    ZERIK_ALWAYS_INLINE void fields(uint32_t width, uint32_t count, Store store)
    {
        // Every load on the way starts before the fields' end. (A stalled
        // reader's position means nothing: it may even lie before the end.)
        if (fields_stall(width, count))
            return;
        if (width == 0) {
            for (uint32_t i = 0; i < count; ++i)
                store(i, 0u);
            return;
        }
        // Each field straight from the packet, at its own bit position: the
        // fields do not wait on one another, and wide ones do not empty
        // the window every few fields (a branch that noise mispredicts).
        // A load at a position up to 7 bits into its first byte holds all 32
        // bits of the widest field.
        const uint64_t first = position();
#pragma GCC unroll 4
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = first + uint64_t{width} * i;
            store(i, static_cast<uint32_t>((bytes_at(at / 8) << (at % 8)) >> (64 - width)));
        }
        load(first + uint64_t{width} * count);
    }

  protected:
    uint64_t window() const
    {
        return window_;
    }
    void set_window(uint64_t window)
    {
        window_ = window;
    }
    const uint8_t *packet() const
    {
        return data_;
    }
    // Where `count` fields of `width` bits from the position on would reach
    // too near the end: then the reader stalls.
    ZERIK_ALWAYS_INLINE bool fields_stall(uint32_t width, uint32_t count)
    {
        if (stalled_ || position() + uint64_t{width} * count > last_load_) [[unlikely]] {
            stall();
            return true;
        }
        return false;
    }

    // The window loaded again from the position on, or the reader stalled
    // where that would reach past the packet.
    ZERIK_ALWAYS_INLINE void refill()
    {
        const uint64_t position = this->position();
        if (position > last_load_) [[unlikely]]
            stall();
        else
            load(position);
    }

    // Eight bytes from `offset` on, the first most significant.
    ZERIK_ALWAYS_INLINE uint64_t bytes_at(uint64_t offset) const
    {
        uint64_t bytes;
        std::memcpy(&bytes, data_ + offset, sizeof bytes);
        if constexpr (std::endian::native == std::endian::little)
            bytes = __builtin_bswap64(bytes);
        return bytes;
    }
    ZERIK_ALWAYS_INLINE void load(uint64_t position)
    {
        constexpr uint64_t STREAM_BITS = ~uint64_t{0} << (MARK_BIT + 1);
        window_ = ((bytes_at(position / 8) << (position % 8)) & STREAM_BITS) | uint64_t{1}
                                                                                   << MARK_BIT;
        base_ = position;
    }

  private:
    // Ones from here on, the mark where a load leaves it.
    void stall()
    {
        stalled_ = true;
        window_ = ~uint64_t{0} << MARK_BIT;
    }
    // The window's bits are all zeros: the codeword goes on past them.
    uint32_t long_codeword()
    {
        uint32_t zeros = 0;
        for (;;) {
            const auto left = static_cast<uint32_t>(63 - __builtin_ctzll(window_));
            zeros += left;
            const uint64_t position = this->position() + left;
            if (position > last_load_) [[unlikely]]
                stall();
            else
                load(position);
            const auto leading = static_cast<uint32_t>(__builtin_clzll(window_));
            const uint64_t rest = (window_ << leading) << 1;
            if (rest != 0) {
                window_ = rest;
                return zeros + leading;
            }
        }
    }

    const uint8_t *data_;
    uint64_t last_load_; // the last bit position whose window lies inside the packet
    uint64_t base_ = 0;  // the bit position of the window's first bit when it was loaded
    uint64_t window_ = 0;
    bool stalled_ = false;
};

#if defined(ZERIK_DEPOSIT_READER)
// The fast reader for processors with BMI2, which the walk compiled for them
// takes: a block's k-bit fields, four to a load, are spread into 16-bit lanes
// by PDEP and joined to their high parts eight at a time (in 16- or 32-bit
// lanes, as the words are); the 16-bit samples of a block without
// compression come eight at a time too.
class deposit_reader : public fast_reader
{
  public:
    using fast_reader::fast_reader;
    static constexpr bool DEPOSITS = true;
    using fast_reader::codewords;

    // COUNT codewords, COUNT known where the walk is compiled: unrolled, and
    // with no look for the end of the window between them where it holds
    // COUNT ones besides the mark, the end of each of them. (The walk that
    // takes this reader counts the ones in one instruction.)
    template <uint32_t COUNT, class V> ZERIK_ALWAYS_INLINE void codewords(V *values)
    {
        // A window holds some sixteen short codewords: longer blocks go by
        // sixteen, from a window loaded again before each further sixteen.
        if constexpr (COUNT > CODEWORD_CHUNK) {
            codewords<CODEWORD_CHUNK>(values);
            refill();
            codewords<COUNT - CODEWORD_CHUNK>(values + CODEWORD_CHUNK);
            return;
        }
        const auto ones = static_cast<uint32_t>(__builtin_popcountll(window()));
        if (ones <= COUNT) [[unlikely]] {
            codewords(COUNT, values);
            return;
        }
        uint64_t bits = window();
        // The window after them without counting the way there, which the
        // next reads wait on: the COUNT-th codeword ends at the window's
        // (ones - COUNT)-th one from the bottom (the mark is the 0th).
        const auto end =
            static_cast<uint32_t>(__builtin_ctzll(deposit(uint64_t{1} << (ones - COUNT), bits)));
        set_window(bits << (64 - end));
        const auto next = [&bits] {
            const auto zeros = static_cast<uint32_t>(__builtin_clzll(bits));
            bits = (bits << 1) << zeros;
            return zeros;
        };
        // Whole registers of values are stored as one: the split's loads of
        // them then take them straight from the store, where a load over
        // several narrower stores would wait for them to reach the cache.
        constexpr uint32_t LANES = sizeof(__m128i) / sizeof(V);
        constexpr uint32_t WHOLE = sizeof(V) == 2 || sizeof(V) == 4 ? COUNT / LANES * LANES : 0;
#    pragma GCC unroll 8
        for (uint32_t i = 0; i < WHOLE; i += LANES) {
            uint64_t halves[2] = {0, 0};
#    pragma GCC unroll 16
            for (uint32_t j = 0; j < LANES; ++j)
                halves[j / (LANES / 2)] |= uint64_t{next()} << (8 * sizeof(V) * (j % (LANES / 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i),
                             _mm_set_epi64x(static_cast<long long>(halves[1]),
                                            static_cast<long long>(halves[0])));
        }
#    pragma GCC unroll 64
        for (uint32_t i = WHOLE; i < COUNT; ++i)
            values[i] = static_cast<V>(next());
    }
    static constexpr uint32_t CODEWORD_CHUNK = 16;
    // The widest fields that four fit in a load.
    static constexpr uint32_t MAX_DEPOSIT_WIDTH = 14;

    // out[i] = (high[i] << width) | the i-th of `count` fields of `width`
    // (1 to MAX_DEPOSIT_WIDTH) bits, cut to the word (16 or 32 bits);
    // nothing when the reader has stalled or the fields reach too near the
    // end, which stalls it.
    template <class Word>
    ZERIK_ALWAYS_INLINE void split_fields(uint32_t width, uint32_t count, const Word *high,
                                          Word *out)
    {
        if (fields_stall(width, count))
            return;
        const uint64_t first = position();
        const uint64_t lanes = ((uint64_t{1} << width) - 1u) * 0x0001000100010001u;
        const uint32_t group = 4 * width;
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(width));
        uint64_t at = first;
        uint32_t i = 0;
        for (; count - i >= 8; i += 8, at += 2 * group) {
            // The first field of four ends up in the top lane: turned round.
            const uint64_t low = deposit(bits_at(at, group), lanes);
            const uint64_t next = deposit(bits_at(at + group, group), lanes);
            __m128i fields = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(low)),
                                                _mm_cvtsi64_si128(static_cast<long long>(next)));
            fields = _mm_shufflehi_epi16(_mm_shufflelo_epi16(fields, 0x1B), 0x1B);
            const auto *const highs = reinterpret_cast<const __m128i *>(high + i);
            auto *const to = reinterpret_cast<__m128i *>(out + i);
            if constexpr (sizeof(Word) == 2) {
                _mm_storeu_si128(
                    to, _mm_or_si128(_mm_sll_epi16(_mm_loadu_si128(highs), shift), fields));
            } else {
                // Four 32-bit lanes to a register.
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(to, _mm_or_si128(_mm_sll_epi32(_mm_loadu_si128(highs), shift),
                                                  _mm_unpacklo_epi16(fields, zero)));
                _mm_storeu_si128(to + 1,
                                 _mm_or_si128(_mm_sll_epi32(_mm_loadu_si128(highs + 1), shift),
                                              _mm_unpackhi_epi16(fields, zero)));
            }
        }
        for (; i < count; ++i, at += width)
            out[i] = static_cast<Word>((uint32_t{high[i]} << width) | bits_at(at, width));
        load(first + uint64_t{width} * count);
    }

    // `count` fields of 16 bits to out, eight at a time: two loads a byte
    // apart hold every 16 bits that begin in the first's 16 bytes; nothing
    // when the reader has stalled or the fields reach too near the end,
    // which stalls it.
    ZERIK_ALWAYS_INLINE void raw_fields(uint32_t count, uint16_t *out)
    {
        constexpr uint32_t WIDTH = 16;
        if (fields_stall(WIDTH, count))
            return;
        const uint64_t first = position();
        const uint8_t *const bytes = packet() + first / 8;
        const auto skew = static_cast<int>(first % 8);
        const __m128i up = _mm_cvtsi32_si128(skew);
        const __m128i down = _mm_cvtsi32_si128(8 - skew);
        uint32_t i = 0;
        for (; count - i >= 8; i += 8) {
            // Lane j of `high` holds bytes 2j and 2j + 1 of the fields, the
            // first most significant; of `low`, bytes 2j + 1 and 2j + 2.
            const __m128i high =
                swap_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 2 * i)));
            const __m128i low =
                swap_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 2 * i + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                             _mm_or_si128(_mm_sll_epi16(high, up), _mm_srl_epi16(low, down)));
        }
        for (uint64_t at = first + uint64_t{WIDTH} * i; i < count; ++i, at += WIDTH)
            out[i] = static_cast<uint16_t>(bits_at(at, WIDTH));
        load(first + uint64_t{WIDTH} * count);
    }

  private:
    static __m128i swap_bytes(__m128i lanes)
    {
        return _mm_or_si128(_mm_slli_epi16(lanes, 8), _mm_srli_epi16(lanes, 8));
    }
    // The `width` (1 to 57) bits at bit `at` of the packet.
    ZERIK_ALWAYS_INLINE uint64_t bits_at(uint64_t at, uint32_t width) const
    {
        return (bytes_at(at / 8) << (at % 8)) >> (64 - width);
    }
    // PDEP: the low bits of `bits` to the places of mask's ones, in order.
    // Written out, as the rest of the walk is compiled for any x86-64 and
    // only the processors' own walk takes this reader.
    ZERIK_ALWAYS_INLINE static uint64_t deposit(uint64_t bits, uint64_t mask)
    {
        uint64_t spread;
        __asm__("pdep %2, %1, %0" : "=r"(spread) : "r"(bits), "rm"(mask));
        return spread;
    }
};
#endif

} // namespace zerik

#endif // ZERIK_BIT_READER_H
