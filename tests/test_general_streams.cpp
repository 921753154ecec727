// Streams written field by field from the format, for what libaec's encoder
// does not show: each width of the option identifiers and the restricted
// set's, the largest k of each, padded reference intervals; and the
// diagnosis of cut and overlong streams at every n.
#include "support/aec_coder.h"
#include "support/bit_writer.h"
#include "support/stream_pieces.h"
#include "zerik_core.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>
#include <libaec.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using zerik_test::bit_writer;

namespace
{

constexpr uint32_t J = 8;

zerik_params params_of(uint32_t n, uint32_t flags, uint32_t r = 64)
{
    zerik_params params{};
    params.block_size = J;
    params.ref_interval = r;
    params.segment_size = 64;
    params.resolution = n;
    params.flags = flags;
    return params;
}

// The samples of a stream without the predictor (the samples are the coded
// values), as unsigned words.
std::vector<uint32_t> decode_words(const std::vector<uint8_t> &coded, const zerik_params &params,
                                   size_t count, zerik_report &report)
{
    const size_t bytes = zerik_sample_bytes(&params);
    std::vector<uint8_t> out(count * bytes);
    EXPECT_EQ(
        zerik_decode_bytes(coded.data(), coded.size(), &params, out.data(), out.size(), &report),
        ZERIK_OK);
    std::vector<uint32_t> words(count);
    for (size_t i = 0; i < count; ++i)
        for (size_t b = 0; b < bytes; ++b)
            words[i] |= uint32_t{out[i * bytes + b]} << (8 * b);
    return words;
}

TEST(GeneralStreams, EveryIdentifierWidthAndItsOptions)
{
    // For each width: a no-compression block (identifier all ones), a split
    // block with the largest k (identifier all ones less one), a zero block
    // and a second-extension block (identifier 0, extension bit 0 or 1).
    struct {
        uint32_t n, flags, width;
    } const cases[] = {
        {1, ZERIK_RESTRICTED, 1},
        {2, ZERIK_RESTRICTED, 1},
        {3, ZERIK_RESTRICTED, 2},
        {4, ZERIK_RESTRICTED, 2},
        {1, 0, 3},
        {4, 0, 3},
        {8, 0, 3},
        {9, 0, 4},
        {16, 0, 4},
        {17, 0, 5},
        {24, 0, 5},
        {32, 0, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " flags " << c.flags);
        const uint32_t no_compression = (1u << c.width) - 1;
        const uint64_t top = (uint64_t{1} << c.n) - 1;
        std::vector<uint32_t> expected;
        std::vector<zerik_block> map; // the block map, as zerik_blocks must give it
        bit_writer writer;
        map.push_back({writer.bit_count(), ZERIK_OPTION_NO_COMPRESSION, 0, J, 0});
        writer.put(no_compression, c.width);
        for (uint32_t i = 0; i < J; ++i) {
            const auto value = static_cast<uint32_t>((top - i * 3) & top);
            writer.put(value, c.n);
            expected.push_back(value);
        }
        // The restricted set of 1-bit identifiers has no splitting.
        if (no_compression >= 2) {
            const uint32_t k = no_compression - 2;
            map.push_back({writer.bit_count(), ZERIK_OPTION_SPLIT(k), k, J, 0});
            writer.put(k + 1, c.width);
            std::vector<uint32_t> values;
            for (uint32_t i = 0; i < J; ++i)
                values.push_back(static_cast<uint32_t>(((uint64_t{i % 3} << k) | (i * 5)) & top));
            for (const uint32_t v : values)
                writer.put_fs(static_cast<uint32_t>(v >> k));
            for (const uint32_t v : values)
                writer.put(v, k);
            expected.insert(expected.end(), values.begin(), values.end());
        }
        map.push_back({writer.bit_count(), ZERIK_OPTION_ZERO_BLOCK, 0, J, 0});
        writer.put(0, c.width).put(0, 1).put_fs(0); // one zero block
        expected.insert(expected.end(), J, 0);
        map.push_back({writer.bit_count(), ZERIK_OPTION_SECOND_EXTENSION, 0, J, 0});
        writer.put(0, c.width).put(1, 1); // the second extension: pairs (1, 0), (0, 1) ...
        for (uint32_t p = 0; p < J / 2; ++p) {
            const uint32_t d0 = p % 2, d1 = 1 - p % 2;
            writer.put_fs((d0 + d1) * (d0 + d1 + 1) / 2 + d1);
            expected.push_back(d0);
            expected.push_back(d1);
        }
        const zerik_params params = params_of(c.n, c.flags);
        zerik_report report{};
        EXPECT_EQ(decode_words(writer.bytes(), params, expected.size(), report), expected);
        EXPECT_EQ(report.end, ZERIK_END_CLEAN);
        EXPECT_EQ(report.bits_used, writer.bit_count());
        EXPECT_EQ(report.option_blocks[ZERIK_OPTION_NO_COMPRESSION], 1u);
        EXPECT_EQ(report.option_blocks[ZERIK_OPTION_ZERO_BLOCK], 1u);
        EXPECT_EQ(report.option_blocks[ZERIK_OPTION_SECOND_EXTENSION], 1u);
        if (no_compression >= 2) {
            EXPECT_EQ(report.option_blocks[ZERIK_OPTION_SPLIT(no_compression - 2)], 1u);
        }

        // The block map of the same stream; the count is of every block,
        // whatever the room.
        std::vector<zerik_block> blocks(map.size() + 1);
        size_t count = 0;
        ASSERT_EQ(zerik_blocks(writer.bytes().data(), writer.bytes().size(), &params,
                               expected.size(), blocks.data(), 2, &count, &report),
                  ZERIK_OK);
        EXPECT_EQ(count, map.size());
        ASSERT_EQ(zerik_blocks(writer.bytes().data(), writer.bytes().size(), &params,
                               expected.size(), blocks.data(), blocks.size(), &count, &report),
                  ZERIK_OK);
        ASSERT_EQ(count, map.size());
        for (size_t b = 0; b < map.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "block " << b);
            EXPECT_EQ(blocks[b].bit_offset, map[b].bit_offset);
            EXPECT_EQ(blocks[b].option, map[b].option);
            EXPECT_EQ(blocks[b].k, map[b].k);
            EXPECT_EQ(blocks[b].samples, map[b].samples);
            EXPECT_EQ(blocks[b].reference, map[b].reference);
        }
        EXPECT_EQ(report.samples, expected.size());
    }
}

TEST(GeneralStreams, PaddedIntervalsBeginOnAByte)
{
    // (Values whose intervals end off a byte, with and without references.)
    const auto value_at = [](uint32_t i, uint32_t block, uint32_t interval) {
        return (i * i + block + 3 * interval) % 5;
    };
    // Twelve intervals of two fundamental-sequence blocks (12-bit samples,
    // 4-bit identifiers), with and without the predictor, long enough for
    // both readers: each interval's first identifier on a byte, the bits
    // before it fill.
    constexpr uint32_t INTERVALS = 12;
    for (const bool preprocessed : {false, true}) {
        SCOPED_TRACE(preprocessed ? "with the predictor" : "samples as coded");
        bit_writer writer;
        uint64_t end_of_blocks = 0;
        for (uint32_t interval = 0; interval < INTERVALS; ++interval) {
            for (uint32_t block = 0; block < 2; ++block) {
                writer.put(1, 4); // k = 0
                const bool reference = preprocessed && block == 0;
                if (reference)
                    writer.put(100 + interval, 12);
                for (uint32_t i = reference ? 1 : 0; i < J; ++i)
                    writer.put_fs(value_at(i, block, interval));
            }
            end_of_blocks = writer.bit_count();
            if (end_of_blocks % 8 == 0)
                continue;
            writer.put(0x7F, static_cast<uint32_t>(8 - writer.bit_count() % 8)); // not zeros
        }
        const uint32_t flags = ZERIK_PAD_RSI | (preprocessed ? ZERIK_PREPROCESS : 0);
        zerik_report report{};
        const auto padded =
            decode_words(writer.bytes(), params_of(12, flags, 2), 2 * INTERVALS * J, report);
        EXPECT_EQ(report.end, ZERIK_END_CLEAN);
        EXPECT_EQ(report.samples, 2 * INTERVALS * J);
        EXPECT_EQ(report.blocks, 2 * INTERVALS);
        EXPECT_EQ(report.bits_used, end_of_blocks); // the last fill is left over
        if (!preprocessed) {
            for (uint32_t interval = 0; interval < INTERVALS; ++interval)
                for (uint32_t block = 0; block < 2; ++block)
                    for (uint32_t i = 0; i < J; ++i)
                        EXPECT_EQ(padded[(2 * interval + block) * J + i],
                                  value_at(i, block, interval));
        } else {
            for (uint32_t interval = 0; interval < INTERVALS; ++interval)
                EXPECT_EQ(padded[2 * interval * J], 100u + interval);
        }
        // The block map: each interval's first block begins on a byte.
        std::vector<zerik_block> blocks(2 * INTERVALS);
        size_t count = 0;
        const zerik_params params = params_of(12, flags, 2);
        ASSERT_EQ(zerik_blocks(writer.bytes().data(), writer.bytes().size(), &params,
                               2 * INTERVALS * J, blocks.data(), blocks.size(), &count, &report),
                  ZERIK_OK);
        ASSERT_EQ(count, 2 * INTERVALS);
        for (uint32_t interval = 1; interval < INTERVALS; ++interval) {
            EXPECT_EQ(blocks[2 * interval].bit_offset % 8, 0u) << "interval " << interval;
            EXPECT_EQ(blocks[2 * interval].reference, preprocessed ? 1u : 0u);
            EXPECT_EQ(blocks[2 * interval + 1].reference, 0u);
        }
        // The interval index: where each interval's first block begins, and
        // the byte after the last.
        zerik::stream_format format = zerik::narrated_format({J, 12, 2, 2, 0});
        format.flags = flags;
        std::vector<uint64_t> offsets(INTERVALS + 2);
        zerik::interval_events intervals{offsets.data(), offsets.size()};
        std::vector<uint16_t> words(2 * INTERVALS * J), references(INTERVALS + 1);
        (void)zerik::walk_blocks(writer.bytes().data(), writer.bytes().size(), words.size(),
                                 words.data(), references.data(), references.size(), format,
                                 nullptr, report, {}, intervals);
        ASSERT_EQ(intervals.count, INTERVALS + 1);
        for (uint32_t interval = 0; interval < INTERVALS; ++interval)
            EXPECT_EQ(offsets[interval], blocks[2 * interval].bit_offset);
        EXPECT_EQ(offsets[INTERVALS], 8 * writer.bytes().size());
        // The public index finds them, and the stream decoder, from one
        // byte at a time, starts each interval on its byte.
        std::vector<uint64_t> indexed(INTERVALS + 2);
        size_t indexed_count = 0;
        ASSERT_EQ(zerik_index(writer.bytes().data(), writer.bytes().size(), &params, indexed.data(),
                              indexed.size(), &indexed_count, nullptr),
                  ZERIK_OK);
        indexed.resize(indexed_count);
        offsets.resize(INTERVALS + 1);
        EXPECT_EQ(indexed, offsets);
        std::vector<uint8_t> whole(2 * (2 * INTERVALS * J + 64));
        zerik_report whole_report{};
        ASSERT_EQ(zerik_decode_bytes(writer.bytes().data(), writer.bytes().size(), &params,
                                     whole.data(), whole.size(), &whole_report),
                  ZERIK_OK);
        whole.resize(2 * whole_report.samples);
        // (Told apart from the last piece, the end finds the last interval
        // decoded, and the stream where its blocks ended, before the fill.)
        for (const bool last_apart : {false, true})
            for (const size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
                zerik_report streamed{};
                EXPECT_EQ(zerik_test::decode_in_pieces(writer.bytes(), params, piece, piece, 7,
                                                       streamed, last_apart),
                          whole);
                zerik_test::expect_same_report(streamed, whole_report);
            }

        // Read without the flag, the fill is taken for blocks.
        zerik_report unpadded{};
        const auto misread = decode_words(writer.bytes(), params_of(12, flags & ~ZERIK_PAD_RSI, 2),
                                          2 * INTERVALS * J, unpadded);
        EXPECT_NE(misread, padded);
    }
}

// A libaec stream of `count` n-bit samples (a random walk, unsigned, with
// the predictor), and the samples.
std::vector<uint8_t> aec_stream_of(uint32_t n, size_t count, std::vector<uint8_t> &raw)
{
    const size_t width = n <= 8 ? 1 : n <= 16 ? 2 : 4;
    raw.assign(count * width, 0);
    std::mt19937_64 random(n);
    const int64_t top = (int64_t{1} << n) - 1;
    int64_t level = top / 2;
    const int64_t step = std::max<int64_t>(1, top / 64);
    for (size_t i = 0; i < count; ++i) {
        level = std::clamp<int64_t>(
            level + static_cast<int64_t>(random() % static_cast<uint64_t>(2 * step + 1)) - step, 0,
            top);
        for (size_t b = 0; b < width; ++b)
            raw[i * width + b] = static_cast<uint8_t>(static_cast<uint64_t>(level) >> (8 * b));
    }
    std::vector<uint8_t> coded;
    EXPECT_EQ(zerik_test::aec_code(raw, n, J, 16, AEC_DATA_PREPROCESS, coded), AEC_OK);
    return coded;
}

TEST(GeneralStreams, DiagnosisAtEveryResolution)
{
    constexpr size_t COUNT = 40 * J;
    for (uint32_t n = 1; n <= 32; ++n) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        std::vector<uint8_t> raw;
        const std::vector<uint8_t> coded = aec_stream_of(n, COUNT, raw);
        const zerik_params params = params_of(n, ZERIK_PREPROCESS, 16);
        const size_t width = zerik_sample_bytes(&params);
        std::vector<uint8_t> out(raw.size() + width, 0xA5);
        zerik_report report{};

        // Longer than the room: the room's samples, the end "capacity".
        ASSERT_EQ(zerik_decode_bytes(coded.data(), coded.size(), &params, out.data(),
                                     COUNT / 2 * width + width - 1, &report),
                  ZERIK_OK);
        EXPECT_EQ(report.end, ZERIK_END_CAPACITY);
        EXPECT_EQ(report.samples, COUNT / 2);
        EXPECT_EQ(report.complete_samples, COUNT / 2);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(COUNT / 2 * width),
                               raw.begin()));
        EXPECT_EQ(out[COUNT / 2 * width], 0xA5) << "nothing written after the samples";

        // Cut short: the samples of the whole blocks right; where the cut
        // falls inside a block, truncated, the cut block's samples after them.
        bool truncated = false;
        for (size_t size = coded.size() / 2; size < coded.size() / 2 + 16; ++size) {
            const std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<long>(size));
            ASSERT_EQ(zerik_decode_bytes(cut.data(), cut.size(), &params, out.data(), raw.size(),
                                         &report),
                      ZERIK_OK);
            if (report.end == ZERIK_END_TRUNCATED) {
                truncated = true;
                EXPECT_LT(report.complete_samples, report.samples);
            } else {
                EXPECT_EQ(report.end, ZERIK_END_CLEAN);
                EXPECT_EQ(report.complete_samples, report.samples);
            }
            EXPECT_EQ(report.complete_samples % J, 0u);
            EXPECT_TRUE(std::equal(out.begin(),
                                   out.begin() + static_cast<long>(report.complete_samples * width),
                                   raw.begin()));
        }
        EXPECT_TRUE(truncated);

        // The block map adds up to the report, in stream order.
        std::vector<zerik_block> blocks(COUNT);
        size_t count = 0;
        ASSERT_EQ(zerik_blocks(coded.data(), coded.size(), &params, COUNT, blocks.data(),
                               blocks.size(), &count, &report),
                  ZERIK_OK);
        ASSERT_LE(count, blocks.size());
        size_t samples = 0, references = 0;
        for (size_t b = 0; b < count; ++b) {
            samples += blocks[b].samples;
            references += blocks[b].reference;
            if (b > 0) {
                EXPECT_GT(blocks[b].bit_offset, blocks[b - 1].bit_offset);
            }
        }
        EXPECT_EQ(samples, report.samples);
        EXPECT_EQ(references, report.references);
        EXPECT_EQ(report.samples, COUNT);

        // An empty stream with no room ends clean; with room, too.
        for (const size_t room : {size_t{0}, raw.size()}) {
            ASSERT_EQ(zerik_decode_bytes(coded.data(), 0, &params, out.data(), room, &report),
                      ZERIK_OK);
            EXPECT_EQ(report.end, ZERIK_END_CLEAN) << "room " << room;
            EXPECT_EQ(report.samples, 0u);
        }
    }
}

} // namespace
