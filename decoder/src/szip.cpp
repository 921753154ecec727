// szip framing over the quiet door: HDF5's four parameters become a
// zerik_params, and the padding that libsz codes after each scanline is
// dropped on the way to the caller's pixels.
//
// How libsz lays a chunk out (learnt from its output, not its source):
//  - each scanline is coded as whole reference intervals of
//    r = ceil(pixels_per_scanline / J) blocks, the last one padded, the
//    chunk's last scanline as well;
//  - pixels of up to 32 bits are samples of n = bits_per_pixel in 1, 2 or 4
//    bytes (17 to 31 bits in 4, never 3), in the byte order of the MSB
//    option, preprocessed with the NN option;
//  - 32- and 64-bit pixels are 4 or 8 planes of 8-bit samples, one plane
//    per byte position in memory (whatever the MSB option), the planes one
//    after the other, unpadded; that sequence of bytes is then cut into
//    scanlines and padded like any other;
//  - the segment is the standard's 64 blocks.
#include "zerik_core.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

constexpr uint32_t MAX_BLOCK = 64;
constexpr uint32_t SEGMENT = 64;
constexpr size_t PREFIX_BYTES = 4;

struct layout {
    size_t pixel_bytes;  // in the caller's array
    size_t planes;       // 1, or 4 or 8 byte planes
    size_t sample_bytes; // of one decoded sample
    size_t scanline;     // pixels per scanline
    size_t padded;       // samples per coded scanline: r * J
};

bool layout_for(const zerik_szip_params &params, layout &out)
{
    const uint32_t bits = params.bits_per_pixel;
    const uint32_t block = params.pixels_per_block;
    if (block == 0 || block > MAX_BLOCK || params.pixels_per_scanline == 0)
        return false;
    if (bits == 0 || (bits > 32 && bits != 64))
        return false;
    out.pixel_bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
    out.planes = bits >= 32 ? out.pixel_bytes : 1;
    out.sample_bytes = out.pixel_bytes / out.planes;
    out.scanline = params.pixels_per_scanline;
    const size_t intervals = (out.scanline + block - 1) / block;
    out.padded = intervals * block;
    return true;
}

zerik_params stream_params(const zerik_szip_params &params, const layout &shape)
{
    zerik_params coding{};
    coding.block_size = params.pixels_per_block;
    coding.ref_interval =
        static_cast<uint32_t>(shape.padded / params.pixels_per_block); // r fits: padded <= 2^32+63
    coding.segment_size = SEGMENT;
    coding.resolution = shape.planes > 1 ? 8 : params.bits_per_pixel;
    coding.flags = (params.options_mask & ZERIK_SZIP_NN) != 0 ? ZERIK_PREPROCESS : 0u;
    if (shape.planes == 1 && (params.options_mask & ZERIK_SZIP_MSB) != 0)
        coding.flags |= ZERIK_MSB;
    return coding;
}

int decode_stream(const uint8_t *data, size_t size, const zerik_szip_params &params,
                  const layout &shape, void *out, size_t out_bytes, zerik_report &report)
{
    const zerik_params coding = stream_params(params, shape);
    return zerik_decode_bytes(data, size, &coding, out, out_bytes, &report);
}

// How many pixels of the chunk the first `samples` samples of one plane
// hold whole.
size_t pixels_in(size_t samples, const layout &shape, size_t pixels)
{
    const size_t lines = samples / shape.padded;
    const size_t rest = samples % shape.padded;
    const size_t whole = lines * shape.scanline + (rest < shape.scanline ? rest : shape.scanline);
    return whole < pixels ? whole : pixels;
}

bool multiply(size_t a, size_t b, size_t &product)
{
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a)
        return false;
    product = a * b;
    return true;
}

} // namespace

extern "C" int zerik_szip_decode(const uint8_t *data, size_t size, const zerik_szip_params *params,
                                 int size_prefix, void *out, size_t out_bytes, size_t *written,
                                 zerik_report *report)
{
    zerik_report found{};
    if (report)
        *report = found;
    if (written)
        *written = 0;
    if (!params || (!data && size > 0) || (!out && out_bytes > 0))
        return ZERIK_E_BAD_ARGUMENT;
    layout shape{};
    if (!layout_for(*params, shape))
        return ZERIK_E_BAD_PARAMS;

    size_t target = out_bytes;
    if (size_prefix) {
        if (size < PREFIX_BYTES) {
            // No room even for the count: a chunk cut before its stream.
            found.end = ZERIK_END_TRUNCATED;
            found.bits_left = 8u * size;
            if (report)
                *report = found;
            return ZERIK_OK;
        }
        const size_t declared =
            size_t{data[0]} | size_t{data[1]} << 8 | size_t{data[2]} << 16 | size_t{data[3]} << 24;
        target = declared < out_bytes ? declared : out_bytes;
        data += PREFIX_BYTES;
        size -= PREFIX_BYTES;
    }
    const size_t pixels = target / shape.pixel_bytes;
    auto *pixel_bytes = static_cast<uint8_t *>(out);
    // The coded samples, padding aside: the pixels, or their byte planes.
    const size_t samples = pixels * shape.planes;
    const size_t lines = (samples + shape.scanline - 1) / shape.scanline;

    int status = ZERIK_OK;
    size_t whole = 0;
    if (shape.planes == 1 && shape.padded == shape.scanline) {
        // No padding but the chunk's last scanline, which the capacity
        // cuts: straight into the caller's array.
        status = decode_stream(data, size, *params, shape, out, pixels * shape.pixel_bytes, found);
        whole = status == ZERIK_OK ? pixels_in(found.complete_samples, shape, pixels) : 0;
    } else {
        size_t coded = 0, room = 0;
        if (!multiply(lines, shape.padded, coded) || !multiply(coded, shape.sample_bytes, room))
            return ZERIK_E_NO_MEMORY;
        auto *padded = static_cast<uint8_t *>(std::calloc(room > 0 ? room : 1, 1));
        if (!padded)
            return ZERIK_E_NO_MEMORY;
        status = decode_stream(data, size, *params, shape, padded, room, found);
        if (status == ZERIK_OK) {
            // The padding out, in place: each scanline moves down to where
            // the one before it ends.
            const size_t kept = pixels_in(found.complete_samples, shape, samples);
            const size_t line_bytes = shape.scanline * shape.sample_bytes;
            for (size_t line = 1; line * shape.scanline < kept; ++line) {
                const size_t count = kept - line * shape.scanline < shape.scanline
                                         ? kept - line * shape.scanline
                                         : shape.scanline;
                std::memmove(padded + line * line_bytes,
                             padded + line * shape.padded * shape.sample_bytes,
                             count * shape.sample_bytes);
            }
            if (shape.planes == 1) {
                whole = kept;
                if (whole > 0) // out may be null when there is no room
                    std::memcpy(pixel_bytes, padded, whole * shape.pixel_bytes);
            } else {
                // A pixel is whole once its byte in the last plane is.
                const size_t before_last = (shape.planes - 1) * pixels;
                whole = kept > before_last ? kept - before_last : 0;
                for (size_t pixel = 0; pixel < whole; ++pixel)
                    for (size_t k = 0; k < shape.planes; ++k)
                        pixel_bytes[pixel * shape.planes + k] = padded[k * pixels + pixel];
            }
        }
        std::free(padded);
    }
    if (status != ZERIK_OK) {
        found = zerik_report{};
        if (report)
            *report = found;
        return status;
    }
    const size_t done_bytes = whole * shape.pixel_bytes;
    if (pixels > 0)
        std::memset(pixel_bytes + done_bytes, 0, pixels * shape.pixel_bytes - done_bytes);
    if (written)
        *written = done_bytes;
    if (report)
        *report = found;
    return ZERIK_OK;
}
