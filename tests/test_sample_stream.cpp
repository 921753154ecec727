// zerik's streamed decode of a file against the whole decode of the same
// bytes with the same capacity (zerik_decode_bytes): the samples handed on
// and the report, to the byte, for streams longer than the tool's pieces,
// capacities that fall in every phase of the streaming (inside the first
// window, mid-stream, in a block, at the stream's last sample, past it),
// streams cut inside a block and damaged ones, with and without the cut
// block's samples.
#include "file_io.h"
#include "sample_stream.h"
#include "support/aec_coder.h"
#include "support/stream_pieces.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using zerik_tool::sample_stream;

struct coded_case {
    const char *name;
    uint32_t n, J, r, aec_flags, zerik_flags;
    uint32_t samples;
};

std::vector<uint8_t> coded_stream(const coded_case &c)
{
    std::vector<uint8_t> raw;
    if (c.n == 0) { // no coder: random bytes, a stream damaged everywhere
        std::mt19937 random(c.samples);
        raw.resize(c.samples);
        for (uint8_t &byte : raw)
            byte = static_cast<uint8_t>(random());
        return raw;
    }
    const std::vector<uint16_t> walk =
        zerik_test::make_signal(zerik_test::signal_kind::random_walk, c.samples, 23);
    const size_t width = c.n <= 8 ? 1 : c.n <= 16 ? 2 : 3;
    for (const uint16_t value : walk) {
        const uint32_t sample = c.n <= 16 ? value >> (16 - c.n) : uint32_t{value} << (c.n - 16);
        for (size_t k = 0; k < width; ++k)
            raw.push_back(static_cast<uint8_t>(sample >> (8 * k)));
    }
    std::vector<uint8_t> coded;
    EXPECT_EQ(zerik_test::aec_code(raw, c.n, c.J, c.r, c.aec_flags, coded), AEC_OK);
    return coded;
}

bool collect(void *context, const uint8_t *samples, size_t count)
{
    auto &into = *static_cast<std::pair<std::vector<uint8_t>, size_t> *>(context);
    into.first.insert(into.first.end(), samples, samples + count * into.second);
    return true;
}

// Streams the file at `path` (holding `data`) and wants what the whole
// decode of its bytes with the same capacity gives.
void expect_whole_decode(const std::string &path, const std::vector<uint8_t> &data,
                         const zerik_params &params, size_t capacity, const std::string &trace)
{
    const size_t width = zerik_sample_bytes(&params);
    std::vector<uint8_t> expected(capacity * width);
    zerik_report want{};
    ASSERT_EQ(zerik_decode_bytes(data.data(), data.size(), &params, expected.data(),
                                 expected.size(), &want),
              ZERIK_OK);
    for (const bool keep_partial : {false, true}) {
        SCOPED_TRACE(trace + ", capacity " + std::to_string(capacity) +
                     (keep_partial ? ", cut block kept" : ""));
        zerik_tool::input_stream input = zerik_tool::open_input_stream(path.c_str());
        ASSERT_EQ(input.status, zerik_tool::input_status::read);
        sample_stream stream(input, params, capacity, keep_partial);
        ASSERT_TRUE(stream.start());
        std::pair<std::vector<uint8_t>, size_t> got{{}, width};
        const zerik_tool::stream_outcome outcome = stream.run(&collect, &got);
        zerik_tool::close_input_stream(input);
        ASSERT_EQ(outcome.status, ZERIK_OK);
        EXPECT_FALSE(outcome.read_failed);
        zerik_test::expect_same_report(outcome.report, want);
        const size_t count = keep_partial ? want.samples : want.complete_samples;
        ASSERT_EQ(got.first.size(), count * width);
        // (A damaged run of zero blocks that passes over an interval's
        // start leaves the intervals after it without their reference, and
        // the stream decoder, which begins each interval afresh, gives other
        // meaningless values there: only the report is compared then.)
        const size_t period = size_t{params.block_size} * params.ref_interval;
        if (want.references == (want.samples + period - 1) / period) {
            EXPECT_EQ(std::memcmp(got.first.data(), expected.data(), count * width), 0);
        }
        EXPECT_EQ(stream.input_size(), data.size());
    }
}

void write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

std::string fresh_folder()
{
    const fs::path folder = fs::temp_directory_path() /
                            ("zerik_sample_stream_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    return folder.string();
}

TEST(SampleStream, GivesTheWholeDecodesSamplesAndReport)
{
    // clang-format off
    const std::vector<coded_case> streams{
        {"16 bits, J 16, r 128", 16, 16, 128, AEC_DATA_PREPROCESS, ZERIK_PREPROCESS, 1300000},
        {"8 bits, J 8, r 32", 8, 8, 32, AEC_DATA_PREPROCESS, ZERIK_PREPROCESS, 600000},
        {"24 bits in 3 bytes, J 32, r 64", 24, 32, 64, AEC_DATA_PREPROCESS | AEC_DATA_3BYTE,
         ZERIK_PREPROCESS | ZERIK_3BYTE, 400000},
        {"random bytes", 0, 16, 64, 0, ZERIK_PREPROCESS, 300000},
    };
    // clang-format on
    const std::string folder = fresh_folder();
    const std::string path = folder + "/stream.aec";
    for (const coded_case &c : streams) {
        const std::vector<uint8_t> whole = coded_stream(c);
        zerik_params params{};
        params.block_size = c.J;
        params.ref_interval = c.r;
        params.segment_size = 64;
        params.resolution = c.n ? c.n : 16;
        params.flags = c.zerik_flags;
        const size_t s = c.samples;
        constexpr size_t MOST = size_t{1} << 21;
        for (const size_t cut : {whole.size(), whole.size() - 3, whole.size() / 2 + 1}) {
            const std::vector<uint8_t> data(whole.begin(),
                                            whole.begin() + static_cast<std::ptrdiff_t>(cut));
            write_file(path, data);
            std::vector<uint8_t> all(MOST * zerik_sample_bytes(&params));
            zerik_report unlimited{};
            ASSERT_EQ(zerik_decode_bytes(data.data(), data.size(), &params, all.data(), all.size(),
                                         &unlimited),
                      ZERIK_OK);
            // Inside the first window and the whole road, mid-stream, inside
            // a block, around the coded samples' count, far past it, and at
            // the stream's own count, where the walk that stops there still
            // looks for coded bits after it.
            std::vector<size_t> capacities{size_t{1000}, size_t{32768}, size_t{300001},   s - 5,
                                           s + 1,        MOST,          unlimited.samples};
#if defined(ZERIK_TEST_UNDER_WRAPPER)
            // Under valgrind, one capacity in each phase.
            capacities = {size_t{32768}, size_t{300001}, unlimited.samples};
#endif
            for (const size_t capacity : capacities)
                expect_whole_decode(path, data, params, capacity,
                                    std::string(c.name) + ", " + std::to_string(cut) + " bytes");
        }
    }
    fs::remove_all(folder);
}

// Where a walk stops at the capacity, coded bits after it make the stream
// longer than the capacity, however far after it they come: past the
// window that holds the walk and a fill of zero bytes, or a lone byte that
// gives no block.
TEST(SampleStream, LooksForCodedBitsAfterTheCapacityToTheInputsEnd)
{
    // Whole intervals, so that the stream decoder ends one at the capacity
    // before the input's end is read.
    const coded_case c{"16 bits", 16, 16, 64, AEC_DATA_PREPROCESS, ZERIK_PREPROCESS, 40 * 1024};
    const std::vector<uint8_t> coded = coded_stream(c);
    zerik_params params{};
    params.block_size = c.J;
    params.ref_interval = c.r;
    params.segment_size = 64;
    params.resolution = 16;
    params.flags = c.zerik_flags;
    const std::string folder = fresh_folder();
    const std::string path = folder + "/stream.aec";
    struct ending {
        const char *name;
        size_t zeros;
        bool marked;
    };
    for (const ending &end :
         {ending{"a lone byte", 0, true}, ending{"a long fill", 9u << 17, false},
          ending{"a long fill, then a byte", 9u << 17, true}}) {
        std::vector<uint8_t> data = coded;
        data.resize(data.size() + end.zeros, 0);
        if (end.marked)
            data.push_back(0x01);
        write_file(path, data);
        expect_whole_decode(path, data, params, c.samples, end.name);
    }
    fs::remove_all(folder);
}

} // namespace
