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

// The narrating door's capacities are the ones the quiet header names for
// the tools and bindings that follow its rules.
static_assert(SAMPLE_CAPACITY == ZERIK_PACKET_SAMPLES &&
              MAX_DISTRIBUTION_SIZE == ZERIK_PACKET_BYTES);

// The references of a packet: one per interval of the smallest blocks and
// intervals an LCI selects, and one for a last, partly filled interval.
constexpr size_t REFERENCE_ROOM = (SAMPLE_CAPACITY / 8 + 1) / 32 + 2;

// The caller's buffer takes the residuals where they will stand as samples,
// when it can hold 16-bit values where it is; an odd address gets a buffer
// of its own.
struct sample_buffer {
    uint16_t *entries;
    bool own;
    explicit sample_buffer(uint8_t *out)
    {
        own = reinterpret_cast<uintptr_t>(out) % alignof(uint16_t) != 0;
        entries = own ? static_cast<uint16_t *>(std::malloc(MAX_DISTRIBUTION_SIZE))
                      : reinterpret_cast<uint16_t *>(out);
    }
    ~sample_buffer()
    {
        if (own)
            std::free(entries);
    }
    sample_buffer(const sample_buffer &) = delete;
    sample_buffer &operator=(const sample_buffer &) = delete;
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

    // From here on no failure is the caller's: out may be written, but only
    // where samples end up.
    const sample_buffer samples(out);
    if (!samples.entries) {
        report_out_of_memory(log);
        return -1;
    }
    // A zero-block run that passes over the start of an interval takes no
    // reference there: the inversion finds 0 in its place.
    uint16_t references[REFERENCE_ROOM] = {};
    zerik_report report;
    const auto sample_count =
        static_cast<size_t>(walk_narrated(data, size, SAMPLE_CAPACITY, samples.entries, references,
                                          REFERENCE_ROOM, config, log, report));
    invert_prediction(samples.entries, samples.entries, references, config, sample_count);

    // Each sample as two bytes, least significant first.
    if constexpr (std::endian::native == std::endian::little) {
        if (samples.own)
            std::memcpy(out, samples.entries, 2 * sample_count);
    } else {
        for (size_t i = 0; i < sample_count; ++i) {
            const uint16_t sample = samples.entries[i];
            out[2 * i] = static_cast<uint8_t>(sample & 0xFFu);
            out[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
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
    const int64_t count = walk_narrated(data, static_cast<size_t>(size), snu, residuals, references,
                                        std::numeric_limits<size_t>::max(), *config, log, report);
    return static_cast<int32_t>(count);
}
