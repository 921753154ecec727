// The samples as bytes in each output format: raw (the decoder's storage
// layout: 1, 2, 3 or 4 bytes a sample, least significant first, or most
// with --msb; 16-bit little-endian is Quenby's .dec), raw-be (the same,
// most significant first), csv (one decimal sample a line, signed where the
// samples are), npy (NumPy's format 1.0, shape (N,), the dtype of the
// samples; 3-byte samples widen to 4 bytes there).
#ifndef ZERIK_TOOL_SAMPLE_FORMATS_H
#define ZERIK_TOOL_SAMPLE_FORMATS_H

#include "settings.h"

#include <cstddef>
#include <cstdint>

namespace zerik_tool
{

// How the decoder stored each sample.
struct sample_layout {
    size_t width = 2;       // bytes a sample: 1 to 4
    bool is_signed = false; // two's complement, sign-extended to the width
    bool msb = false;       // most significant byte first
};

// Receives the formatted bytes in pieces; returns false to stop.
using byte_sink = bool (*)(void *context, const void *bytes, size_t count);

// Hands `count` samples, stored as `layout` says at `samples`, formatted,
// to sink. Returns false when the sink did.
[[nodiscard]] bool write_samples(output_format format, const uint8_t *samples, size_t count,
                                 const sample_layout &layout, byte_sink sink, void *context);

// The samples' bytes in the format, without npy's header: what follows it,
// so that a stream of samples is written piece by piece.
[[nodiscard]] bool write_sample_data(output_format format, const uint8_t *samples, size_t count,
                                     const sample_layout &layout, byte_sink sink, void *context);

// npy's header for `count` samples of the layout: NPY_SAMPLES_HEADER bytes
// whatever the count (up to 20 digits), so that a header written first with
// a guess can be written again in its place once the count is known.
constexpr size_t NPY_SAMPLES_HEADER = 128;
[[nodiscard]] bool write_npy_samples_header(size_t count, const sample_layout &layout,
                                            byte_sink sink, void *context);

// Hands NumPy's header (format 1.0) to sink: magic, version, the header's
// length, then the dict literal of `descr` ("<f8") and `shape` ("(3, 7,)")
// padded with blanks and ending in a line feed so that the data starts at a
// multiple of 64 bytes. Returns false when the sink did.
[[nodiscard]] bool write_npy_header(const char *descr, const char *shape, byte_sink sink,
                                    void *context);

} // namespace zerik_tool

#endif
