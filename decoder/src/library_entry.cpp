// The library's front door: LCI to coding parameters, working buffers, and
// the samples handed back as bytes.
#include "zerik_internal.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zerik
{
namespace
{

constexpr uint32_t RESOLUTION = 16;

// Working memory is zero-filled: positions that no codeword writes rely on it.
struct zeroed_buffer {
    uint16_t *entries;
    explicit zeroed_buffer(uint32_t count)
        : entries(static_cast<uint16_t *>(std::calloc(count, sizeof(uint16_t))))
    {
    }
    ~zeroed_buffer() { std::free(entries); }
    zeroed_buffer(const zeroed_buffer &) = delete;
    zeroed_buffer &operator=(const zeroed_buffer &) = delete;
};

// The LCI's bits are looked at from bit 0 up; within a group the highest set
// bit wins. A group with no bit set leaves its field 0.
coding_config config_from_lci(uint32_t lci)
{
    coding_config config{};
    config.resolution = RESOLUTION;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (lci & (1u << bit))
            config.block_size = 8u << bit;
    for (uint32_t bit = 4; bit < 7; ++bit)
        if (lci & (1u << bit))
            config.ref_interval = 32u << (bit - 4);
    config.compression_mode = (lci >> 7) & 1u;
    config.segment_size = config.ref_interval;
    return config;
}

} // namespace
} // namespace zerik

using namespace zerik;

extern "C" ZERIK_API int32_t uncompress_data(const uint8_t *data, uint32_t size, uint32_t lci,
                                             uint8_t *out, int32_t *out_bytes)
{
    narrate_library_banner();
    narrate_lci(lci);
    const coding_config config = config_from_lci(lci);
    narrate_parameters(size, lci, config);

    if (config.block_size == 0) {
        report_lci_without_block_size(lci);
        return -1;
    }
    if (config.ref_interval == 0) {
        report_lci_without_ref_interval(lci);
        return -1;
    }
    // The decoder counts bytes in 32 bits, signed.
    if (size > INT32_MAX) {
        report_size_too_large(size);
        return -1;
    }

    const zeroed_buffer residuals(SAMPLE_CAPACITY);
    const zeroed_buffer samples(SAMPLE_CAPACITY);
    const zeroed_buffer references(SAMPLE_CAPACITY / config.ref_interval + 1);
    if (!residuals.entries || !samples.entries || !references.entries) {
        report_out_of_memory();
        return -1;
    }

    const int32_t count = Zerik_decoder(data, static_cast<int32_t>(size), SAMPLE_CAPACITY,
                                        residuals.entries, references.entries, &config);
    if (count < 0) {
        report_entropy_failure();
        return -1;
    }
    if (invert_prediction(residuals.entries, samples.entries, references.entries, config, count) !=
        0) {
        report_prediction_failure();
        return -1;
    }

    // Each sample as two bytes, least significant first.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples.entries, 2 * static_cast<size_t>(count));
    } else {
        for (int32_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<uint8_t>(samples.entries[i] & 0xFFu);
            out[2 * i + 1] = static_cast<uint8_t>(samples.entries[i] >> 8);
        }
    }
    *out_bytes = 2 * count;
    return 0;
}
