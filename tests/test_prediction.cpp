#include "support/test_files.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// One step of the inversion: the sample after `prediction` whose mapped
// residual is `mapped`.
uint16_t next_sample(uint16_t prediction, uint16_t mapped)
{
    const uint16_t residuals[2] = {0, mapped};
    const uint16_t references[1] = {prediction};
    uint16_t samples[2] = {};
    const coding_config config{8, 16, 32, 32, 0};
    EXPECT_EQ(zerik::invert_prediction(residuals, samples, references, config, 2), 0);
    EXPECT_EQ(samples[0], prediction);
    return samples[1];
}

TEST(InvertPrediction, UnmapsResidualsAroundThePrediction)
{
    struct {
        uint16_t prediction, mapped, sample;
    } const cases[] = {
        {100, 8, 104},
        {100, 7, 96},
        {100, 250, 250}, // theta 100 = prediction
        {100, 200, 200},
        {100, 201, 201}, // just either side of 2 theta
        {65500, 100, 65435},
        {65500, 70, 65535},
        {65500, 69, 65465}, // 35 below the top
        {0, 0, 0},
        {0, 1, 1},
        {0, 65535, 65535}, // theta 0 at the bottom
        {65535, 0, 65535},
        {65535, 1, 65534},
        {65535, 65535, 0}, // and at the top
        {32767, 65534, 65534},
        {32767, 65535, 65535},
        {32768, 65534, 65535},
    };
    for (const auto &c : cases)
        EXPECT_EQ(next_sample(c.prediction, c.mapped), c.sample)
            << "prediction " << c.prediction << " mapped " << c.mapped;
}

TEST(InvertPrediction, WorkedPacket)
{
    std::vector<uint16_t> samples(16, 0xEEEE);
    const uint16_t references[1] = {256};
    const coding_config config{8, 16, 32, 32, 0};
    EXPECT_EQ(zerik::invert_prediction(zerik_test::WORKED_RESIDUALS.data(), samples.data(),
                                       references, config, 16),
              0);
    EXPECT_EQ(samples, zerik_test::WORKED_SAMPLES);
}

TEST(InvertPrediction, RestartsFromAReferenceEveryInterval)
{
    // J = 16, r = 32: positions 0, 512, 1024 take the references in order,
    // whatever the residual buffer holds there; count 0 writes nothing.
    const coding_config config{16, 16, 32, 32, 0};
    std::vector<uint16_t> residuals(1100, 2); // every step: +1
    std::vector<uint16_t> samples(1100, 0);
    const uint16_t references[3] = {10, 5000, 60000};
    EXPECT_EQ(zerik::invert_prediction(residuals.data(), samples.data(), references, config, 1100),
              0);
    EXPECT_EQ(samples[0], 10);
    EXPECT_EQ(samples[511], 10 + 511);
    EXPECT_EQ(samples[512], 5000);
    EXPECT_EQ(samples[1023], 5000 + 511);
    EXPECT_EQ(samples[1024], 60000);
    EXPECT_EQ(samples[1099], 60000 + 75);

    std::vector<uint16_t> untouched(4, 0xEEEE);
    EXPECT_EQ(zerik::invert_prediction(residuals.data(), untouched.data(), references, config, 0),
              0);
    EXPECT_EQ(untouched, std::vector<uint16_t>(4, 0xEEEE));
}

} // namespace
