// zerik_decode_bytes against libaec's encoder, used as a black box, over the
// space of streams that exists: n from 1 to 32, every block size it codes,
// reference intervals that divide the 64-block segment, are divided by it or
// neither, and every combination of the flags it takes. The samples go in as
// libaec reads them and must come back byte for byte. Two encoders: Debian's
// libaec, linked, and the newest release where its build is at hand, loaded.
#include "support/aec_coder.h"
#include "zerik_core.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>
#include <libaec.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

// Under a wrapper such as valgrind every sample costs a hundred times more:
// every STRIDE-th case only.
#if defined(ZERIK_TEST_UNDER_WRAPPER)
constexpr size_t STRIDE = 41;
#else
constexpr size_t STRIDE = 1;
#endif

using encode_fn = zerik_test::aec_encode_fn;

struct stream_case {
    uint32_t n, J, r, flags;
    size_t count;
    int kind; // 0 a random walk, 1 noise over the whole range, 2 a walk that settles
    uint64_t seed;
};

size_t storage_bytes(uint32_t n, uint32_t flags)
{
    if (n <= 8)
        return 1;
    if (n <= 16)
        return 2;
    return n <= 24 && (flags & AEC_DATA_3BYTE) ? 3 : 4;
}

// The samples in the layout zerik_decode_bytes writes, and libaec's decoder
// too: signed ones sign-extended to their storage. Its encoder reads signed
// samples as their n bits alone, the bits above them 0. And the samples as
// 16-bit values where they fit, as zerik_decode gives them.
struct samples_of_case {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> coder_bytes;
    std::vector<uint16_t> words;
};

samples_of_case make_samples(const stream_case &c)
{
    const bool is_signed = c.flags & AEC_DATA_SIGNED;
    const int64_t low = is_signed ? -(int64_t{1} << (c.n - 1)) : 0;
    const int64_t high = is_signed ? (int64_t{1} << (c.n - 1)) - 1 : (int64_t{1} << c.n) - 1;
    const int64_t step = std::max<int64_t>(1, (high - low) / 300);
    std::mt19937_64 random(c.seed);
    const size_t settled_from = c.count - std::min(c.count, c.count / 3 + c.seed % 97);
    const size_t width = storage_bytes(c.n, c.flags);
    samples_of_case made;
    made.bytes.resize(c.count * width);
    made.coder_bytes.resize(c.count * width);
    made.words.resize(c.count);
    const uint64_t n_bits = (uint64_t{1} << c.n) - 1;
    int64_t level = low + (high - low) / 2;
    for (size_t i = 0; i < c.count; ++i) {
        if (c.kind == 1)
            level = low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low + 1));
        else if (c.kind == 0 || i < settled_from)
            level = std::clamp<int64_t>(
                level + static_cast<int64_t>(random() % static_cast<uint64_t>(2 * step + 1)) - step,
                low, high);
        const auto value = static_cast<uint64_t>(level); // sign-extended two's complement
        for (size_t b = 0; b < width; ++b) {
            const size_t at = c.flags & AEC_DATA_MSB ? width - 1 - b : b;
            made.bytes[i * width + at] = static_cast<uint8_t>(value >> (8 * b));
            made.coder_bytes[i * width + at] = static_cast<uint8_t>((value & n_bits) >> (8 * b));
        }
        made.words[i] = static_cast<uint16_t>(value);
    }
    return made;
}

std::vector<uint8_t> encode(encode_fn encoder, const stream_case &c, const samples_of_case &in)
{
    std::vector<uint8_t> coded;
    if (zerik_test::aec_code(in.coder_bytes, c.n, c.J, c.r, c.flags, coded, encoder) != AEC_OK)
        return {};
    return coded;
}

std::string describe(const stream_case &c)
{
    char text[160];
    std::snprintf(text, sizeof text, "n %u J %u r %u flags %u count %zu kind %d", c.n, c.J, c.r,
                  c.flags, c.count, c.kind);
    return text;
}

// The cases: every n, flag combination, block size and interval, each with a
// length that ends inside a block and, where intervals are short, spans a
// few of them (a long interval's stream is cut inside its first).
std::vector<stream_case> all_cases()
{
    const uint32_t intervals[] = {1, 7, 33, 64, 100, 128, 4096};
    std::vector<stream_case> cases;
    uint64_t seed = 1;
    for (uint32_t n = 1; n <= 32; ++n) {
        std::vector<uint32_t> flag_sets;
        // (Its encoder does not pad intervals: AEC_PAD_RSI is for decoding.)
        for (uint32_t bits = 0; bits < 8; ++bits) {
            const uint32_t flags = (bits & 1 ? AEC_DATA_SIGNED : 0) |
                                   (bits & 2 ? AEC_DATA_MSB : 0) |
                                   (bits & 4 ? AEC_DATA_PREPROCESS : 0);
            flag_sets.push_back(flags);
            if (n <= 4)
                flag_sets.push_back(flags | AEC_RESTRICTED);
            if (n > 16 && n <= 24)
                flag_sets.push_back(flags | AEC_DATA_3BYTE);
        }
        for (const uint32_t flags : flag_sets)
            for (const uint32_t J : {8u, 16u, 32u, 64u})
                for (const uint32_t r : intervals) {
                    ++seed;
                    const size_t interval = size_t{r} * J;
                    const size_t count =
                        interval <= 1024 ? 2 * interval + J / 2 + 3 + seed % 5 : 700 + seed % 900;
                    cases.push_back({n, J, r, flags, count, static_cast<int>(seed % 3), seed});
                }
    }
    return cases;
}

// Runs every case through `encoder`; `compared` counts them.
void expect_every_case_back(encode_fn encoder, size_t &compared)
{
    size_t differences = 0;
    const std::vector<stream_case> cases = all_cases();
    for (size_t i = 0; i < cases.size(); i += STRIDE) {
        const stream_case &c = cases[i];
        const samples_of_case in = make_samples(c);
        const std::vector<uint8_t> coded = encode(encoder, c, in);
        if (coded.empty()) {
            ADD_FAILURE() << "libaec refused " << describe(c);
            continue;
        }
        zerik_params params{};
        params.block_size = c.J;
        params.ref_interval = c.r;
        params.segment_size = 64;
        params.resolution = c.n;
        params.flags = c.flags;
        ASSERT_EQ(zerik_sample_bytes(&params), storage_bytes(c.n, c.flags)) << describe(c);
        // One byte more than the samples take, which must stay as it was.
        std::vector<uint8_t> out(in.bytes.size() + 1, 0xA5);
        zerik_report report{};
        ASSERT_EQ(zerik_decode_bytes(coded.data(), coded.size(), &params, out.data(),
                                     in.bytes.size(), &report),
                  ZERIK_OK)
            << describe(c);
        ++compared;
        const bool same = std::equal(in.bytes.begin(), in.bytes.end(), out.begin()) &&
                          out.back() == 0xA5 && report.samples == c.count &&
                          report.complete_samples == c.count && report.end == ZERIK_END_CLEAN;
        if (c.n <= 16) {
            std::vector<uint16_t> words(c.count, 0xEEEE);
            zerik_report quiet{};
            ASSERT_EQ(
                zerik_decode(coded.data(), coded.size(), &params, words.data(), c.count, &quiet),
                ZERIK_OK);
            EXPECT_EQ(words, in.words) << describe(c);
        }
        if (!same) {
            ++differences;
            const auto at = std::mismatch(in.bytes.begin(), in.bytes.end(), out.begin()).first -
                            in.bytes.begin();
            ADD_FAILURE() << describe(c) << ": first differing byte " << at << ", samples "
                          << report.samples << ", complete " << report.complete_samples << ", end "
                          << zerik_end_text(report.end);
            if (differences > 20)
                return;
        }
    }
    std::printf("[ oracle ] %zu streams, %zu differences\n", compared, differences);
}

TEST(GeneralOracle, DebiansLibaecStreamsOfEveryKindDecodeExactly)
{
    size_t compared = 0;
    expect_every_case_back(aec_buffer_encode, compared);
    EXPECT_GT(compared, 0u);
}

TEST(GeneralOracle, NewestLibaecStreamsOfEveryKindDecodeExactly)
{
#if defined(ZERIK_PEER_LIBAEC)
    void *library = dlopen(ZERIK_PEER_LIBAEC, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        GTEST_SKIP() << "the newest libaec cannot be loaded: " << dlerror();
    const auto encoder = reinterpret_cast<encode_fn>(dlsym(library, "aec_buffer_encode"));
    ASSERT_NE(encoder, nullptr);
    size_t compared = 0;
    expect_every_case_back(encoder, compared);
    EXPECT_GT(compared, 0u);
    dlclose(library);
#else
    GTEST_SKIP() << "no build of the newest libaec beside the source tree "
                    "(../shared/peers/libaec-1.1.5)";
#endif
}

TEST(GeneralOracle, IntervalOffsetsAndRangesServeTheNewestLibaecBothWays)
{
    // The walk's interval events against the offsets that libaec 1.1.5's
    // decoder records (aec_decode_get_offsets), the numbers random access
    // starts from in either.
#if defined(ZERIK_PEER_LIBAEC)
    void *library = dlopen(ZERIK_PEER_LIBAEC, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        GTEST_SKIP() << "the newest libaec cannot be loaded: " << dlerror();
    using stream_fn = int (*)(aec_stream *);
    using flush_fn = int (*)(aec_stream *, int);
    using count_fn = int (*)(aec_stream *, size_t *);
    using get_fn = int (*)(aec_stream *, size_t *, size_t);
    const auto encoder = reinterpret_cast<encode_fn>(dlsym(library, "aec_buffer_encode"));
    const auto init = reinterpret_cast<stream_fn>(dlsym(library, "aec_decode_init"));
    const auto enable = reinterpret_cast<stream_fn>(dlsym(library, "aec_decode_enable_offsets"));
    const auto decode = reinterpret_cast<flush_fn>(dlsym(library, "aec_decode"));
    const auto count_offsets =
        reinterpret_cast<count_fn>(dlsym(library, "aec_decode_count_offsets"));
    const auto get_offsets = reinterpret_cast<get_fn>(dlsym(library, "aec_decode_get_offsets"));
    const auto end = reinterpret_cast<stream_fn>(dlsym(library, "aec_decode_end"));
    using range_fn = int (*)(aec_stream *, const size_t *, size_t, size_t, size_t);
    const auto decode_range = reinterpret_cast<range_fn>(dlsym(library, "aec_decode_range"));
    ASSERT_TRUE(encoder && init && enable && decode && count_offsets && get_offsets && end &&
                decode_range);
    size_t compared = 0;
    const std::vector<stream_case> cases = all_cases();
    for (size_t i = 0; i < cases.size(); i += 7 * STRIDE) {
        const stream_case &c = cases[i];
        const samples_of_case in = make_samples(c);
        const std::vector<uint8_t> coded = encode(encoder, c, in);
        ASSERT_FALSE(coded.empty()) << describe(c);

        std::vector<uint8_t> out(in.bytes.size());
        aec_stream stream{};
        stream.bits_per_sample = c.n;
        stream.block_size = c.J;
        stream.rsi = c.r;
        stream.flags = c.flags;
        stream.next_in = coded.data();
        stream.avail_in = coded.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        ASSERT_EQ(init(&stream), AEC_OK);
        ASSERT_EQ(enable(&stream), AEC_OK);
        ASSERT_EQ(decode(&stream, AEC_FLUSH), AEC_OK) << describe(c);
        size_t count = 0;
        ASSERT_EQ(count_offsets(&stream, &count), AEC_OK);
        std::vector<size_t> expected(count);
        ASSERT_EQ(get_offsets(&stream, expected.data(), count), AEC_OK);
        end(&stream);

        zerik::stream_format format = zerik::narrated_format({c.J, c.n, c.r, 64, 0});
        format.flags = c.flags;
        format.id_width = zerik::option_id_width(c.n, (c.flags & AEC_RESTRICTED) != 0);
        format.no_compression_id = zerik::option_no_compression(format.id_width);
        format.whole_blocks = true;
        std::vector<uint64_t> offsets(c.count / c.J + 2);
        zerik::interval_events intervals{offsets.data(), offsets.size()};
        std::vector<uint32_t> words(c.count);
        std::vector<uint32_t> references(c.count / c.J + 2);
        zerik_report report{};
        (void)zerik::walk_blocks(coded.data(), coded.size(), c.count, words.data(),
                                 references.data(), references.size(), format, nullptr, report, {},
                                 intervals);
        ASSERT_LE(intervals.count, offsets.size());
        offsets.resize(intervals.count);
        EXPECT_EQ(offsets, std::vector<uint64_t>(expected.begin(), expected.end())) << describe(c);

        // The public index is the same, and either's index serves the
        // other's ranges: ours from libaec's offsets, libaec's from ours.
        // The index knows no room: it is libaec's with room for the whole
        // of the last block, which the coder fills out.
        const zerik_params params{c.J, c.r, 64, 0, c.n, c.flags};
        std::vector<uint8_t> whole((c.count + c.J - 1) / c.J * c.J * storage_bytes(c.n, c.flags));
        aec_stream all{};
        all.bits_per_sample = c.n;
        all.block_size = c.J;
        all.rsi = c.r;
        all.flags = c.flags;
        all.next_in = coded.data();
        all.avail_in = coded.size();
        all.next_out = whole.data();
        all.avail_out = whole.size();
        ASSERT_EQ(init(&all), AEC_OK);
        ASSERT_EQ(enable(&all), AEC_OK);
        ASSERT_EQ(decode(&all, AEC_FLUSH), AEC_OK) << describe(c);
        ASSERT_EQ(count_offsets(&all, &count), AEC_OK);
        std::vector<size_t> all_offsets(count);
        ASSERT_EQ(get_offsets(&all, all_offsets.data(), count), AEC_OK);
        end(&all);
        std::vector<uint64_t> indexed(all_offsets.size() + 1);
        size_t indexed_count = 0;
        ASSERT_EQ(zerik_index(coded.data(), coded.size(), &params, indexed.data(), indexed.size(),
                              &indexed_count, nullptr),
                  ZERIK_OK);
        indexed.resize(indexed_count);
        EXPECT_EQ(indexed, std::vector<uint64_t>(all_offsets.begin(), all_offsets.end()))
            << describe(c);
        const size_t width = storage_bytes(c.n, c.flags);
        const size_t first = static_cast<size_t>(c.seed * 7919 % c.count);
        const size_t take = std::min<size_t>(c.count - first, 1 + c.seed % 300);
        const auto wanted = in.bytes.begin() + static_cast<std::ptrdiff_t>(first * width);
        const std::vector<uint8_t> expected_range(
            wanted, wanted + static_cast<std::ptrdiff_t>(take * width));
        const std::vector<uint64_t> theirs(expected.begin(), expected.end());
        std::vector<uint8_t> range(take * width);
        zerik_report range_report{};
        ASSERT_EQ(zerik_decode_range(coded.data(), coded.size(), &params, theirs.data(),
                                     theirs.size(), first, range.data(), range.size(),
                                     &range_report),
                  ZERIK_OK);
        EXPECT_EQ(range, expected_range) << describe(c) << " from " << first;
        EXPECT_EQ(range_report.samples, take);
        // (libaec's ranges of signed samples are not sign-extended as its
        // whole decode's are: its range from our offsets is held against
        // its range from its own.)
        const auto peer_range = [&](const std::vector<size_t> &index) {
            std::vector<uint8_t> got(take * width);
            aec_stream ranged{};
            ranged.bits_per_sample = c.n;
            ranged.block_size = c.J;
            ranged.rsi = c.r;
            ranged.flags = c.flags;
            ranged.next_in = coded.data();
            ranged.avail_in = coded.size();
            ranged.next_out = got.data();
            ranged.avail_out = got.size();
            EXPECT_EQ(init(&ranged), AEC_OK);
            EXPECT_EQ(
                decode_range(&ranged, index.data(), index.size(), first * width, take * width),
                AEC_OK)
                << describe(c);
            end(&ranged);
            return got;
        };
        EXPECT_EQ(peer_range(std::vector<size_t>(indexed.begin(), indexed.end())),
                  peer_range(all_offsets))
            << describe(c) << " from " << first;
        ++compared;
    }
    std::printf("[ oracle ] %zu streams' interval offsets and ranges compared\n", compared);
    dlclose(library);
#else
    GTEST_SKIP() << "no build of the newest libaec beside the source tree "
                    "(../shared/peers/libaec-1.1.5)";
#endif
}

} // namespace
