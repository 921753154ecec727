// The narrating door: uncompress_data and Zerik_decoder, which print their
// work on the console as the library always has.
#include "narration.h"
#include "zerik_internal.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zerik
{
namespace
{

// Working memory is zero-filled: positions that no codeword writes rely on it.
struct zeroed_buffer {
    uint16_t *entries;
    explicit zeroed_buffer(size_t count)
        : entries(static_cast<uint16_t *>(std::calloc(count, sizeof(uint16_t))))
    {
    }
    ~zeroed_buffer() { std::free(entries); }
    zeroed_buffer(const zeroed_buffer &) = delete;
    zeroed_buffer &operator=(const zeroed_buffer &) = delete;
};

} // namespace
} // namespace zerik

using namespace zerik;

extern "C" ZERIK_API int32_t uncompress_data(const uint8_t *data, uint32_t size, uint32_t lci,
                                             uint8_t *out, int32_t *out_bytes)
{
    narration log(write_to_stdout, nullptr, true);
    narrate_library_banner(log);
    narrate_lci(log, lci);
    const coding_config config = config_from_lci(lci);
    narrate_parameters(log, size, lci, config);

    if (config.block_size == 0) {
        report_lci_without_block_size(log, lci);
        return -1;
    }
    if (config.ref_interval == 0) {
        report_lci_without_ref_interval(log, lci);
        return -1;
    }
    // The narration counts bytes as 32-bit signed numbers.
    if (size > INT32_MAX) {
        report_size_too_large(log, size);
        return -1;
    }

    const zeroed_buffer residuals(SAMPLE_CAPACITY);
    const zeroed_buffer samples(SAMPLE_CAPACITY);
    const zeroed_buffer references(SAMPLE_CAPACITY / config.ref_interval + 1);
    if (!residuals.entries || !samples.entries || !references.entries) {
        report_out_of_memory(log);
        return -1;
    }

    zerik_report report;
    const int64_t count =
        walk_blocks(data, size, SAMPLE_CAPACITY, residuals.entries, references.entries,
                    SAMPLE_CAPACITY / config.ref_interval + 1, config, &log, report);
    if (count < 0) {
        report_entropy_failure(log);
        return -1;
    }
    const auto sample_count = static_cast<size_t>(count);
    if (invert_prediction(residuals.entries, samples.entries, references.entries, config,
                          sample_count) != 0) {
        report_prediction_failure(log);
        return -1;
    }

    // Each sample as two bytes, least significant first.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples.entries, 2 * sample_count);
    } else {
        for (size_t i = 0; i < sample_count; ++i) {
            out[2 * i] = static_cast<uint8_t>(samples.entries[i] & 0xFFu);
            out[2 * i + 1] = static_cast<uint8_t>(samples.entries[i] >> 8);
        }
    }
    *out_bytes = static_cast<int32_t>(2 * sample_count);
    return 0;
}

extern "C" ZERIK_API int32_t Zerik_decoder(const uint8_t *data, int32_t size, uint32_t snu,
                                           uint16_t *residuals, uint16_t *references,
                                           const coding_config *config)
{
    if (!config_is_decodable(*config)) {
        report_bad_config(*config);
        return -1;
    }
    narration log(write_to_stdout, nullptr, true);
    // A negative size holds no block: the walk reads nothing.
    if (size < 0) {
        narrate_decoder_start(log, size, snu);
        narrate_decoder_end(log, 0);
        return 0;
    }
    zerik_report report;
    const int64_t count = walk_blocks(data, static_cast<size_t>(size), snu, residuals, references,
                                      std::numeric_limits<size_t>::max(), *config, &log, report);
    return static_cast<int32_t>(count);
}
