// The quiet door: zerik_decode and the rest of zerik_core.h. The same walk
// and inversion as the narrating door, into the caller's array, with a
// report in place of the console.
#include "narration.h"
#include "zerik_internal.h"

#include <cstdlib>

namespace zerik
{
namespace
{

constexpr uint32_t DEFAULT_RESOLUTION = 16;
constexpr uint32_t MIN_RESOLUTION = 9; // below, option identifiers are not 4 bits wide

// References of small and ordinary packets fit on the stack; longer streams
// get them from the heap.
constexpr size_t LOCAL_REFERENCES = 1024;

int config_from_params(const zerik_params &params, coding_config &config)
{
    config.block_size = params.block_size;
    config.ref_interval = params.ref_interval;
    config.segment_size = params.segment_size != 0 ? params.segment_size : params.ref_interval;
    config.compression_mode = params.compression_mode;
    config.resolution = params.resolution != 0 ? params.resolution : DEFAULT_RESOLUTION;
    if (config.resolution < MIN_RESOLUTION || !config_is_decodable(config))
        return ZERIK_E_BAD_PARAMS;
    return ZERIK_OK;
}

int decode(const uint8_t *data, size_t size, const zerik_params *params, uint16_t *samples,
           size_t capacity, zerik_report *report, narration *log)
{
    zerik_report found{};
    if (report)
        *report = found;
    if (!params || (!data && size > 0) || (!samples && capacity > 0))
        return ZERIK_E_BAD_ARGUMENT;
    coding_config config{};
    if (const int status = config_from_params(*params, config); status != ZERIK_OK)
        return status;

    // Zero-filled: a damaged stream can hold fewer references than the
    // inversion's grid takes, and the missing ones read as 0.
    const size_t room = reference_room_for(capacity, size, config);
    uint16_t local[LOCAL_REFERENCES] = {};
    uint16_t *references = local;
    if (room > LOCAL_REFERENCES) {
        references = static_cast<uint16_t *>(std::calloc(room, sizeof(uint16_t)));
        if (!references)
            return ZERIK_E_NO_MEMORY;
    }
    // The residuals go straight into the caller's array, and the inversion
    // turns them into samples where they stand.
    const int64_t count =
        walk_blocks(data, size, capacity, samples, references, room, config, log, found);
    if (count >= 0)
        (void)invert_prediction(samples, samples, references, config, static_cast<size_t>(count));
    if (references != local)
        std::free(references);
    if (report)
        *report = found;
    return ZERIK_OK;
}

} // namespace
} // namespace zerik

using namespace zerik;

extern "C" ZERIK_CORE_API int zerik_params_from_lci(uint32_t lci, zerik_params *params)
{
    if (!params)
        return ZERIK_E_BAD_ARGUMENT;
    const coding_config config = config_from_lci(lci);
    *params = zerik_params{};
    params->block_size = config.block_size;
    params->ref_interval = config.ref_interval;
    params->compression_mode = config.compression_mode;
    params->resolution = config.resolution;
    if (config.block_size == 0)
        return ZERIK_E_NO_BLOCK_SIZE;
    if (config.ref_interval == 0)
        return ZERIK_E_NO_REF_INTERVAL;
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_lci_for(uint32_t block_size, uint32_t ref_interval,
                                            uint32_t mode, uint32_t *lci)
{
    if (!lci)
        return ZERIK_E_BAD_ARGUMENT;
    uint32_t block_bits = 0;
    uint32_t interval_bits = 0;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (block_size == 8u << bit)
            block_bits = 1u << bit;
    for (uint32_t bit = 0; bit < 3; ++bit)
        if (ref_interval == 32u << bit)
            interval_bits = 0x10u << bit;
    if (block_bits == 0 || interval_bits == 0 || mode > 1)
        return ZERIK_E_BAD_PARAMS;
    *lci = block_bits | interval_bits | (mode << 7);
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_decode(const uint8_t *data, size_t size,
                                           const zerik_params *params, uint16_t *samples,
                                           size_t capacity, zerik_report *report)
{
    return decode(data, size, params, samples, capacity, report, nullptr);
}

extern "C" ZERIK_CORE_API int zerik_decode_narrated(const uint8_t *data, size_t size,
                                                    const zerik_params *params, uint16_t *samples,
                                                    size_t capacity, zerik_report *report,
                                                    zerik_narrate_fn narrate, void *context)
{
    if (!narrate)
        return decode(data, size, params, samples, capacity, report, nullptr);
    narration log(narrate, context, false);
    return decode(data, size, params, samples, capacity, report, &log);
}

extern "C" ZERIK_CORE_API int zerik_narrate_lci(uint32_t lci, size_t size, zerik_narrate_fn narrate,
                                                void *context)
{
    if (!narrate)
        return ZERIK_E_BAD_ARGUMENT;
    narration log(narrate, context, false);
    narrate_library_banner(log);
    narrate_lci(log, lci);
    narrate_parameters(log, size, lci, config_from_lci(lci));
    write_narration(log);
    zerik_params params;
    return zerik_params_from_lci(lci, &params);
}

extern "C" ZERIK_CORE_API const char *zerik_status_text(int status)
{
    switch (status) {
    case ZERIK_OK:
        return "ok";
    case ZERIK_E_NO_BLOCK_SIZE:
        return "the LCI sets none of bits 0 to 3: no block size";
    case ZERIK_E_NO_REF_INTERVAL:
        return "the LCI sets none of bits 4 to 6: no reference sample interval";
    case ZERIK_E_BAD_PARAMS:
        return "coding parameters out of range: block size 1 to 64, reference interval 1 or "
               "more, resolution 9 to 16 (or 0 for 16)";
    case ZERIK_E_BAD_ARGUMENT:
        return "bad argument: a null pointer where data or room is needed";
    case ZERIK_E_NO_MEMORY:
        return "out of memory";
    default:
        return "unknown status";
    }
}

extern "C" ZERIK_CORE_API const char *zerik_end_text(int end)
{
    switch (end) {
    case ZERIK_END_CLEAN:
        return "clean";
    case ZERIK_END_TRUNCATED:
        return "truncated";
    case ZERIK_END_CAPACITY:
        return "capacity";
    default:
        return "unknown";
    }
}

#define ZERIK_TEXT_OF(x) #x
#define ZERIK_VERSION_TEXT(major, minor, patch)                                                    \
    ZERIK_TEXT_OF(major) "." ZERIK_TEXT_OF(minor) "." ZERIK_TEXT_OF(patch)

extern "C" ZERIK_CORE_API const char *zerik_version(void)
{
    return ZERIK_VERSION_TEXT(ZERIK_VERSION_MAJOR, ZERIK_VERSION_MINOR, ZERIK_VERSION_PATCH);
}
