// Undoing the preprocessor: the unit-delay predictor and the prediction
// error mapper of CCSDS 121.0.
#include "zerik_internal.h"

#include <algorithm>

namespace zerik {
namespace {

// The sample that the mapper turned into `mapped`, given the prediction and
// the largest sample value. Within 2 theta of the prediction (theta its
// distance to the nearer end of the range) even values step up and odd ones
// down; beyond, the value counts from the nearer end: e = d - theta lands on
// d at the bottom, e = theta - d on max_value - d at the top. A tie goes to
// the bottom end (it never happens for odd max_value).
inline uint32_t unmap_residual(uint32_t mapped, uint32_t prediction, uint32_t max_value)
{
    const uint32_t to_top = max_value - prediction;
    const uint32_t theta = std::min(prediction, to_top);
    if (mapped > 2 * theta)
        return prediction <= to_top ? mapped : max_value - mapped;
    const uint32_t half = (mapped + 1) >> 1;
    return (mapped & 1u) ? prediction - half : prediction + half;
}

} // namespace

int32_t invert_prediction(const uint16_t *residuals, uint16_t *samples,
                          const uint16_t *references, const coding_config &config, int32_t count)
{
    const uint32_t max_value = (1u << config.resolution) - 1u;
    // The reference positions follow from the block grid alone.
    const uint64_t period = uint64_t{config.ref_interval} * config.block_size;
    const auto positions = static_cast<uint32_t>(std::max(count, 0));

    // One reference interval at a time; the prediction stays in a register
    // rather than being read back from the sample just stored.
    const uint16_t *reference = references;
    for (uint32_t start = 0; start < positions;) {
        const auto end = static_cast<uint32_t>(std::min<uint64_t>(start + period, positions));
        uint32_t prediction = *reference++;
        samples[start] = static_cast<uint16_t>(prediction);
        for (uint32_t i = start + 1; i < end; ++i) {
            prediction = unmap_residual(residuals[i], prediction, max_value) & 0xFFFFu;
            samples[i] = static_cast<uint16_t>(prediction);
        }
        start = end;
    }
    return 0;
}

} // namespace zerik
