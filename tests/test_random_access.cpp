// Random access and streaming against the whole decode: zerik_index's
// offsets as ranges' starting points, zerik_decode_range from random first
// samples, and zerik_stream_decode in random pieces and rooms, on libaec's
// streams at several n and flags, whole and cut.
#include "support/aec_coder.h"
#include "support/guarded_buffer.h"
#include "support/stream_pieces.h"
#include "zerik_core.h"

#include <gtest/gtest.h>
#include <libaec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Drives one coded stream through the decoder's other entry points and holds their results to the
// one-call decode. A coded_case fixes the sample format and length, encode makes samples from it
// and has libaec code them, and decode_whole gives the bytes and report taken as the reference.
// The streaming tests compare a decode in pieces with both. The random access tests first call
// zerik_index, because zerik_decode_range needs its offsets, then match each range with the same
// stretch of the reference. The remaining tests pass bad arguments and check the status and what
// the output variables hold after a refusal.
struct coded_case {
    // An interval is J * r samples and has one entry in the index: J 16 and r 7 make 112. The
    // flags go unchanged to both libaec and zerik, so the two must give the same bits the same
    // meaning.
    uint32_t n, J, r, flags;
    // Samples handed to the coder; the decode may give more, so the tests take their lengths from
    // the report.
    size_t count;
};

std::string describe(const coded_case &c)
{
    return "n " + std::to_string(c.n) + " J " + std::to_string(c.J) + " r " + std::to_string(c.r) +
           " flags " + std::to_string(c.flags) + " count " + std::to_string(c.count);
}

zerik_params params_of(const coded_case &c)
{
    return {c.J, c.r, 64, 0, c.n, c.flags}; // libaec's segments are 64 blocks
}

// A random walk with stretches of noise and of constant samples, so that
// every option occurs, coded by Debian's libaec.
std::vector<uint8_t> encode(const coded_case &c, uint64_t seed)
{
    // The sample width must come from the same parameters the decoder gets, or the bytes laid out
    // here would not line up with the decoded ones.
    const zerik_params params = params_of(c);
    const size_t bytes = zerik_sample_bytes(&params);
    std::mt19937_64 random(seed);
    const uint64_t mask = c.n == 32 ? 0xFFFFFFFFu : (uint64_t{1} << c.n) - 1;
    std::vector<uint8_t> samples(c.count * bytes);
    uint64_t level = mask / 2;
    for (size_t i = 0; i < c.count; ++i) {
        // Samples 0 to 699 walk, 700 to 1399 are noise, 1400 to 2099 repeat the last noise value,
        // and 2100 walks again from there.
        const size_t stretch = i / 700 % 3;
        // The walk moves by -3 to 3. A step below zero wraps in unsigned arithmetic and the mask
        // brings it back modulo 2^n: with n 8, level 1 and a draw of 0 give 254.
        if (stretch == 0)
            level = (level + random() % 7 - 3) & mask;
        else if (stretch == 1)
            level = random() & mask;
        for (size_t b = 0; b < bytes; ++b) {
            // b counts bytes from the least significant. With two bytes and the MSB flag, 0x1234
            // puts 0x34 at offset 1 and 0x12 at offset 0; without the flag they change places.
            const size_t at = c.flags & AEC_DATA_MSB ? bytes - 1 - b : b;
            samples[i * bytes + at] = static_cast<uint8_t>(level >> (8 * b));
        }
    }
    std::vector<uint8_t> coded;
    EXPECT_EQ(zerik_test::aec_code(samples, c.n, c.J, c.r, c.flags, coded), AEC_OK) << describe(c);
    return coded;
}

// Where two decodes' bytes first differ, for the message.
size_t first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // std::mismatch reads as many elements of b as of a, so both are held to the shorter length.
    // Where one is a prefix of the other the result is that length: sizes 3 and 5 give 3.
    const size_t common = std::min(a.size(), b.size());
    return static_cast<size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first -
        a.begin());
}

// The whole decode, with room for more than the stream holds.
std::vector<uint8_t> decode_whole(const std::vector<uint8_t> &coded, const zerik_params &params,
                                  size_t count, zerik_report &report)
{
    std::vector<uint8_t> out((2 * count + 4096) * zerik_sample_bytes(&params));
    // The status must be ZERIK_OK even for a cut or empty stream; how the data ended is told in
    // the report, not in the return value.
    EXPECT_EQ(
        zerik_decode_bytes(coded.data(), coded.size(), &params, out.data(), out.size(), &report),
        ZERIK_OK);
    // Trimmed to the samples decoded, so that comparing two vectors compares their lengths too.
    out.resize(report.samples * zerik_sample_bytes(&params));
    return out;
}

// Each count stops inside an interval, so the last one is always partial: 3001 samples are 26
// intervals of 112 and 89 more. The 70001 samples go past the 65536 of one index piece. The signed
// cases have 8, 16 or 32 bits, which fill their bytes, so encode needs no sign extension. The last
// case stops at 2099 because samples 1400 to 2098 are its constant stretch.
const coded_case CASES[] = {
    {1, 8, 3, AEC_DATA_PREPROCESS | AEC_RESTRICTED, 2000},
    {8, 16, 7, 0, 3001},
    {8, 8, 64, AEC_DATA_SIGNED | AEC_DATA_PREPROCESS, 9000},
    {12, 32, 5, AEC_DATA_PREPROCESS, 5000},
    {16, 16, 33, AEC_DATA_PREPROCESS | AEC_DATA_MSB, 20003},
    {16, 64, 1, AEC_DATA_SIGNED | AEC_DATA_PREPROCESS, 3000},
    {24, 16, 9, AEC_DATA_PREPROCESS | AEC_DATA_3BYTE | AEC_DATA_MSB, 4000},
    {24, 8, 128, AEC_DATA_PREPROCESS, 70001},
    {32, 32, 4, AEC_DATA_SIGNED | AEC_DATA_PREPROCESS, 3500},
    {32, 8, 2, 0, 1999},
    // Ending in constant samples: the last intervals, a few bits each, lie
    // inside the packet's last eight bytes.
    {8, 8, 2, AEC_DATA_PREPROCESS, 2099},
};

TEST(StreamDecoder, RandomPiecesAndRoomsGiveTheWholeDecode)
{
    // Carried across all cases and piece sizes, so each run draws different cuts, yet a failure
    // repeats exactly.
    uint64_t seed = 1;
    for (const coded_case &c : CASES) {
        SCOPED_TRACE(describe(c));
        const std::vector<uint8_t> coded = encode(c, seed);
        const zerik_params params = params_of(c);
        zerik_report whole_report{};
        const std::vector<uint8_t> whole = decode_whole(coded, params, c.count, whole_report);
        // Without this, a whole decode that stopped early could agree with a streamed one that
        // stopped at the same place.
        ASSERT_GE(whole_report.samples, c.count);
        // Small pieces and rooms, then pieces around the held input's size.
        for (const auto &[piece, room] :
             {std::pair<size_t, size_t>{1, 1}, {5, 3}, {97, 200}, {70000, 1 << 20}}) {
            SCOPED_TRACE(testing::Message() << "pieces to " << piece << ", rooms to " << room);
            zerik_report report{};
            const std::vector<uint8_t> got =
                zerik_test::decode_in_pieces(coded, params, ++seed, piece, room, report);
            // Compared as a plain bool so that the message can name the first differing byte.
            EXPECT_TRUE(got == whole) << "from byte " << first_difference(got, whole) << " of "
                                      << got.size() << " and " << whole.size();
            zerik_test::expect_same_report(report, whole_report);
        }
    }
}

TEST(StreamDecoder, ACutStreamGetsTheWholeDecodesDiagnosis)
{
    std::mt19937_64 random(7);
    for (const coded_case &c : CASES) {
        SCOPED_TRACE(describe(c));
        const std::vector<uint8_t> coded = encode(c, 99);
        const zerik_params params = params_of(c);
        for (int cut = 0; cut < 6; ++cut) {
            // The first two cuts are fixed at no bytes and one byte; the others fall anywhere
            // short of the full size, so the end can come in the middle of a block.
            const size_t size = cut == 0 ? 0 : cut == 1 ? 1 : random() % coded.size();
            const std::vector<uint8_t> part(coded.begin(),
                                            coded.begin() + static_cast<std::ptrdiff_t>(size));
            SCOPED_TRACE(testing::Message() << "cut at " << size);
            zerik_report whole_report{};
            const std::vector<uint8_t> whole = decode_whole(part, params, c.count, whole_report);
            zerik_report report{};
            const std::vector<uint8_t> got =
                zerik_test::decode_in_pieces(part, params, random(), 300, 500, report);
            EXPECT_TRUE(got == whole) << "from byte " << first_difference(got, whole) << " of "
                                      << got.size() << " and " << whole.size();
            zerik_test::expect_same_report(report, whole_report);
        }
    }
}

TEST(StreamDecoder, RefusesBadArgumentsAndParameters)
{
    const zerik_params good{16, 32, 32, 0, 16, ZERIK_PREPROCESS};
    zerik_params bad = good;
    bad.block_size = 65;
    // Starts as a pointer that is not null, so the check below proves that a refused
    // zerik_stream_new sets it to null.
    zerik_stream *stream = reinterpret_cast<zerik_stream *>(&bad);
    EXPECT_EQ(zerik_stream_new(&bad, &stream), ZERIK_E_BAD_PARAMS);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(zerik_stream_new(nullptr, &stream), ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_stream_new(&good, nullptr), ZERIK_E_BAD_ARGUMENT);
    ASSERT_EQ(zerik_stream_new(&good, &stream), ZERIK_OK);
    uint8_t in[4] = {};
    uint8_t out[4] = {};
    // Both counts start at 9, a value no call here should leave, so that the zeros expected below
    // must have been written by the decoder.
    size_t in_used = 9;
    size_t out_used = 9;
    EXPECT_EQ(zerik_stream_decode(nullptr, in, 4, &in_used, out, 4, &out_used, 1),
              ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(in_used, 0u);
    // From here each call spoils one argument and keeps the rest good. The stream is the same
    // throughout and must still work after these refusals.
    EXPECT_EQ(zerik_stream_decode(stream, nullptr, 4, &in_used, out, 4, &out_used, 1),
              ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_stream_decode(stream, in, 4, &in_used, nullptr, 4, &out_used, 1),
              ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_stream_decode(stream, in, 4, nullptr, out, 4, &out_used, 1),
              ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_stream_decode(stream, in, 4, &in_used, out, 4, nullptr, 1),
              ZERIK_E_BAD_ARGUMENT);
    // A room of less than a sample takes input but gives nothing.
    EXPECT_EQ(zerik_stream_decode(stream, in, 4, &in_used, out, 1, &out_used, 0), ZERIK_OK);
    EXPECT_EQ(out_used, 0u);
    zerik_report report{};
    EXPECT_EQ(zerik_stream_report(nullptr, &report), ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_stream_report(stream, nullptr), ZERIK_E_BAD_ARGUMENT);
    zerik_stream_free(stream);
    // Freeing a null stream must be accepted, as with free().
    zerik_stream_free(nullptr);
}

TEST(RandomAccess, RangesFromRandomFirstSamplesAreTheWholeDecodes)
{
    std::mt19937_64 random(3);
    for (const coded_case &c : CASES) {
        SCOPED_TRACE(describe(c));
        const std::vector<uint8_t> coded = encode(c, 5);
        const zerik_params params = params_of(c);
        const size_t bytes = zerik_sample_bytes(&params);
        zerik_report whole_report{};
        const std::vector<uint8_t> whole = decode_whole(coded, params, c.count, whole_report);
        size_t count = 0;
        // A null array is allowed with a capacity of 0: this call only counts, and the next one
        // fills an array of that size.
        ASSERT_EQ(zerik_index(coded.data(), coded.size(), &params, nullptr, 0, &count, nullptr),
                  ZERIK_OK);
        std::vector<uint64_t> offsets(count);
        zerik_report index_report{};
        ASSERT_EQ(zerik_index(coded.data(), coded.size(), &params, offsets.data(), count, &count,
                              &index_report),
                  ZERIK_OK);
        // The index walks the whole stream: its report is the whole decode's.
        zerik_test::expect_same_report(index_report, whole_report);
        const size_t interval = size_t{c.r} * c.J;
        // There is an entry for each full interval and one for what follows, even if nothing does:
        // 3008 samples in intervals of 112 give 26 + 1, and exactly 131072 in intervals of 2048
        // give 64 + 1, the last at the stream's end.
        EXPECT_EQ(count, whole_report.samples / interval + 1);
        EXPECT_EQ(offsets[0], 0u);
        for (int i = 0; i < 12; ++i) {
            // The first and last samples, an interval's first, and random ones.
            const size_t first = i == 0   ? 0
                                 : i == 1 ? whole_report.samples - 1
                                 : i == 2 ? interval * (random() % count) % whole_report.samples
                                          : random() % whole_report.samples;
            // From one sample to three intervals, so a range may stay within an interval or run
            // across the starts of several.
            const size_t wanted = 1 + random() % (3 * interval);
            // One byte more than the decoder is told of, so the check after the last sample has a
            // byte to look at even when the room is filled.
            std::vector<uint8_t> out(wanted * bytes + 1, 0xA5);
            zerik_report report{};
            ASSERT_EQ(zerik_decode_range(coded.data(), coded.size(), &params, offsets.data(), count,
                                         first, out.data(), out.size() - 1, &report),
                      ZERIK_OK);
            const size_t given = std::min(wanted, whole_report.samples - first);
            SCOPED_TRACE(testing::Message() << "from " << first << ", " << wanted);
            ASSERT_EQ(report.samples, given);
            EXPECT_TRUE(std::equal(out.begin(),
                                   out.begin() + static_cast<std::ptrdiff_t>(given * bytes),
                                   whole.begin() + static_cast<std::ptrdiff_t>(first * bytes)));
            EXPECT_EQ(out[given * bytes], 0xA5); // nothing after the samples given
            // Only a range that ran out of samples must report the whole decode's end. When the
            // room fills first, the value is compared with itself and nothing is asked.
            EXPECT_EQ(report.end, given < wanted ? whole_report.end : report.end);
        }
        // From every interval's start, with room past the end: those near
        // the end begin within the packet's last eight bytes, followed here
        // by ones that a read past the end would take for data.
        std::vector<uint8_t> guarded(coded);
        // The decoder is still given coded.size(), so these eight bytes lie outside its input;
        // using them would change the samples or push bits_used past the limit checked below.
        guarded.resize(coded.size() + 8, 0xFF);
        std::vector<uint8_t> two(2 * interval * bytes);
        // Stops before the last entry, which may have no samples; the room of two intervals lets
        // the range before it run into that last part.
        for (size_t k = 0; k + 1 < count; ++k) {
            zerik_report report{};
            ASSERT_EQ(zerik_decode_range(guarded.data(), coded.size(), &params, offsets.data(),
                                         count, k * interval, two.data(), two.size(), &report),
                      ZERIK_OK);
            const size_t given = std::min(2 * interval, whole_report.samples - k * interval);
            ASSERT_EQ(report.samples, given) << "from interval " << k;
            EXPECT_LE(report.bits_used, uint64_t{coded.size()} * 8);
            EXPECT_TRUE(
                std::equal(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(given * bytes),
                           whole.begin() + static_cast<std::ptrdiff_t>(k * interval * bytes)));
        }
        // Past the end, in the last interval: no samples; beyond: refused.
        std::vector<uint8_t> out(bytes);
        zerik_report report{};
        const size_t past = whole_report.samples;
        // With 3008 samples and 27 entries of 112, sample 3008 still falls in entry 26 and is
        // accepted, while 27 * 112 = 3024 has no entry and is refused.
        if (past / interval < count) {
            EXPECT_EQ(zerik_decode_range(coded.data(), coded.size(), &params, offsets.data(), count,
                                         past, out.data(), out.size(), &report),
                      ZERIK_OK);
            EXPECT_EQ(report.samples, 0u);
        }
        EXPECT_EQ(zerik_decode_range(coded.data(), coded.size(), &params, offsets.data(), count,
                                     count * interval, out.data(), out.size(), &report),
                  ZERIK_E_BAD_ARGUMENT);
    }
}

// A stream that ends with its index's piece (65536 samples, whole
// intervals) leaves the next piece's walk no bytes to load at once: it must
// read none past the stream's end, nor may a range from its end.
TEST(RandomAccess, WalksThatBeginAtTheStreamsEndReadNothingPastIt)
{
    // The counts are whole index pieces: 131072 is two pieces, or 64 intervals of 2048, and 65536
    // is one, or 128 intervals of 512.
    for (const coded_case &c : {coded_case{16, 16, 128, AEC_DATA_PREPROCESS, 131072},
                                coded_case{8, 8, 64, AEC_DATA_PREPROCESS, 65536}}) {
        SCOPED_TRACE(describe(c));
        const std::vector<uint8_t> coded = encode(c, 9);
        // The stream is copied to end against an inaccessible page, so a read past its last byte
        // faults instead of passing unseen.
        zerik_test::guarded_buffer guarded(coded.size());
        ASSERT_NE(guarded.data(), nullptr);
        std::memcpy(guarded.data(), coded.data(), coded.size());
        const zerik_params params = params_of(c);
        // The extra entry is the position after the last interval, where the range below starts
        // and must find no samples.
        std::vector<uint64_t> offsets(c.count / (size_t{c.J} * c.r) + 1);
        size_t count = 0;
        ASSERT_EQ(zerik_index(guarded.data(), coded.size(), &params, offsets.data(), offsets.size(),
                              &count, nullptr),
                  ZERIK_OK);
        ASSERT_EQ(count, offsets.size());
        uint8_t out[4];
        zerik_report report{};
        ASSERT_EQ(zerik_decode_range(guarded.data(), coded.size(), &params, offsets.data(), count,
                                     c.count, out, sizeof out, &report),
                  ZERIK_OK);
        EXPECT_EQ(report.samples, 0u);
    }
}

TEST(RandomAccess, RefusesBadArguments)
{
    const std::vector<uint8_t> coded = encode({16, 16, 8, AEC_DATA_PREPROCESS, 1000}, 1);
    const zerik_params params{16, 8, 8, 0, 16, ZERIK_PREPROCESS};
    zerik_params bad = params;
    bad.resolution = 33;
    uint64_t offsets[16] = {};
    size_t count = 7;
    const uint8_t *data = coded.data();
    const size_t size = coded.size();
    // Each row but the last spoils one argument. The last shows that null data is fine when the
    // size is 0.
    struct {
        const uint8_t *data;
        size_t size;
        const zerik_params *params;
        uint64_t *offsets;
        size_t capacity;
        size_t *count;
        int status;
    } const index_cases[] = {
        {data, size, &params, offsets, 16, nullptr, ZERIK_E_BAD_ARGUMENT},
        {data, size, &params, nullptr, 16, &count, ZERIK_E_BAD_ARGUMENT},
        {nullptr, size, &params, offsets, 16, &count, ZERIK_E_BAD_ARGUMENT},
        {data, size, nullptr, offsets, 16, &count, ZERIK_E_BAD_ARGUMENT},
        {data, size, &bad, offsets, 16, &count, ZERIK_E_BAD_PARAMS},
        {nullptr, 0, &params, offsets, 16, &count, ZERIK_OK},
    };
    for (const auto &c : index_cases) {
        count = 7;
        EXPECT_EQ(zerik_index(c.data, c.size, c.params, c.offsets, c.capacity, c.count, nullptr),
                  c.status);
        // An empty stream still has the entry for its start, hence 1. A refusal sets the count to
        // 0, except where the count pointer itself is null and the local keeps its 7.
        EXPECT_EQ(count, c.status == ZERIK_OK ? 1u : c.count ? 0u : 7u);
    }
    // A capacity short of the intervals writes that many and counts them all.
    uint64_t few[2] = {};
    ASSERT_EQ(zerik_index(data, size, &params, few, 2, &count, nullptr), ZERIK_OK);
    ASSERT_EQ(zerik_index(data, size, &params, offsets, 16, &count, nullptr), ZERIK_OK);
    // Seven full intervals of 128 make 896 samples, and the remaining 104 begin the eighth.
    EXPECT_EQ(count, 1000 / 128 + 1);
    EXPECT_EQ(few[1], offsets[1]);

    uint8_t out[64] = {};
    zerik_report report{};
    // Not zero, so that the first refusal below has to clear it.
    report.samples = 5;
    struct {
        const uint8_t *data;
        const zerik_params *params;
        // The rows use the offsets filled by the last zerik_index call above, with its 8 entries,
        // so that call must come first.
        const uint64_t *offsets;
        size_t count;
        uint64_t first;
        void *out;
        int status;
    } const range_cases[] = {
        {data, &params, nullptr, 8, 0, out, ZERIK_E_BAD_ARGUMENT},
        {data, &params, offsets, 0, 0, out, ZERIK_E_BAD_ARGUMENT},
        {data, &params, offsets, 8, 0, nullptr, ZERIK_E_BAD_ARGUMENT},
        {nullptr, &params, offsets, 8, 0, out, ZERIK_E_BAD_ARGUMENT},
        {data, nullptr, offsets, 8, 0, out, ZERIK_E_BAD_ARGUMENT},
        {data, &bad, offsets, 8, 0, out, ZERIK_E_BAD_PARAMS},
        {data, &params, offsets, 8, 8 * 128, out, ZERIK_E_BAD_ARGUMENT}, // past the index
    };
    for (const auto &c : range_cases) {
        EXPECT_EQ(zerik_decode_range(c.data, size, c.params, c.offsets, c.count, c.first, c.out,
                                     sizeof out, &report),
                  c.status);
        EXPECT_EQ(report.samples, 0u);
    }
    // An offset beyond the data is no place to start.
    uint64_t wild[2] = {0, 8 * uint64_t{size} + 1};
    EXPECT_EQ(zerik_decode_range(data, size, &params, wild, 2, 128, out, sizeof out, &report),
              ZERIK_E_BAD_ARGUMENT);
}

} // namespace
