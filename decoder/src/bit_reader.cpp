// The bit reader: the only code that touches the packet's bytes.
#include "zerik_internal.h"

#include <bit>

namespace zerik {
namespace {

// A fetch attempt past the end still counts in next_byte: the block walk
// learns from next_byte > size that the packet is over. It leaves
// current_byte and bits_left as they are.
inline bool fetch_byte(const uint8_t *data, bit_cursor &cursor, int32_t size)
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

uint32_t read_bits(const uint8_t *data, uint32_t width, bit_cursor &cursor, int32_t size)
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
            report_end_of_data(wanted, result);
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

uint32_t read_fs_codeword(const uint8_t *data, bit_cursor &cursor, int32_t size)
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

} // namespace zerik
