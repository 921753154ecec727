/*
 * Converts stored samples into the bytes of an output format and passes them to a sink, stopping
 * as soon as the sink returns false. Formats that keep the stored bytes go out in one call, while
 * csv and widened 3-byte samples are built up in a fixed chunk on the stack. The npy header is
 * written apart from the data, so a caller can send the header once and then the samples in
 * several pieces; write_samples does both in order.
 */
#include "sample_formats.h"

#include "decimal_digits.h"

#include <cstdio>
#include <cstring>

namespace zerik_tool
{
namespace
{

constexpr size_t CHUNK = 1 << 15;
// The longest csv line: "-2147483648" and its line feed.
constexpr size_t LONGEST_LINE = 12;

// The sample at `at`, as the layout stores it, as a number.
int64_t sample_value(const uint8_t *at, const sample_layout &layout)
{
    // Gathers the bytes from the most significant down, whichever end is stored first. The width
    // must be at least 1 for the sign bit's shift below.
    uint64_t value = 0;
    for (size_t i = 0; i < layout.width; ++i)
        value = value << 8 | at[layout.msb ? i : layout.width - 1 - i];
    const unsigned bits = static_cast<unsigned>(8 * layout.width);
    // Two's complement by subtraction: the single byte FF reads as 255, and 255 - 256 = -1.
    if (layout.is_signed && (value >> (bits - 1) & 1))
        return static_cast<int64_t>(value) - (int64_t{1} << bits);
    return static_cast<int64_t>(value);
}

bool write_csv(const uint8_t *samples, size_t count, const sample_layout &layout, byte_sink sink,
               void *context)
{
    char chunk[CHUNK];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i, samples += layout.width) {
        // Flushing once fewer than 12 bytes are free means the longest line always fits, so the
        // writes below need no checks.
        if (used > CHUNK - LONGEST_LINE) {
            if (!sink(context, chunk, used))
                return false;
            used = 0;
        }
        const int64_t value = sample_value(samples, layout);
        // Digits are filled in backwards from the end and have no terminator; the length comes
        // from the two pointers.
        char digits[MAX_DECIMAL_DIGITS];
        char *end = digits + sizeof digits;
        const char *first =
            put_digits_before(end, static_cast<unsigned long long>(value < 0 ? -value : value));
        if (value < 0)
            chunk[used++] = '-';
        const auto length = static_cast<size_t>(end - first);
        std::memcpy(chunk + used, first, length);
        used += length;
        chunk[used++] = '\n';
    }
    // Sends the last, partly filled chunk. With no samples the sink isn't called at all.
    return used == 0 || sink(context, chunk, used);
}

// NumPy has no 3-byte integers: such samples go out as 4 bytes, least
// significant first, sign-extended.
bool write_widened(const uint8_t *samples, size_t count, const sample_layout &layout,
                   byte_sink sink, void *context)
{
    unsigned char chunk[CHUNK];
    while (count > 0) {
        const size_t piece = count < CHUNK / 4 ? count : CHUNK / 4;
        for (size_t i = 0; i < piece; ++i, samples += layout.width) {
            // The cast keeps the two's complement pattern, so -2 becomes FFFFFFFE and goes out as
            // FE FF FF FF.
            const auto value = static_cast<uint32_t>(sample_value(samples, layout));
            for (size_t k = 0; k < 4; ++k)
                chunk[4 * i + k] = static_cast<unsigned char>(value >> (8 * k));
        }
        if (!sink(context, chunk, 4 * piece))
            return false;
        count -= piece;
    }
    return true;
}

// Must agree with the bytes write_sample_data sends: signed 2-byte samples with msb give ">i2",
// but 3-byte unsigned ones give "<u4" even with msb, as widening fixes the order. A single byte
// has no order, hence '|'.
void npy_descr(const sample_layout &layout, char (&descr)[8])
{
    const bool widened = layout.width == 3;
    std::snprintf(descr, sizeof descr, "%c%c%zu",
                  layout.width == 1        ? '|'
                  : layout.msb && !widened ? '>'
                                           : '<',
                  layout.is_signed ? 'i' : 'u', widened ? size_t{4} : layout.width);
}

} // namespace

bool write_npy_header(const char *descr, const char *shape, byte_sink sink, void *context)
{
    char dict[128];
    // `descr` and `shape` must be short enough for the dict to fit its buffer, since the returned
    // length is used for the copy below.
    const int dict_length = std::snprintf(
        dict, sizeof dict, "{'descr': '%s', 'fortran_order': False, 'shape': %s, }", descr, shape);
    constexpr size_t PREAMBLE = 10; // magic (6), version (2), header length (2)
    size_t header_length = static_cast<size_t>(dict_length) + 1;
    // Pads the preamble and header to a multiple of 64: a dict of 60 characters makes 10 + 61 =
    // 71, so 57 blanks bring it to 128. The outer remainder adds nothing when the sum is already a
    // multiple.
    header_length += (64 - (PREAMBLE + header_length) % 64) % 64;
    unsigned char header[PREAMBLE + sizeof dict + 64] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
    // The length goes in least significant byte first and leaves out the 10 bytes of the preamble.
    header[8] = static_cast<unsigned char>(header_length & 0xFF);
    header[9] = static_cast<unsigned char>(header_length >> 8);
    std::memcpy(header + PREAMBLE, dict, static_cast<size_t>(dict_length));
    std::memset(header + PREAMBLE + dict_length, ' ',
                header_length - static_cast<size_t>(dict_length));
    header[PREAMBLE + header_length - 1] = '\n';
    return sink(context, header, PREAMBLE + header_length);
}

bool write_npy_samples_header(size_t count, const sample_layout &layout, byte_sink sink,
                              void *context)
{
    char descr[8];
    npy_descr(layout, descr);
    char shape[32];
    std::snprintf(shape, sizeof shape, "(%zu,)", count);
    return write_npy_header(descr, shape, sink, context);
}

bool write_sample_data(output_format format, const uint8_t *samples, size_t count,
                       const sample_layout &layout, byte_sink sink, void *context)
{
    switch (format) {
    case output_format::raw:
    case output_format::raw_be:
        // Both raw formats send the stored bytes untouched, so for raw_be the samples must already
        // be stored most significant byte first.
        return count == 0 || sink(context, samples, count * layout.width);
    case output_format::csv:
        return write_csv(samples, count, layout, sink, context);
    case output_format::npy:
        if (layout.width == 3)
            return write_widened(samples, count, layout, sink, context);
        return count == 0 || sink(context, samples, count * layout.width);
    }
    return false;
}

bool write_samples(output_format format, const uint8_t *samples, size_t count,
                   const sample_layout &layout, byte_sink sink, void *context)
{
    if (format == output_format::npy && !write_npy_samples_header(count, layout, sink, context))
        return false;
    return write_sample_data(format, samples, count, layout, sink, context);
}

} // namespace zerik_tool
