// The prediction inversion. These tests also build against a copy of the
// stage compiled with ZERIK_SCALAR_INVERSION (zerik_prediction_scalar_tests),
// so that the one-sample-at-a-time path is checked on its own as well as
// under the eight-lane paths it backs up.
#include "support/guarded_buffer.h"
#include "support/test_files.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// The inversion as the format defines it, one position at a time, in plain
// signed arithmetic.
template <class Word>
std::vector<Word> invert_by_definition(const std::vector<Word> &residuals,
                                       const std::vector<Word> &references,
                                       const coding_config &config, size_t count)
{
    const int64_t xmax = (int64_t{1} << config.resolution) - 1;
    const size_t period = size_t{config.block_size} * config.ref_interval;
    std::vector<Word> samples(count);
    size_t next_reference = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i % period == 0) {
            samples[i] = references.at(next_reference++);
            continue;
        }
        const int64_t x = samples[i - 1];
        const int64_t d = residuals[i];
        const int64_t theta = std::min(x, xmax - x);
        int64_t e;
        if (d <= 2 * theta)
            e = d % 2 == 0 ? d / 2 : -(d + 1) / 2;
        else
            e = theta == x ? d - theta : theta - d;
        samples[i] = static_cast<Word>(x + e);
    }
    return samples;
}

std::vector<uint16_t> invert(const std::vector<uint16_t> &residuals,
                             const std::vector<uint16_t> &references, const coding_config &config,
                             size_t count)
{
    std::vector<uint16_t> samples(count + 8, 0xEEEE);
    zerik::invert_prediction(residuals.data(), samples.data(), references.data(), config, count);
    EXPECT_EQ(std::count(samples.begin() + static_cast<ptrdiff_t>(count), samples.end(), 0xEEEE), 8)
        << "written beyond the count";
    samples.resize(count);
    return samples;
}

// The quiet interface's use: the residuals are overwritten by the samples.
std::vector<uint16_t> invert_in_place(std::vector<uint16_t> residuals,
                                      const std::vector<uint16_t> &references,
                                      const coding_config &config, size_t count)
{
    zerik::invert_prediction(residuals.data(), residuals.data(), references.data(), config, count);
    residuals.resize(count);
    return residuals;
}

// One step of the inversion: the sample after `prediction` whose mapped
// residual is `mapped`, the step at `position` of intervals of 32 positions
// (J 8, r 4), one interval or eight side by side, with zero residuals
// around it. The whole sequences must follow the definition.
uint16_t sample_after(uint32_t resolution, uint16_t prediction, uint16_t mapped, size_t position,
                      size_t intervals)
{
    const coding_config config{8, resolution, 4, 4, 0};
    std::vector<uint16_t> residuals(intervals * 32, 0);
    for (size_t start = 0; start < residuals.size(); start += 32)
        residuals[start + position] = mapped;
    const std::vector<uint16_t> references(intervals, prediction);
    const auto samples = invert(residuals, references, config, residuals.size());
    EXPECT_EQ(samples, invert_by_definition(residuals, references, config, residuals.size()));
    return samples[position];
}

TEST(InvertPrediction, UnmapsResidualsAroundThePrediction)
{
    struct {
        uint32_t resolution;
        uint16_t prediction, mapped, sample;
    } const cases[] = {
        {16, 100, 8, 104},
        {16, 100, 7, 96},
        {16, 100, 250, 250}, // theta 100 = prediction
        {16, 65500, 100, 65435},
        {16, 65500, 69, 65465}, // 35 below the top
        // Down to 0 from within, and the first value beyond: 2 theta - 1
        // is the last drop, 2 theta the last rise, 2 theta + 1 counts from
        // the bottom.
        {16, 100, 197, 1},
        {16, 100, 198, 199},
        {16, 100, 199, 0},
        {16, 100, 200, 200},
        {16, 100, 201, 201},
        {16, 1, 0, 1},
        {16, 1, 1, 0},
        {16, 1, 2, 2},
        {16, 1, 3, 3},
        {16, 0, 0, 0},
        {16, 0, 1, 1},
        {16, 0, 65535, 65535}, // theta 0 at the bottom
        // Up to 65535 from within, and beyond it from the top.
        {16, 65435, 199, 65335},
        {16, 65435, 200, 65535},
        {16, 65435, 201, 65334},
        {16, 65435, 202, 65333},
        {16, 65534, 1, 65533},
        {16, 65534, 2, 65535},
        {16, 65534, 3, 65532},
        {16, 65535, 0, 65535},
        {16, 65535, 1, 65534},
        {16, 65535, 65535, 0}, // theta 0 at the top
        // Either side of the middle theta is 32767; the nearer end differs.
        {16, 32767, 65533, 0},
        {16, 32767, 65534, 65534},
        {16, 32767, 65535, 65535},
        {16, 32768, 65533, 1},
        {16, 32768, 65534, 65535},
        {16, 32768, 65535, 0},
        // 12 bits: the top is 4095.
        {12, 100, 199, 0},
        {12, 100, 201, 201},
        {12, 100, 5000, 5000}, // damaged: beyond the range, kept to 16 bits
        {12, 3995, 200, 4095},
        {12, 3995, 201, 3894},
        {12, 4094, 2, 4095},
        {12, 4094, 3, 4092},
        {12, 4095, 0, 4095},
        {12, 4095, 4095, 0},
        {12, 4095, 4096, 65535}, // damaged: below 0, wrapped
        {12, 2047, 4093, 0},
        {12, 2047, 4094, 4094},
        {12, 2047, 4095, 4095},
        {12, 2048, 4093, 1},
        {12, 2048, 4094, 4095},
        {12, 2048, 4095, 0},
        // A prediction above the range (after damage) is never within.
        {12, 4096, 0, 4095},
        {12, 5000, 2, 4093},
        {12, 65535, 1, 4094},
        {9, 255, 510, 510},
        {9, 255, 511, 511},
        {9, 256, 509, 1},
        {9, 256, 510, 511},
        {9, 256, 511, 0},
    };
    // At every position of the groups of eight and of the last few, where
    // zeros before it keep the prediction (a prediction above the range
    // only right after the reference).
    for (const auto &c : cases) {
        const bool in_range = c.prediction < (1u << c.resolution);
        for (const size_t intervals : {1u, 8u})
            for (size_t position = 1; position < (in_range ? 32u : 2u); ++position)
                EXPECT_EQ(sample_after(c.resolution, c.prediction, c.mapped, position, intervals),
                          c.sample)
                    << "n " << c.resolution << " prediction " << c.prediction << " mapped "
                    << c.mapped << " at " << position << " of " << intervals << " intervals";
    }
}

TEST(InvertPrediction, WorkedPacket)
{
    const coding_config config{8, 16, 32, 32, 0};
    EXPECT_EQ(invert(zerik_test::WORKED_RESIDUALS, {256}, config, 16), zerik_test::WORKED_SAMPLES);
}

TEST(InvertPrediction, RestartsFromAReferenceEveryInterval)
{
    // J = 16, r = 32: positions 0, 512, 1024 take the references in order,
    // whatever the residual buffer holds there; count 0 writes nothing.
    const coding_config config{16, 16, 32, 32, 0};
    const std::vector<uint16_t> residuals(1100, 2); // every step: +1
    const std::vector<uint16_t> references{10, 5000, 60000};
    const auto samples = invert(residuals, references, config, 1100);
    EXPECT_EQ(samples[0], 10);
    EXPECT_EQ(samples[511], 10 + 511);
    EXPECT_EQ(samples[512], 5000);
    EXPECT_EQ(samples[1023], 5000 + 511);
    EXPECT_EQ(samples[1024], 60000);
    EXPECT_EQ(samples[1099], 60000 + 75);

    EXPECT_TRUE(invert(residuals, references, config, 0).empty());
}

TEST(InvertPrediction, ZerosAfterAPredictionAboveTheRangeGoToTheTop)
{
    // 12 bits, damaged: from 4000, 65535 lands on 4000 + 95 - 65535, 4096
    // modulo 2^16, above the top; a zero residual is out of reach there and
    // counts from the top, and the samples after it stay there. Once in one
    // interval, once in eight side by side.
    const coding_config config{8, 12, 4, 4, 0};
    for (const size_t intervals : {1u, 8u}) {
        std::vector<uint16_t> residuals(intervals * 32, 0), expected(intervals * 32, 4095);
        for (size_t start = 0; start < residuals.size(); start += 32) {
            residuals[start + 8] = 65535;
            std::fill_n(expected.begin() + static_cast<ptrdiff_t>(start), 8, 4000);
            expected[start + 8] = 4096;
        }
        EXPECT_EQ(
            invert(residuals, std::vector<uint16_t>(intervals, 4000), config, residuals.size()),
            expected)
            << intervals << " intervals";
    }
}

// Residuals of the kinds that steer the inversion down its different roads.
enum class residual_kind {
    small,       // within reach almost everywhere: a smooth signal
    any,         // 0 to 65535: noise, or a damaged stream
    one_beyond,  // small, but one large value in every eight, at a lane that moves on by one
    mostly_flat, // long runs of zeros with the odd value of any size
};

std::vector<uint16_t> make_residuals(residual_kind kind, size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint16_t> residuals(count);
    for (size_t i = 0; i < count; ++i) {
        const auto any = static_cast<uint16_t>(random());
        switch (kind) {
        case residual_kind::small:
            residuals[i] = static_cast<uint16_t>(any % 7);
            break;
        case residual_kind::any:
            residuals[i] = any;
            break;
        case residual_kind::one_beyond:
            residuals[i] = i % 8 == (i / 8) % 8 ? static_cast<uint16_t>(60000 + any % 5536)
                                                : static_cast<uint16_t>(any % 5);
            break;
        case residual_kind::mostly_flat:
            residuals[i] = any % 61 == 0 ? any : 0;
            break;
        }
    }
    return residuals;
}

std::vector<uint16_t> make_references(size_t count, uint32_t resolution, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint16_t> references(count);
    for (auto &reference : references)
        reference = static_cast<uint16_t>(random() & ((1u << resolution) - 1));
    return references;
}

TEST(InvertPrediction, LongSequencesFollowTheDefinition)
{
    // Counts from under one interval to many intervals, with and without a
    // partial last interval, so that every road meets every kind of
    // residual; J and r beyond the LCI's give intervals of any length, and
    // one to four long intervals are cut into stretches that do not all
    // divide them evenly.
    struct {
        uint32_t J, r, resolution;
        size_t count;
    } const configs[] = {
        {8, 32, 16, 32768},        {8, 32, 16, 256 * 9 + 77},  {16, 64, 16, 1024 * 3 + 1},
        {64, 128, 16, 32768},      {64, 128, 16, 8192 + 4095}, {32, 32, 16, 1000},
        {8, 32, 12, 256 * 17 + 9}, {16, 32, 12, 511},          {3, 5, 16, 15 * 20 + 14},
        {2, 4, 16, 8 * 11 + 3},    {1, 9, 16, 9 * 10},         {1, 1, 16, 20},
        {7, 3, 9, 21 * 8},         {64, 2, 16, 128 * 2 + 1},   {64, 512, 16, 32768},
        {16, 40, 16, 640 * 3 + 7}, {8, 100, 12, 800 * 2 + 5},  {1, 1000, 9, 1000 * 4},
    };
    const residual_kind kinds[] = {residual_kind::small, residual_kind::any,
                                   residual_kind::one_beyond, residual_kind::mostly_flat};
    uint32_t seed = 1;
    for (const auto &c : configs)
        for (const auto kind : kinds) {
            const coding_config config{c.J, c.resolution, c.r, c.r, 0};
            SCOPED_TRACE(testing::Message()
                         << "J " << c.J << " r " << c.r << " n " << c.resolution << " count "
                         << c.count << " kind " << static_cast<int>(kind));
            const auto residuals = make_residuals(kind, c.count, ++seed);
            const auto references = make_references(c.count / (c.J * c.r) + 1, c.resolution, seed);
            const auto expected = invert_by_definition(residuals, references, config, c.count);
            EXPECT_EQ(invert(residuals, references, config, c.count), expected);
            EXPECT_EQ(invert_in_place(residuals, references, config, c.count), expected);
        }
}

TEST(InvertPrediction, AGuessFailingAtEachLaneIsRedone)
{
    // One interval (the single-interval road) and nine (eight side by side,
    // then one alone): small residuals, with one beyond reach at each
    // position of a group of eight in turn and at the last position.
    for (const size_t intervals : {1u, 9u}) {
        const coding_config config{8, 16, 4, 4, 0};
        const size_t count = intervals * 32;
        for (size_t position = 1; position < 32; ++position) {
            SCOPED_TRACE(testing::Message() << intervals << " intervals, position " << position);
            std::vector<uint16_t> residuals(count, 2);
            for (size_t start = 0; start < count; start += 32)
                residuals[start + position] = 65535; // beyond 2 theta wherever it falls
            const auto references = make_references(intervals, 16, static_cast<uint32_t>(position));
            const auto expected = invert_by_definition(residuals, references, config, count);
            EXPECT_EQ(invert(residuals, references, config, count), expected);
            EXPECT_EQ(invert_in_place(residuals, references, config, count), expected);
        }
    }
}

TEST(InvertPrediction, StretchesFromAWrongGuessArePutRightToTheirEnd)
{
    // One interval of 1000 positions, cut into stretches: a jump out of
    // reach, then a flat level other than the reference, so that every
    // stretch after the first starts from a wrong guess whose road never
    // meets the true one.
    const coding_config config{1, 16, 1000, 1000, 0};
    const uint16_t reference = 30000;
    for (const uint16_t level : std::initializer_list<uint16_t>{29999, 30001, 0, 65535}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<uint16_t> samples(1000, level);
        samples[0] = reference;
        samples[1] = 65000; // beyond the reference's reach
        std::vector<uint16_t> residuals(1000, 0);
        for (size_t i = 1; i < 3; ++i) {
            const int32_t x = samples[i - 1], error = samples[i] - x;
            const int32_t theta = std::min(x, 65535 - x);
            residuals[i] = static_cast<uint16_t>(std::abs(error) > theta ? theta + std::abs(error)
                                                 : error >= 0            ? 2 * error
                                                                         : -2 * error - 1);
        }
        EXPECT_EQ(invert(residuals, {reference}, config, 1000), samples);
        EXPECT_EQ(invert_in_place(residuals, {reference}, config, 1000), samples);
    }
    // Damaged, 12 bits: 65535 takes 4000 to 4096, above the range, and
    // keeps it there; each stretch is put right from a prediction above
    // the range.
    const coding_config damaged{1, 12, 1000, 1000, 0};
    const std::vector<uint16_t> residuals(1000, 65535);
    EXPECT_EQ(invert(residuals, {4000}, damaged, 1000),
              invert_by_definition(residuals, {4000}, damaged, 1000));
}

TEST(InvertPrediction, ReadsAndWritesNothingBeyondTheCount)
{
    // Both arrays end against an inaccessible page; the counts leave fewer
    // than eight positions after the last whole group.
    const struct {
        uint32_t J, r;
        size_t count;
    } configs[] = {{8, 32, 256 * 3 + 5},
                   {8, 32, 100},
                   {16, 64, 1024 * 2},
                   {3, 3, 9 * 9 + 8},
                   {32, 64, 2048 * 3 + 5}};
    for (const auto &c : configs) {
        SCOPED_TRACE(testing::Message() << "J " << c.J << " r " << c.r << " count " << c.count);
        const coding_config config{c.J, 16, c.r, c.r, 0};
        const auto residuals = make_residuals(residual_kind::one_beyond, c.count, 7);
        const auto references = make_references(c.count / (c.J * c.r) + 1, 16, 7);
        const auto expected = invert_by_definition(residuals, references, config, c.count);

        zerik_test::guarded_buffer input(c.count * 2), output(c.count * 2);
        auto *in = reinterpret_cast<uint16_t *>(input.data());
        auto *out = reinterpret_cast<uint16_t *>(output.data());
        std::memcpy(in, residuals.data(), c.count * 2);
        zerik::invert_prediction(in, out, references.data(), config, c.count);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out));
        zerik::invert_prediction(in, in, references.data(), config, c.count);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), in));
    }
}

TEST(InvertPrediction, WideWordsFollowTheDefinition)
{
    // Words of 32 bits: 17 to 32 bits, eight intervals side by side and
    // fewer, a partial last interval, intervals not a multiple of four
    // positions; residuals of any 32-bit value, and some references above
    // the range (damage) among those in it.
    struct {
        uint32_t J, r, resolution;
        size_t count;
    } const configs[] = {
        {16, 8, 32, 128 * 19 + 50}, {8, 4, 24, 32 * 11}, {7, 3, 17, 21 * 9 + 20},
        {8, 2, 31, 16 * 3},         {32, 4, 32, 100},    {1, 1, 32, 9},
    };
    uint32_t seed = 100;
    for (const auto &c : configs)
        for (const bool damaged : {false, true})
            for (int kind = 0; kind < 4; ++kind) {
                SCOPED_TRACE(testing::Message()
                             << "J " << c.J << " r " << c.r << " n " << c.resolution << " count "
                             << c.count << " kind " << kind << " damaged " << damaged);
                const coding_config config{c.J, c.resolution, c.r, c.r, 0};
                const uint64_t top = (uint64_t{1} << c.resolution) - 1;
                std::mt19937 random(++seed);
                std::vector<uint32_t> residuals(c.count);
                for (size_t i = 0; i < c.count; ++i) {
                    const auto any = static_cast<uint32_t>(random());
                    const uint32_t small = any % 7;
                    residuals[i] = kind == 0   ? small
                                   : kind == 1 ? any
                                   : kind == 2 ? (i % 5 == 0 ? any : small)
                                               : (any % 61 == 0 ? any : 0);
                }
                std::vector<uint32_t> references(c.count / (c.J * c.r) + 1);
                for (auto &reference : references)
                    reference = static_cast<uint32_t>(
                        damaged && random() % 4 == 0 ? random() | (top + 1) : random() & top);
                const auto expected = invert_by_definition(residuals, references, config, c.count);
                std::vector<uint32_t> samples(c.count);
                zerik::invert_prediction(residuals.data(), samples.data(), references.data(),
                                         config, c.count);
                EXPECT_EQ(samples, expected);
                zerik::invert_prediction(residuals.data(), residuals.data(), references.data(),
                                         config, c.count);
                EXPECT_EQ(residuals, expected);
            }
}

} // namespace
