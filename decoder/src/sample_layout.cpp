// Samples to libaec's byte layouts: 1, 2, 3 or 4 bytes a sample, least or
// most significant byte first, signed samples sign-extended to their storage.
#include "zerik_internal.h"

#include <bit>
#include <cstring>

namespace zerik
{
namespace
{

template <uint32_t BYTES, bool MSB_FIRST, bool SIGNED, class Word>
void lay_out(const Word *values, size_t count, uint8_t *out, uint32_t flip, uint32_t shift)
{
    // A value is read whole before its bytes are written, so that in place
    // (BYTES == sizeof(Word)) each sample overwrites only itself.
    size_t i = 0;
    if constexpr (BYTES == 3 && std::endian::native == std::endian::little) {
        // Three bytes a sample, never in place: one store of four bytes each,
        // whose last byte the next sample's store overwrites, in place of
        // three stores of one. The last sample goes byte by byte below.
        for (; i + 1 < count; ++i) {
            uint32_t value = values[i] ^ flip;
            if constexpr (SIGNED)
                value = static_cast<uint32_t>(static_cast<int32_t>(value << shift) >> shift);
            if constexpr (MSB_FIRST)
                value = __builtin_bswap32(value) >> 8;
            std::memcpy(out + 3 * i, &value, sizeof value);
        }
    }
    for (; i < count; ++i) {
        uint32_t value = values[i] ^ flip;
        if constexpr (SIGNED) // the sample's top bit over the bits above it
            value = static_cast<uint32_t>(static_cast<int32_t>(value << shift) >> shift);
        uint8_t bytes[BYTES];
        for (uint32_t b = 0; b < BYTES; ++b)
            bytes[MSB_FIRST ? BYTES - 1 - b : b] = static_cast<uint8_t>(value >> (8 * b));
        std::memcpy(out + BYTES * i, bytes, BYTES);
    }
}

template <uint32_t BYTES, class Word>
void lay_out_in_order(const Word *values, size_t count, uint8_t *out, const sample_layout &layout,
                      uint32_t shift)
{
    if (layout.msb_first) {
        if (layout.is_signed)
            lay_out<BYTES, true, true>(values, count, out, layout.flip, shift);
        else
            lay_out<BYTES, true, false>(values, count, out, layout.flip, shift);
    } else {
        if (layout.is_signed)
            lay_out<BYTES, false, true>(values, count, out, layout.flip, shift);
        else
            lay_out<BYTES, false, false>(values, count, out, layout.flip, shift);
    }
}

} // namespace

template <class Word>
void lay_out_samples(const Word *values, size_t count, void *out, const sample_layout &layout)
{
    const uint32_t shift = layout.is_signed ? 32 - layout.resolution : 0;
    auto *const bytes = static_cast<uint8_t *>(out);
    switch (layout.bytes) {
    case 1:
        lay_out_in_order<1>(values, count, bytes, layout, shift);
        break;
    case 2:
        lay_out_in_order<2>(values, count, bytes, layout, shift);
        break;
    case 3:
        lay_out_in_order<3>(values, count, bytes, layout, shift);
        break;
    default:
        lay_out_in_order<4>(values, count, bytes, layout, shift);
        break;
    }
}

template void lay_out_samples(const uint16_t *, size_t, void *, const sample_layout &);
template void lay_out_samples(const uint32_t *, size_t, void *, const sample_layout &);

} // namespace zerik
