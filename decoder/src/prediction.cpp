// Undoing the preprocessor: the unit-delay predictor and the prediction
// error mapper of CCSDS 121.0.
#include "zerik_internal.h"

#include <algorithm>

namespace zerik {
namespace {

// The prediction error that the mapper turned into `mapped`, given the
// prediction and the largest sample value.
inline int32_t unmap_residual(uint32_t mapped, uint32_t prediction, uint32_t max_value)
{
    // theta is the distance from the prediction to the nearer end of the
    // range; a tie goes to the bottom end (it never happens for odd max_value).
    const uint32_t to_bottom = prediction;
    const uint32_t to_top = max_value - prediction;
    const uint32_t theta = std::min(to_bottom, to_top);
    const auto d = static_cast<int32_t>(mapped);
    const auto t = static_cast<int32_t>(theta);
    if (mapped <= 2 * theta)
        return (mapped % 2 == 0) ? d / 2 : -(d + 1) / 2;
    return (theta == to_bottom) ? d - t : t - d;
}

} // namespace

int32_t invert_prediction(const uint16_t *residuals, uint16_t *samples,
                          const uint16_t *references, const coding_config &config, int32_t count)
{
    const uint32_t max_value = (1u << config.resolution) - 1u;
    // The reference positions follow from the block grid alone.
    const uint64_t period = uint64_t{config.ref_interval} * config.block_size;
    const auto positions = static_cast<uint32_t>(std::max(count, 0));

    uint32_t next_reference = 0;
    uint64_t until_reference = 0;
    for (uint32_t i = 0; i < positions; ++i) {
        if (until_reference == 0) {
            samples[i] = references[next_reference++];
            until_reference = period - 1;
            continue;
        }
        --until_reference;
        const uint32_t prediction = samples[i - 1];
        const int32_t error = unmap_residual(residuals[i], prediction, max_value);
        samples[i] = static_cast<uint16_t>((static_cast<int32_t>(prediction) + error) & 0xFFFF);
    }
    return 0;
}

} // namespace zerik
