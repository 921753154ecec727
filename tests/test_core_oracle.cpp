// The quiet door against an independent encoder: libaec's aec_buffer_encode,
// used as a black box, codes long streams with the standard's 64-block
// segment; given the exact sample count, zerik_decode must give back every
// sample, whatever the length, the block size, the interval or the bit depth.
#include "support/aec_coder.h"
#include "support/test_signals.h"
#include "zerik_core.h"

#include <gtest/gtest.h>
#include <libaec.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace zerik_test;

namespace
{

// Under a wrapper such as valgrind every sample costs a hundred times more.
#if defined(ZERIK_TEST_UNDER_WRAPPER)
constexpr size_t LONG_STREAM = 20'480;
#else
constexpr size_t LONG_STREAM = 1'000'000;
#endif

// The samples coded by libaec: n bits each, unsigned, in two bytes least
// significant first, with its preprocessor (the unit-delay predictor).
std::vector<uint8_t> aec_encode(const std::vector<uint16_t> &samples, uint32_t n, uint32_t J,
                                uint32_t r)
{
    std::vector<uint8_t> raw(2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        raw[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        raw[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
    }
    std::vector<uint8_t> coded;
    EXPECT_EQ(zerik_test::aec_code(raw, n, J, r, AEC_DATA_PREPROCESS, coded), AEC_OK);
    return coded;
}

struct decoded {
    int status = 1;
    std::vector<uint16_t> samples;
    zerik_report report{};
};

decoded decode_exactly(const std::vector<uint8_t> &coded, uint32_t n, uint32_t J, uint32_t r,
                       size_t count)
{
    zerik_params params{};
    params.block_size = J;
    params.ref_interval = r;
    params.segment_size = 64;
    params.resolution = n;
    params.flags = ZERIK_PREPROCESS;
    decoded result;
    result.samples.assign(count, 0xEEEE);
    result.status = zerik_decode(coded.data(), coded.size(), &params, result.samples.data(), count,
                                 &result.report);
    return result;
}

// n-bit signals: a random walk that meets both ends of the range, noise over
// the whole range (which only the no-compression option codes well), and a
// walk that settles, so that the stream ends in all-zero blocks: libaec ends
// those with a remainder-of-segment run, which only the count can cut.
enum class shape { walk, noise, settling };

std::vector<uint16_t> signal_of(shape kind, size_t count, uint32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    const int32_t max_value = (1 << n) - 1;
    const int32_t step = std::max(2, max_value / 500);
    const size_t settled_from = count - std::min(count, size_t{20'000} + seed % 777);
    std::vector<uint16_t> samples(count);
    int32_t level = max_value / 2;
    for (size_t i = 0; i < count; ++i) {
        if (kind == shape::noise)
            level = static_cast<int32_t>(random() & static_cast<uint32_t>(max_value));
        else if (kind == shape::walk || i < settled_from)
            level = std::clamp(
                level + static_cast<int32_t>(random() % static_cast<uint32_t>(2 * step + 1)) - step,
                0, max_value);
        samples[i] = static_cast<uint16_t>(level);
    }
    return samples;
}

const char *name_of(shape kind)
{
    return kind == shape::walk ? "walk" : kind == shape::noise ? "noise" : "settling";
}

void expect_exact(const std::vector<uint16_t> &samples, uint32_t n, uint32_t J, uint32_t r)
{
    const auto coded = aec_encode(samples, n, J, r);
    const auto got = decode_exactly(coded, n, J, r, samples.size());
    ASSERT_EQ(got.status, ZERIK_OK);
    EXPECT_EQ(got.report.samples, samples.size());
    EXPECT_EQ(got.report.end, ZERIK_END_CLEAN) << zerik_end_text(got.report.end);
    EXPECT_EQ(got.report.bits_used + got.report.bits_left, 8 * coded.size());
    // Only the last byte's fill is left, unless the count ends inside a
    // no-compression block, which holds only the values the room takes (the
    // rest of libaec's padded block is zero residuals, fill too).
    if (samples.size() % J == 0) {
        EXPECT_LT(got.report.bits_left, 8u);
    }
    // One reference per interval begun.
    EXPECT_EQ(got.report.references, (samples.size() + size_t{r} * J - 1) / (size_t{r} * J));
    const auto first_difference =
        std::mismatch(got.samples.begin(), got.samples.end(), samples.begin()).first -
        got.samples.begin();
    EXPECT_EQ(static_cast<size_t>(first_difference), samples.size()) << "first differing sample";
}

TEST(CoreOracle, LongStreamsOfEveryBlockSizeAndIntervalDecodeExactly)
{
    for (uint32_t J : {8u, 16u, 32u, 64u}) {
        for (uint32_t r : {32u, 64u, 128u}) {
            for (shape kind : {shape::walk, shape::noise, shape::settling}) {
                SCOPED_TRACE(testing::Message() << name_of(kind) << " J " << J << " r " << r);
                expect_exact(signal_of(kind, LONG_STREAM, 16, J * r), 16, J, r);
            }
        }
    }
}

TEST(CoreOracle, CountsThatEndInsideABlockOrAnInterval)
{
    // libaec fills a last, partial block; the count cuts it, as it cuts a
    // last zero run anywhere in its segment.
    for (uint32_t J : {8u, 64u}) {
        for (size_t count : {size_t{1}, size_t{J} - 1, size_t{J} + 1, 64 * size_t{J} * 3 + 5,
                             LONG_STREAM / 10 + 3}) {
            for (shape kind : {shape::walk, shape::settling}) {
                SCOPED_TRACE(testing::Message()
                             << name_of(kind) << " J " << J << " count " << count);
                expect_exact(signal_of(kind, count, 16, static_cast<uint32_t>(count)), 16, J, 128);
            }
        }
    }
}

TEST(CoreOracle, NineToSixteenBitSamplesDecodeExactly)
{
    // Instruments' converters are often 12 or 14 bits: the reference
    // samples and uncompressed values are n bits wide, and the mapping of
    // residuals folds at 2^n - 1.
    for (uint32_t n = 9; n <= 16; ++n) {
        for (shape kind : {shape::walk, shape::noise, shape::settling}) {
            for (const auto &[J, r] : {std::pair{16u, 64u}, std::pair{64u, 128u}}) {
                SCOPED_TRACE(testing::Message()
                             << name_of(kind) << " n " << n << " J " << J << " r " << r);
                expect_exact(signal_of(kind, LONG_STREAM / 10, n, n * J), n, J, r);
            }
        }
    }
}

} // namespace
