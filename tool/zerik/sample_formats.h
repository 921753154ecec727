// The samples as bytes in each output format: raw (16-bit little-endian,
// Quenby's .dec), raw-be, csv (one decimal sample a line), npy (NumPy's
// format 1.0, '<u2', shape (N,)).
#ifndef ZERIK_TOOL_SAMPLE_FORMATS_H
#define ZERIK_TOOL_SAMPLE_FORMATS_H

#include "settings.h"

#include <cstddef>
#include <cstdint>

namespace zerik_tool
{

// Receives the formatted bytes in pieces; returns false to stop.
using byte_sink = bool (*)(void *context, const void *bytes, size_t count);

// Hands the samples, formatted, to sink. Returns false when the sink did.
[[nodiscard]] bool write_samples(output_format format, const uint16_t *samples, size_t count,
                                 byte_sink sink, void *context);

} // namespace zerik_tool

#endif
