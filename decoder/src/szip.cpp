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
//    per byte position in memory (whatever the MSB option), each plane the
//    whole chunk's padded scanlines, planes one after the other;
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
#ifdef ZERIK_3BYTE
    coding.flags = (params.options_mask & ZERIK_SZIP_NN) != 0 ? ZERIK_PREPROCESS : 0u;
    if (shape.planes == 1 && (params.options_mask & ZERIK_SZIP_MSB) != 0)
        coding.flags |= ZERIK_MSB;
#endif
    return coding;
}

#ifndef ZERIK_3BYTE
// Until the quiet door decodes bytes: 9- to 16-bit preprocessed samples.
int decode_bytes(const uint8_t *data, size_t size, const zerik_params *params, bool msb, bool nn,
                 void *out, size_t out_bytes, zerik_report *report)
{
    if (!nn || params->resolution < 9 || params->resolution > 16)
        return ZERIK_E_BAD_PARAMS;
    const size_t count = out_bytes / 2;
    auto *samples = static_cast<uint16_t *>(std::malloc(count * 2 + 1));
    if (!samples)
        return ZERIK_E_NO_MEMORY;
    const int status = zerik_decode(data, size, params, samples, count, report);
    auto *bytes = static_cast<uint8_t *>(out);
    for (size_t i = 0; status == ZERIK_OK && i < report->samples; ++i) {
        bytes[2 * i + (msb ? 1 : 0)] = static_cast<uint8_t>(samples[i]);
        bytes[2 * i + (msb ? 0 : 1)] = static_cast<uint8_t>(samples[i] >> 8);
    }
    std::free(samples);
    return status;
}
// The block a truncated stream cut was written whole, of meaningless value.
size_t complete(const zerik_report &report, uint32_t block)
{
    if (report.end != ZERIK_END_TRUNCATED)
        return report.samples;
    return report.samples > block ? report.samples - block : 0;
}
#else
size_t complete(const zerik_report &report, uint32_t)
{
    return report.complete_samples;
}
#endif

int decode_stream(const uint8_t *data, size_t size, const zerik_szip_params &params,
                  const layout &shape, void *out, size_t out_bytes, zerik_report &report)
{
    const zerik_params coding = stream_params(params, shape);
#ifdef ZERIK_3BYTE
    return zerik_decode_bytes(data, size, &coding, out, out_bytes, &report);
#else
    return decode_bytes(data, size, &coding, (params.options_mask & ZERIK_SZIP_MSB) != 0,
                        (params.options_mask & ZERIK_SZIP_NN) != 0, out, out_bytes, &report);
#endif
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
    const size_t lines = (pixels + shape.scanline - 1) / shape.scanline;

    int status = ZERIK_OK;
    size_t whole = 0;
    if (shape.planes == 1 && shape.padded == shape.scanline) {
        // No padding but the chunk's last scanline, which the capacity
        // cuts: straight into the caller's array.
        status = decode_stream(data, size, *params, shape, out, pixels * shape.pixel_bytes, found);
        whole = status == ZERIK_OK
                    ? pixels_in(complete(found, params->pixels_per_block), shape, pixels)
                    : 0;
    } else {
        size_t plane = 0, coded = 0, room = 0;
        if (!multiply(lines, shape.padded, plane) || !multiply(plane, shape.planes, coded) ||
            !multiply(coded, shape.sample_bytes, room))
            return ZERIK_E_NO_MEMORY;
        auto *padded = static_cast<uint8_t *>(std::calloc(room > 0 ? room : 1, 1));
        if (!padded)
            return ZERIK_E_NO_MEMORY;
        status = decode_stream(data, size, *params, shape, padded, room, found);
        if (status == ZERIK_OK) {
            const size_t done = complete(found, params->pixels_per_block);
            // A pixel is whole once its last plane is.
            const size_t last_plane = (shape.planes - 1) * plane;
            whole = done > last_plane ? pixels_in(done - last_plane, shape, pixels) : 0;
            for (size_t line = 0; line < lines; ++line) {
                const size_t first = line * shape.scanline;
                const size_t count = first + shape.scanline < whole ? shape.scanline
                                     : first < whole                ? whole - first
                                                                    : 0;
                const uint8_t *source = padded + line * shape.padded * shape.sample_bytes;
                uint8_t *target_line = pixel_bytes + first * shape.pixel_bytes;
                if (shape.planes == 1) {
                    std::memcpy(target_line, source, count * shape.pixel_bytes);
                    continue;
                }
                for (size_t k = 0; k < shape.planes; ++k)
                    for (size_t i = 0; i < count; ++i)
                        target_line[i * shape.planes + k] = source[k * plane + i];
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
    std::memset(pixel_bytes + done_bytes, 0, pixels * shape.pixel_bytes - done_bytes);
    if (written)
        *written = done_bytes;
    if (report)
        *report = found;
    return ZERIK_OK;
}
