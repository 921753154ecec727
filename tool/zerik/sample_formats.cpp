#include "sample_formats.h"

#include "decimal_digits.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace zerik_tool
{
namespace
{

constexpr size_t CHUNK = 1 << 15;

bool write_bytes_of_samples(bool big_endian, const uint16_t *samples, size_t count, byte_sink sink,
                            void *context)
{
    // Already in the wanted order: the array goes out as it is.
    if (big_endian == (std::endian::native == std::endian::big))
        return count == 0 || sink(context, samples, 2 * count);
    unsigned char chunk[CHUNK];
    while (count > 0) {
        const size_t piece = count < CHUNK / 2 ? count : CHUNK / 2;
        for (size_t i = 0; i < piece; ++i) {
            const auto high = static_cast<unsigned char>(samples[i] >> 8);
            const auto low = static_cast<unsigned char>(samples[i] & 0xFF);
            chunk[2 * i] = big_endian ? high : low;
            chunk[2 * i + 1] = big_endian ? low : high;
        }
        if (!sink(context, chunk, 2 * piece))
            return false;
        samples += piece;
        count -= piece;
    }
    return true;
}

bool write_csv(const uint16_t *samples, size_t count, byte_sink sink, void *context)
{
    char chunk[CHUNK];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (used > CHUNK - 8) {
            if (!sink(context, chunk, used))
                return false;
            used = 0;
        }
        char digits[MAX_DECIMAL_DIGITS];
        char *end = digits + sizeof digits;
        const char *first = put_digits_before(end, samples[i]);
        const auto length = static_cast<size_t>(end - first);
        std::memcpy(chunk + used, first, length);
        used += length;
        chunk[used++] = '\n';
    }
    return used == 0 || sink(context, chunk, used);
}

// NumPy's header: magic, version 1.0, the header's length, then a Python
// dict literal padded with blanks and ending in a line feed so that the data
// starts at a multiple of 64 bytes.
bool write_npy_header(size_t count, byte_sink sink, void *context)
{
    char dict[128];
    const int dict_length = std::snprintf(
        dict, sizeof dict, "{'descr': '<u2', 'fortran_order': False, 'shape': (%zu,), }", count);
    constexpr size_t PREAMBLE = 10; // magic (6), version (2), header length (2)
    size_t header_length = static_cast<size_t>(dict_length) + 1;
    header_length += (64 - (PREAMBLE + header_length) % 64) % 64;
    unsigned char header[PREAMBLE + sizeof dict + 64] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
    header[8] = static_cast<unsigned char>(header_length & 0xFF);
    header[9] = static_cast<unsigned char>(header_length >> 8);
    std::memcpy(header + PREAMBLE, dict, static_cast<size_t>(dict_length));
    std::memset(header + PREAMBLE + dict_length, ' ',
                header_length - static_cast<size_t>(dict_length));
    header[PREAMBLE + header_length - 1] = '\n';
    return sink(context, header, PREAMBLE + header_length);
}

} // namespace

bool write_samples(output_format format, const uint16_t *samples, size_t count, byte_sink sink,
                   void *context)
{
    switch (format) {
    case output_format::raw:
        return write_bytes_of_samples(false, samples, count, sink, context);
    case output_format::raw_be:
        return write_bytes_of_samples(true, samples, count, sink, context);
    case output_format::csv:
        return write_csv(samples, count, sink, context);
    case output_format::npy:
        return write_npy_header(count, sink, context) &&
               write_bytes_of_samples(false, samples, count, sink, context);
    }
    return false;
}

} // namespace zerik_tool
