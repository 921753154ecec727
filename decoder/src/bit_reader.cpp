// The careful reads: byte by byte, as they define what happens at the end
// of a packet (fetch counting, where a field is cut). The fast reader of
// bit_reader.h serves the rest.
#include "bit_reader.h"

#include <bit>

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

} // namespace

field_read read_field(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size)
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
        if (!fetch_byte(data, cursor, size))
            return {result, wanted};
        cursor.bits_left = 8;
    }
    if (wanted == 0)
        return {result, 0};
    // A read never fetches before it needs to: taking exactly bits_left bits
    // leaves bits_left at 0 and the fetch to the next read.
    result = (result << wanted) | static_cast<uint32_t>(cursor.current_byte >> (8 - wanted));
    cursor.current_byte = static_cast<uint8_t>(cursor.current_byte << wanted);
    cursor.bits_left -= static_cast<int32_t>(wanted);
    return {result, 0};
}

uint32_t read_fs_codeword(const uint8_t *data, bit_cursor &cursor, size_t size)
{
    uint32_t zeros = 0;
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

// While no fetch has failed the logical bit position determines the cursor:
// next_byte is past the last byte touched, bits_left what is left of that
// byte, current_byte those bits left-aligned.
uint64_t bit_position(const bit_cursor &cursor)
{
    return cursor.next_byte * 8 - static_cast<uint32_t>(cursor.bits_left);
}

void set_bit_position(const uint8_t *data, bit_cursor &cursor, uint64_t position)
{
    const uint64_t next = (position + 7) / 8;
    const auto left = static_cast<uint32_t>(next * 8 - position);
    cursor.next_byte = next;
    cursor.bits_left = static_cast<int32_t>(left);
    cursor.current_byte = static_cast<uint8_t>(left ? data[next - 1] << (8 - left) : 0);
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

} // namespace zerik
