// Undoing the preprocessor: the unit-delay predictor and the prediction
// error mapper of CCSDS 121.0.
#include "zerik_internal.h"

#include <algorithm>
#include <cstring>

namespace zerik
{
namespace
{

// The sample that the mapper turned into `mapped` (d), given the prediction
// (x) and the largest sample value. theta is the distance from x to the
// nearer end of the range; a tie goes to the bottom end (it never happens
// for odd max_value). Within 2 theta of x, even values step up by d / 2 and
// odd ones down by (d + 1) / 2; beyond, the value counts from the nearer
// end: e = d - theta lands on d at the bottom, e = theta - d on
// max_value - d at the top.
//
// The tests are rewritten so that each compares x with a value that does
// not depend on it (d > 2x, d > 2 (max_value - x)): the chain from one
// sample to the next is a compare and two selects, with no branch, which
// noisy data would make unpredictable. Results are taken to 16 bits by the
// caller.
inline uint32_t unmap_residual(uint32_t mapped, uint32_t prediction, uint32_t max_value)
{
    const uint32_t half = (mapped + 1) >> 1;
    const uint32_t odd = 0u - (mapped & 1u);
    const uint32_t inside = prediction + ((half ^ odd) - odd); // x - half when d is odd
    const bool nearer_bottom = 2 * prediction <= max_value;
    const bool beyond = nearer_bottom ? prediction < half : 2 * prediction + mapped > 2 * max_value;
    const uint32_t outside = nearer_bottom ? mapped : max_value - mapped;
    return beyond ? outside : inside;
}

} // namespace

int32_t invert_prediction(const uint16_t *residuals, uint16_t *samples, const uint16_t *references,
                          const coding_config &config, size_t count)
{
    const uint32_t max_value = (1u << config.resolution) - 1u;
    // The reference positions follow from the block grid alone.
    const uint64_t period = uint64_t{config.ref_interval} * config.block_size;
    const size_t positions = count;

    // One reference interval at a time; the prediction stays in a register
    // rather than being read back from the sample just stored.
    const uint16_t *reference = references;
    for (size_t start = 0; start < positions;) {
        const auto end = static_cast<size_t>(std::min<uint64_t>(start + period, positions));
        uint32_t prediction = *reference++;
        samples[start] = static_cast<uint16_t>(prediction);
        size_t i = start + 1;
        // A flat stretch of signal is all zero residuals: four at a time
        // repeat the prediction without going through the mapping, which
        // leaves a prediction in the range unchanged. (Damaged data can take
        // an n-bit sample out of it, 16 bits wide: the mapping folds that.)
        for (; i + 4 <= end; i += 4) {
            uint64_t four;
            std::memcpy(&four, residuals + i, sizeof four);
            if (four == 0 && prediction <= max_value) {
                for (uint32_t j = 0; j < 4; ++j)
                    samples[i + j] = static_cast<uint16_t>(prediction);
                continue;
            }
            for (uint32_t j = 0; j < 4; ++j) {
                prediction = unmap_residual(residuals[i + j], prediction, max_value) & 0xFFFFu;
                samples[i + j] = static_cast<uint16_t>(prediction);
            }
        }
        for (; i < end; ++i) {
            prediction = unmap_residual(residuals[i], prediction, max_value) & 0xFFFFu;
            samples[i] = static_cast<uint16_t>(prediction);
        }
        start = end;
    }
    return 0;
}

} // namespace zerik
