#include "support/block_encoder.h"
#include "support/console_capture.h"
#include "support/test_files.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zerik_test;

namespace
{

coding_config config_of(uint32_t J, uint32_t r)
{
    return coding_config{J, 16, r, r, 0};
}

struct decoder_run {
    int32_t count;
    std::vector<uint16_t> residuals;
    std::vector<uint16_t> references;
    transcript console;
};

decoder_run run_decoder(const std::vector<uint8_t> &packet, const coding_config &config,
                        uint32_t snu = SAMPLE_CAPACITY, bool merged = false)
{
    decoder_run run{};
    run.residuals.assign(snu, 0);
    run.references.assign(SAMPLE_CAPACITY / config.ref_interval + 1, 0);
    run.console = capture_console(
        [&] {
            run.count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()), snu,
                                      run.residuals.data(), run.references.data(), &config);
        },
        merged);
    return run;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The BLOCK-IDs of the blocks whose option line says they carry a reference.
std::vector<uint32_t> reference_block_ids(const std::string &narration)
{
    std::vector<uint32_t> ids;
    uint32_t current = 0;
    for (const auto &line : lines_of(narration)) {
        const auto at = line.find("BLOCK-ID(): ");
        if (at != std::string::npos)
            current = static_cast<uint32_t>(std::stoul(line.substr(at + 12)));
        if (line.find("with ref sample") != std::string::npos)
            ids.push_back(current);
    }
    return ids;
}

std::vector<uint16_t> residuals_for(uint32_t J, uint32_t k, std::mt19937 &random)
{
    std::vector<uint16_t> values(J);
    for (auto &v : values)
        v = static_cast<uint16_t>(((random() % 6) << k) | (random() & ((1u << k) - 1)));
    return values;
}

coded_block split_block(uint32_t J, uint32_t k, std::mt19937 &random, uint16_t reference = 0)
{
    return coded_block{option_kind::split, k, 1, false, reference, residuals_for(J, k, random)};
}

TEST(EntropyDecoder, WorkedPacket)
{
    const auto run = run_decoder(WORKED_PACKET, config_of(8, 32));
    EXPECT_EQ(run.count, 16);
    EXPECT_EQ(run.references[0], 256);
    EXPECT_EQ(std::vector<uint16_t>(run.residuals.begin(), run.residuals.begin() + 16),
              WORKED_RESIDUALS);
    EXPECT_EQ(run.console.out, golden("worked_packet.decoder.stdout"));
    EXPECT_EQ(run.console.err, ""); // the fill ends in a codeword read, which is silent
}

TEST(EntropyDecoder, NoRoomReadsNothing)
{
    const coding_config config = config_of(8, 32);
    transcript console;
    int32_t count = -2;
    // A null packet proves that nothing is read.
    console =
        capture_console([&] { count = Zerik_decoder(nullptr, 6, 0, nullptr, nullptr, &config); });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(console.out, "Input File Size: 6\n\n\n\n\tPacket Decompressed: decoded 0 samples\n");
    EXPECT_EQ(console.err, "");
}

TEST(EntropyDecoder, EmptyPacketEndsAtTheFirstIdentifier)
{
    const auto run = run_decoder({}, config_of(8, 32), SAMPLE_CAPACITY, /*merged=*/true);
    EXPECT_EQ(run.count, 0);
    // Standard output is flushed before the "feob" line reaches standard error.
    EXPECT_EQ(run.console.out, "Input File Size: 0\n\n\n"
                               "[byte:0|sz:0][REL:0|SNU:32768] BLOCK-ID(): 1  "
                               "feob=1, to_read=4, read_value=0\n"
                               "\n\tPacket Decompressed: decoded 0 samples\n");
}

TEST(EntropyDecoder, EveryOptionLine)
{
    // One block of each option, the first ones with a reference sample (r = 1).
    std::mt19937 random(7);
    std::vector<coded_block> blocks;
    for (uint32_t k = 0; k <= 13; ++k)
        blocks.push_back(split_block(8, k, random, 100));
    blocks.push_back({option_kind::no_compression, 0, 1, false, 7, residuals_for(8, 0, random)});
    blocks.push_back({option_kind::second_extension, 0, 1, false, 9, {0, 1, 1, 0, 2, 2, 0, 0}});
    blocks.push_back({option_kind::zero_run, 0, 1, false, 5, {}});
    // The option lines in order, as their formats write them.
    const auto expected_lines = [](bool with_reference) {
        std::vector<std::string> lines{with_reference ? "  KS00[_R__] K-Split FS with ref sample"
                                                      : "  KS00[_ __] K-split FS NO ref sample"};
        for (uint32_t k = 1; k <= 13; ++k) {
            char line[64];
            std::snprintf(line, sizeof line,
                          with_reference ? "  KS%02u[_R__] K-split with ref sample"
                                         : "  KS%02u[_ __] K-split NO  ref sample",
                          k);
            lines.push_back(line);
        }
        lines.push_back(with_reference ? "  NO  [_R__] No compression with ref sample"
                                       : "  NO  [_ __] No compression NO ref sample");
        lines.push_back(with_reference ? "  SE  [_R_ ] SND EXT with ref sample"
                                       : "  SE  [_ _ ] SND EXT  NO ref sample");
        lines.push_back(with_reference ? "  ZB  [_R_ ] ZB(1) with ref sample"
                                       : "  ZB  [_ _ ] ZB(1) NO ref sample");
        return lines;
    };
    const auto option_lines = [](const std::string &narration) {
        std::vector<std::string> lines;
        for (const auto &line : lines_of(narration))
            if (line.rfind("  ", 0) == 0)
                lines.push_back(line);
        return lines;
    };

    // With r = 1 every block carries a reference sample; with r = 1000 only
    // the first, which an extra block in front takes.
    decoded_stream with_reference;
    const auto run = run_decoder(encode_blocks(blocks, 8, 1, &with_reference), config_of(8, 1));
    EXPECT_EQ(option_lines(run.console.out), expected_lines(true));

    std::vector<coded_block> without = blocks;
    without.insert(without.begin(), split_block(8, 3, random, 100));
    decoded_stream plain;
    const auto run2 = run_decoder(encode_blocks(without, 8, 1000, &plain), config_of(8, 1000));
    auto lines2 = option_lines(run2.console.out);
    ASSERT_FALSE(lines2.empty());
    EXPECT_EQ(lines2.front(), "  KS03[_R__] K-split with ref sample");
    lines2.erase(lines2.begin());
    EXPECT_EQ(lines2, expected_lines(false));
    EXPECT_EQ(run2.count, 8 * 18);
}

TEST(EntropyDecoder, OptionLineComesBeforeTheReferenceIsRead)
{
    // Each packet ends inside the first block's reference sample, so the
    // reference read prints a "feob" line: in a merged log it follows the
    // option's line. A zero block's line follows its run, which the end of
    // the data leaves empty, so it prints none.
    const std::string start = "Input File Size: 1\n\n\n"
                              "[byte:0|sz:1][REL:0|SNU:32768] BLOCK-ID(): 1  ";
    const struct {
        const char *name;
        uint8_t byte;
        const char *then;
    } cases[] = {
        {"second extension", 0x08,
         "OPTION-ID(): 0\n  SE  [_R_ ] SND EXT with ref sample\n"
         "feob=1, to_read=13, read_value=0\n"},
        {"fundamental sequence", 0x10,
         "OPTION-ID(): 1\n  KS00[_R__] K-Split FS with ref sample\n"
         "feob=1, to_read=12, read_value=0\n"},
        {"sample splitting", 0x20,
         "OPTION-ID(): 2\n  KS01[_R__] K-split with ref sample\n"
         "feob=1, to_read=12, read_value=0\n"},
        {"no compression", 0xF0,
         "OPTION-ID(): 15\n  NO  [_R__] No compression with ref sample\n"
         "feob=1, to_read=12, read_value=0\n"},
        {"zero block", 0x00,
         "OPTION-ID(): 0\nfeob=1, to_read=13, read_value=0\n"
         "\n\tPacket Decompressed: decoded 0 samples\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_decoder({c.byte}, config_of(8, 32), SAMPLE_CAPACITY, /*merged=*/true);
        const std::string expected = start + c.then;
        EXPECT_EQ(run.console.out.substr(0, expected.size()), expected);
    }
}

TEST(EntropyDecoder, ReferenceSampleEveryIntervalAndAfterRunsThatStopOnIt)
{
    std::mt19937 random(1);
    // r = 32, all split blocks: blocks 1, 33 and 65 carry a reference.
    std::vector<coded_block> blocks;
    for (int i = 0; i < 70; ++i)
        blocks.push_back(split_block(8, 2, random, static_cast<uint16_t>(1000 + i)));
    decoded_stream expected;
    auto packet = encode_blocks(blocks, 8, 32, &expected);
    auto run = run_decoder(packet, config_of(8, 32));
    EXPECT_EQ(reference_block_ids(run.console.out), (std::vector<uint32_t>{1, 33, 65}));
    EXPECT_EQ(std::vector<uint16_t>(run.references.begin(), run.references.begin() + 3),
              (std::vector<uint16_t>{1000, 1032, 1064}));

    // A zero run that stops on block 32 makes block 33 a reference block; one
    // that passes over it does not.
    for (uint32_t run_length : {2u, 3u}) {
        std::vector<coded_block> around(30, split_block(8, 1, random));
        around.push_back({option_kind::zero_run, 0, run_length, false, 0, {}});
        around.push_back(split_block(8, 1, random, 4242));
        decoded_stream e;
        const auto p = encode_blocks(around, 8, 32, &e);
        const auto r = run_decoder(p, config_of(8, 32));
        const auto ids = reference_block_ids(r.console.out);
        if (run_length == 2)
            EXPECT_EQ(ids, (std::vector<uint32_t>{1, 33}));
        else
            EXPECT_EQ(ids, (std::vector<uint32_t>{1}));
        EXPECT_EQ(r.residuals, [&] {
            e.residuals.resize(SAMPLE_CAPACITY);
            return e.residuals;
        }());
    }
}

TEST(EntropyDecoder, ZeroRunWithReferenceCountsItsBlocks)
{
    std::mt19937 random(2);
    const std::vector<coded_block> blocks{{option_kind::zero_run, 0, 3, false, 777, {}},
                                          split_block(8, 1, random)};
    decoded_stream expected;
    const auto packet = encode_blocks(blocks, 8, 32, &expected);
    const auto run = run_decoder(packet, config_of(8, 32));
    const auto lines = lines_of(run.console.out);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[3], "[byte:0|sz:" + std::to_string(packet.size()) +
                            "][REL:0|SNU:32768] BLOCK-ID(): 1  OPTION-ID(): 0");
    EXPECT_EQ(lines[4], "  ZB  [_R_ ] ZB(3) with ref sample");
    EXPECT_NE(lines[5].find("[REL:24|SNU:32768] BLOCK-ID(): 4  OPTION-ID(): 2"), std::string::npos);
    EXPECT_EQ(lines[6], "  KS01[_ __] K-split NO  ref sample");
    EXPECT_EQ(run.references[0], 777);
    EXPECT_EQ(run.count, 32);
}

TEST(EntropyDecoder, StopsAtTheSampleLimit)
{
    std::mt19937 random(3);
    std::vector<coded_block> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(split_block(8, 3, random));
    decoded_stream expected;
    const auto packet = encode_blocks(blocks, 8, 32, &expected);
    const auto run = run_decoder(packet, config_of(8, 32), 16);
    EXPECT_EQ(run.count, 16);
    EXPECT_EQ(run.residuals,
              std::vector<uint16_t>(expected.residuals.begin(), expected.residuals.begin() + 16));
    // Bits remain, but no third block is begun.
    EXPECT_EQ(run.console.out.find("BLOCK-ID(): 3"), std::string::npos);
    EXPECT_NE(run.console.out.find("decoded 16 samples"), std::string::npos);
}

TEST(EntropyDecoder, LimitInsideTheThirdBlock)
{
    // J = 8 and room for 20: the third block has four positions left. As no
    // compression it codes four values, as a split block all eight; either
    // way the count ends at 20 and nothing is stored beyond it.
    std::mt19937 random(4);
    for (auto kind : {option_kind::no_compression, option_kind::split}) {
        std::vector<coded_block> blocks{split_block(8, 2, random), split_block(8, 2, random),
                                        split_block(8, 2, random)};
        blocks[2].kind = kind;
        decoded_stream expected;
        const auto packet = encode_blocks(blocks, 8, 32, &expected);
        const auto run = run_decoder(packet, config_of(8, 32), 20);
        EXPECT_EQ(run.count, 20);
        EXPECT_EQ(run.residuals, std::vector<uint16_t>(expected.residuals.begin(),
                                                       expected.residuals.begin() + 20));
        EXPECT_NE(run.console.out.find("[REL:16|SNU:20] BLOCK-ID(): 3  "), std::string::npos);
    }
}

TEST(EntropyDecoder, ZeroRunIsCutAtTheSampleLimit)
{
    // After one block, a run of five blocks meets a limit of 20: it is cut
    // to the one and a half blocks left, which count as two.
    std::mt19937 random(5);
    const std::vector<coded_block> blocks{split_block(8, 2, random),
                                          {option_kind::zero_run, 0, 5, false, 0, {}}};
    decoded_stream expected;
    const auto run = run_decoder(encode_blocks(blocks, 8, 32, &expected), config_of(8, 32), 20);
    EXPECT_EQ(run.count, 20);
    EXPECT_NE(run.console.out.find("OPTION-ID(): 0\n  ZB  [_ _ ] ZB(2) NO ref sample\n\n\tPacket "
                                   "Decompressed: decoded 20 samples\n"),
              std::string::npos);
}

TEST(EntropyDecoder, BlockLinesCountAcrossEveryDigitBoundary)
{
    // Some 1400 blocks, zero runs among them, so that every number of the
    // block line passes 10, 100, 1000 and 10000 by small steps and by jumps;
    // each line must read as the format writes it.
    std::mt19937 random(8);
    std::vector<coded_block> blocks;
    for (int i = 0; i < 1400; ++i) {
        if (i % 9 == 4)
            blocks.push_back(
                {option_kind::zero_run, 0, 1 + static_cast<uint32_t>(random() % 7), false, 0, {}});
        else
            blocks.push_back(split_block(8, static_cast<uint32_t>(random() % 3), random));
    }
    decoded_stream expected;
    const auto packet = encode_blocks(blocks, 8, 64, &expected);
    const auto run = run_decoder(packet, config_of(8, 64));

    std::string want;
    uint64_t byte_mark = 0;
    uint32_t block_id = 1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "[byte:%d|sz:%d][REL:%u|SNU:%u] BLOCK-ID(): %u  ",
                      static_cast<int>(byte_mark), static_cast<int>(packet.size()),
                      (block_id - 1) * 8, SAMPLE_CAPACITY, block_id);
        want += line;
        byte_mark = (expected.block_end_bits[i] + 7) / 8;
        block_id += blocks[i].kind == option_kind::zero_run ? blocks[i].run : 1;
    }
    std::string got;
    for (const auto &line : lines_of(run.console.out))
        if (line.rfind("[byte:", 0) == 0)
            got += line.substr(0, line.find("OPTION-ID"));
    ASSERT_GT(block_id, 1000u);
    // The fill at the end may begin one more block line.
    EXPECT_EQ(got.substr(0, want.size()), want);
}

TEST(EntropyDecoder, RefusesConfigurationsItCannotDecode)
{
    const coding_config bad[] = {
        {0, 16, 32, 32, 0}, {65, 16, 32, 32, 0}, {8, 16, 0, 32, 0},
        {8, 0, 32, 32, 0},  {8, 17, 32, 32, 0},  {8, 16, 32, 0, 0},
    };
    for (const auto &config : bad) {
        int32_t count = 0;
        uint16_t residuals[8] = {};
        uint16_t references[2] = {};
        const auto console = capture_console([&] {
            count = Zerik_decoder(WORKED_PACKET.data(), 6, 8, residuals, references, &config);
        });
        EXPECT_EQ(count, -1);
        EXPECT_EQ(console.out, "");
        EXPECT_NE(console.err.find("coding configuration cannot be decoded"), std::string::npos)
            << console.err;
    }
}

// Packets of every option for each block size and reference interval, with
// zero runs of every codeword, decode to the residuals and references coded.
TEST(EntropyDecoder, RoundTripOverEveryOption)
{
    for (uint32_t J : {8u, 16u, 32u, 64u}) {
        for (uint32_t r : {32u, 64u, 128u}) {
            SCOPED_TRACE(testing::Message() << "J " << J << " r " << r);
            std::mt19937 random(J * 1000 + r);
            std::vector<coded_block> blocks;
            uint32_t blocks_coded = 0;
            const uint32_t total_blocks = std::min(2 * r + 9, SAMPLE_CAPACITY / J);
            while (blocks_coded < total_blocks) {
                const uint32_t in_interval = blocks_coded % r;
                const uint32_t left_in_interval =
                    std::min(r - in_interval, total_blocks - blocks_coded);
                coded_block block{};
                switch (random() % 5) {
                case 0: // a zero run within the interval, by every kind of codeword
                    block.kind = option_kind::zero_run;
                    if (random() % 3 == 0 && left_in_interval == r - in_interval) {
                        block.run = left_in_interval;
                        block.remainder_of_segment = true;
                    } else {
                        block.run =
                            1 + static_cast<uint32_t>(random() % std::min(left_in_interval, 8u));
                    }
                    break;
                case 1: {
                    block.kind = option_kind::second_extension;
                    block.residuals.resize(J);
                    for (auto &v : block.residuals)
                        v = static_cast<uint16_t>(random() % 4);
                    if (in_interval == 0)
                        block.residuals[0] = 0;
                    break;
                }
                case 2:
                    block.kind = option_kind::no_compression;
                    block.residuals.resize(J);
                    for (auto &v : block.residuals)
                        v = static_cast<uint16_t>(random());
                    break;
                default:
                    block = split_block(J, static_cast<uint32_t>(random() % 14), random);
                    break;
                }
                block.reference = static_cast<uint16_t>(random());
                blocks_coded += block.kind == option_kind::zero_run ? block.run : 1;
                blocks.push_back(block);
            }
            decoded_stream expected;
            const auto packet = encode_blocks(blocks, J, r, &expected);
            const auto run = run_decoder(packet, config_of(J, r));
            ASSERT_EQ(run.count, static_cast<int32_t>(expected.residuals.size()));
            EXPECT_TRUE(std::equal(expected.residuals.begin(), expected.residuals.end(),
                                   run.residuals.begin()));
            EXPECT_TRUE(std::equal(expected.references.begin(), expected.references.end(),
                                   run.references.begin()));
        }
    }
}

} // namespace

TEST(EntropyDecoder, EndOfDataAtTheExtensionBitIsTheEnd)
{
    // A fundamental-sequence block with its reference (4 + 16 + 8 bits of
    // codewords), then the next block's identifier 0 in the last four bits:
    // its extension bit lies past the end. That is the end of the packet,
    // said once; read on, it would read the reference too and say so again.
    bit_writer writer;
    writer.put(1, 4).put(0xABCD, 16).put_fs(1);
    for (int i = 0; i < 6; ++i)
        writer.put_fs(0);
    writer.put(0, 4);
    ASSERT_EQ(writer.bit_count(), 32u);
    const decoder_run run = run_decoder(writer.bytes(), config_of(8, 1));
    EXPECT_EQ(run.count, 8);
    EXPECT_EQ(run.console.err, "feob=1, to_read=1, read_value=0\n");
    EXPECT_EQ(run.references[0], 0xABCD);
}
