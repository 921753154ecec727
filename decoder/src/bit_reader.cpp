// The bit reader: the only code that touches the packet's bytes.
//
// Every read has two paths that leave the cursor in the same state. Away
// from the end of the packet the bits come from 64-bit big-endian loads at
// the logical bit position, and the cursor is then set as the byte-by-byte
// path would have left it. Near the end, and after it, the byte-by-byte path
// runs, as it defines what happens there: fetch counting, "feob" lines.
#include "zerik_internal.h"

#include <bit>
#include <cstring>

namespace zerik
{
namespace
{

// A fetch attempt past the end still counts in next_byte: the block walk
// learns from next_byte > size that the packet is over. It leaves
// current_byte and bits_left as they are.
inline bool fetch_byte(const uint8_t *data, bit_cursor &cursor, size_t size)
{
    if (cursor.next_byte < size) {
        cursor.current_byte = data[cursor.next_byte];
        ++cursor.next_byte;
        return true;
    }
    ++cursor.next_byte;
    return false;
}

uint32_t read_bits_byte_by_byte(const uint8_t *data, uint32_t width, bit_cursor &cursor,
                                size_t size)
{
    uint32_t result = 0;
    uint32_t wanted = width;
    while (wanted > static_cast<uint32_t>(cursor.bits_left)) {
        // The unconsumed bits join the result, but the cursor gives them up
        // only once the next byte has arrived: after a failed fetch they are
        // still there for the next read.
        const int left = cursor.bits_left;
        result = (result << left) | static_cast<uint32_t>(cursor.current_byte >> (8 - left));
        wanted -= static_cast<uint32_t>(left);
        if (!fetch_byte(data, cursor, size)) {
            if (cursor.log)
                report_end_of_data(*cursor.log, wanted, result);
            return END_OF_DATA;
        }
        cursor.bits_left = 8;
    }
    if (wanted == 0)
        return result;
    // A read never fetches before it needs to: taking exactly bits_left bits
    // leaves bits_left at 0 and the fetch to the next read.
    result = (result << wanted) | static_cast<uint32_t>(cursor.current_byte >> (8 - wanted));
    cursor.current_byte = static_cast<uint8_t>(cursor.current_byte << wanted);
    cursor.bits_left -= static_cast<int32_t>(wanted);
    return result;
}

// `zeros`: those of the codeword already counted by the fast path.
uint32_t read_fs_codeword_byte_by_byte(const uint8_t *data, bit_cursor &cursor, size_t size,
                                       uint32_t zeros)
{
    for (;;) {
        if (cursor.bits_left == 0) {
            if (!fetch_byte(data, cursor, size))
                return END_OF_DATA;
            cursor.bits_left = 8;
        }
        // Consumed bits were shifted out as zeros, so a nonzero byte holds
        // the codeword's 1 among its unconsumed bits.
        if (cursor.current_byte == 0) {
            zeros += static_cast<uint32_t>(cursor.bits_left);
            cursor.bits_left = 0;
            continue;
        }
        const int leading = std::countl_zero(cursor.current_byte);
        zeros += static_cast<uint32_t>(leading);
        cursor.current_byte = static_cast<uint8_t>(cursor.current_byte << (leading + 1));
        cursor.bits_left -= leading + 1;
        return zeros;
    }
}

// The fast path works on the logical bit position, next_byte * 8 - bits_left.
// While no fetch has failed it determines the cursor: next_byte is past the
// last byte touched, bits_left what is left of that byte (0 to 7 after any
// read), current_byte those bits left-aligned.
inline bool has_position(const bit_cursor &cursor, size_t size)
{
    return cursor.next_byte <= size && cursor.bits_left < 8;
}

inline uint64_t position_of(const bit_cursor &cursor)
{
    return cursor.next_byte * 8 - static_cast<uint32_t>(cursor.bits_left);
}

inline void set_position(const uint8_t *data, bit_cursor &cursor, uint64_t position)
{
    const uint64_t next = (position + 7) / 8;
    const auto left = static_cast<uint32_t>(next * 8 - position);
    cursor.next_byte = next;
    cursor.bits_left = static_cast<int32_t>(left);
    cursor.current_byte = static_cast<uint8_t>(left ? data[next - 1] << (8 - left) : 0);
}

constexpr uint64_t WINDOW_BYTES = 8;

// The 64 bits from the byte that holds `position` on, with that bit at the
// top: 57 or more valid bits. Only when those eight bytes lie in the packet.
inline bool load_window(const uint8_t *data, size_t size, uint64_t position, uint64_t *window)
{
    const uint64_t first = position / 8;
    if (first + WINDOW_BYTES > size)
        return false;
    uint64_t bytes;
    std::memcpy(&bytes, data + first, sizeof bytes);
    if constexpr (std::endian::native == std::endian::little)
        bytes = __builtin_bswap64(bytes);
    *window = bytes << (position % 8);
    return true;
}

// The bits from a logical position on, taken 64 at a time: `bits` holds
// `valid` of them at its top, zeros below.
class window_reader
{
  public:
    window_reader(const uint8_t *data, size_t size, uint64_t position)
        : data_(data), size_(size), position_(position)
    {
    }
    uint64_t position() const { return position_; }

    // False when the packet ends too near: the caller goes byte by byte.
    bool field(uint32_t width, uint32_t *value)
    {
        if (width > valid_ && !refill())
            return false;
        *value = static_cast<uint32_t>(bits_ >> (64 - width));
        bits_ <<= width; // width is 16 at most
        valid_ -= width;
        position_ += width;
        return true;
    }

    // `zeros` counts the codeword's zeros so far, also when this returns false.
    bool codeword(uint32_t *zeros)
    {
        for (;;) {
            const auto leading = static_cast<uint32_t>(std::countl_zero(bits_));
            if (leading < valid_) {
                *zeros += leading;
                bits_ = (bits_ << leading) << 1; // leading + 1 may be 64
                valid_ -= leading + 1;
                position_ += leading + 1;
                return true;
            }
            *zeros += valid_;
            position_ += valid_;
            if (!refill())
                return false;
        }
    }

  private:
    bool refill()
    {
        if (!load_window(data_, size_, position_, &bits_))
            return false;
        valid_ = 64 - static_cast<uint32_t>(position_ % 8);
        return true;
    }

    const uint8_t *data_;
    size_t size_;
    uint64_t position_;
    uint64_t bits_ = 0;
    uint32_t valid_ = 0;
};

} // namespace

void read_fields(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size,
                 uint32_t count, uint32_t *values)
{
    uint32_t i = 0;
    if (width > 0 && has_position(cursor, size)) {
        window_reader window(data, size, position_of(cursor));
        while (i < count && window.field(width, &values[i]))
            ++i;
        set_position(data, cursor, window.position());
    }
    for (; i < count; ++i)
        values[i] = read_bits_byte_by_byte(data, width, cursor, size);
}

void read_fs_codewords(const uint8_t *data, bit_cursor &cursor, size_t size, uint32_t count,
                       uint32_t *values)
{
    uint32_t i = 0;
    uint32_t zeros = 0; // of the codeword being read
    if (has_position(cursor, size)) {
        window_reader window(data, size, position_of(cursor));
        while (i < count && window.codeword(&zeros)) {
            values[i++] = zeros;
            zeros = 0;
        }
        set_position(data, cursor, window.position());
    }
    for (; i < count; ++i) {
        values[i] = read_fs_codeword_byte_by_byte(data, cursor, size, zeros);
        zeros = 0;
    }
}

uint64_t bit_position(const bit_cursor &cursor)
{
    return position_of(cursor);
}

bool only_zero_bits_from(const uint8_t *data, size_t size, uint64_t position)
{
    uint64_t byte = position / 8;
    if (byte >= size)
        return true;
    // The bits of the first byte before `position` are not looked at.
    if (static_cast<uint8_t>(data[byte] << (position % 8)) != 0)
        return false;
    for (++byte; byte < size; ++byte)
        if (data[byte] != 0)
            return false;
    return true;
}

uint32_t read_bits(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size)
{
    uint32_t value;
    read_fields(data, width, cursor, size, 1, &value);
    return value;
}

uint32_t read_fs_codeword(const uint8_t *data, bit_cursor &cursor, size_t size)
{
    uint32_t value;
    read_fs_codewords(data, cursor, size, 1, &value);
    return value;
}

} // namespace zerik
