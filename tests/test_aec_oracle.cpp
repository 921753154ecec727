// Streams from an independent encoder, libaec's `aec`, used as a black box.
#include "support/console_capture.h"
#include "support/test_signals.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zerik_test;
namespace fs = std::filesystem;

namespace
{

class AecOracle : public testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("zerik-aec-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
                "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The samples coded by `aec` with block size J and reference interval r.
    std::vector<uint8_t> encode(const std::vector<uint16_t> &samples, uint32_t J, uint32_t r)
    {
        const fs::path raw = dir_ / "samples.raw";
        const fs::path coded = dir_ / "samples.aec";
        {
            std::ofstream out(raw, std::ios::binary);
            for (uint16_t s : samples) {
                const char bytes[2] = {static_cast<char>(s & 0xFF), static_cast<char>(s >> 8)};
                out.write(bytes, 2);
            }
        }
        const std::string command = std::string("\"") + ZERIK_AEC_EXECUTABLE + "\" -n 16 -j " +
                                    std::to_string(J) + " -r " + std::to_string(r) + " \"" +
                                    raw.string() + "\" \"" + coded.string() + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(coded, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

std::vector<uint16_t> uncompress(const std::vector<uint8_t> &packet, uint32_t lci,
                                 transcript *console = nullptr)
{
    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    int32_t out_bytes = -1;
    int32_t status = -1;
    const auto said = capture_console([&] {
        status = uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), lci,
                                 out.data(), &out_bytes);
    });
    if (console)
        *console = said;
    EXPECT_EQ(status, 0);
    std::vector<uint16_t> samples(static_cast<size_t>(std::max(out_bytes, 0)) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    return samples;
}

// Both inversion stages with a segment of the given size.
std::vector<uint16_t> decode_with_segment(const std::vector<uint8_t> &packet, uint32_t J,
                                          uint32_t r, uint32_t segment_size)
{
    const coding_config config{J, 16, r, segment_size, 0};
    std::vector<uint16_t> residuals(SAMPLE_CAPACITY), references(SAMPLE_CAPACITY / r + 1);
    std::vector<uint16_t> samples(SAMPLE_CAPACITY);
    int32_t count = -1;
    capture_console([&] {
        count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()), SAMPLE_CAPACITY,
                              residuals.data(), references.data(), &config);
    });
    EXPECT_GE(count, 0);
    samples.resize(static_cast<size_t>(std::max(count, 0)));
    zerik::invert_prediction(residuals.data(), samples.data(), references.data(), config,
                             samples.size());
    return samples;
}

const signal_kind ALL_SIGNALS[] = {signal_kind::random_walk, signal_kind::flat, signal_kind::steep,
                                   signal_kind::noise};

TEST_F(AecOracle, EveryBlockSizeAndIntervalDecodesExactly)
{
    for (uint32_t J : {8u, 16u, 32u, 64u}) {
        for (uint32_t r : {32u, 64u, 128u}) {
            for (signal_kind kind : ALL_SIGNALS) {
                if (r == 128 && kind == signal_kind::flat)
                    continue; // the known difference, shown below
                SCOPED_TRACE(testing::Message() << name_of(kind) << " J " << J << " r " << r);
                // Two whole intervals, and five blocks more where the last
                // blocks are not all zero (see the end-of-data case below).
                const uint32_t extra = kind == signal_kind::flat ? 0 : 5 * J;
                const uint32_t count = std::min(2 * r * J + extra, uint32_t{SAMPLE_CAPACITY});
                const auto samples = make_signal(kind, count, J + r);
                const auto packet = encode(samples, J, r);
                EXPECT_EQ(uncompress(packet, lci_of(J, r)), samples);
            }
        }
    }
}

// A remainder-of-segment run ends at the end of the reference interval here,
// where encoders that follow the standard's 64-block segment end it at the
// segment. With r = 128 the two part when a run stops at block 64 of an
// interval, as a flat signal's does; a caller of Zerik_decoder that passes a
// segment_size of 64 reads such streams correctly.
TEST_F(AecOracle, RemainderOfSegmentEndsAtTheReferenceInterval)
{
    for (uint32_t J : {8u, 16u, 32u, 64u}) {
        SCOPED_TRACE(testing::Message() << "J " << J);
        const uint32_t count = std::min(128 * J * 2, uint32_t{SAMPLE_CAPACITY});
        const auto samples = make_signal(signal_kind::flat, count, 1);
        const auto packet = encode(samples, J, 128);

        transcript console;
        const auto decoded = uncompress(packet, lci_of(J, 128), &console);
        EXPECT_NE(decoded, samples);
        // The encoder's run to block 64 is read as a run to block 128.
        EXPECT_NE(console.out.find("  ZB  [_R_ ] ZB(128) with ref sample\n"), std::string::npos);
        EXPECT_EQ(decode_with_segment(packet, J, 128, 128), decoded);
        EXPECT_EQ(decode_with_segment(packet, J, 128, 64), samples);
    }
}

// The stream does not carry its length. An encoder that ends the data with a
// remainder-of-segment run codes "zeros to the end of the segment", which
// reads here as zeros to the end of the interval: the samples come back
// whole, followed by the rest of the interval at the last value.
TEST_F(AecOracle, RunToTheEndOfDataReadsToTheEndOfTheInterval)
{
    const uint32_t J = 16, r = 32;
    const auto samples = make_signal(signal_kind::flat, 2 * r * J + 5 * J, 1);
    const auto decoded = uncompress(encode(samples, J, r), lci_of(J, r));
    ASSERT_EQ(decoded.size(), size_t{3 * r * J});
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), decoded.begin()));
    EXPECT_EQ(std::count(decoded.begin() + static_cast<long>(samples.size()), decoded.end(),
                         samples.back()),
              static_cast<long>(decoded.size() - samples.size()));
}

} // namespace
