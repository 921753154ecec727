/*
 * Writes small bit streams by hand, runs one block decoder at a time over them, and checks the
 * residuals, the sample count and the reader's final bit position. The position matters as much as
 * the values, since the next block starts wherever this one stopped reading. Most tests pass a
 * generic lambda to over_both_readers, which calls it twice, so each lambda builds its own buffer
 * and count. Buffers are often filled with 0xEEEE, so that a position the decoder left alone can
 * be told from one it set to 0.
 */
#include "narration.h"
#include "support/bit_writer.h"
#include "support/console_capture.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <vector>

using zerik::bit_cursor;
using zerik_test::bit_writer;

namespace
{

// J is the block size in samples and r the reference interval in blocks; the resolution is fixed
// at 16 bits. A segment of 0 means a segment as long as the interval, so config_of(8, 32) has
// segments of 32 blocks.
coding_config config_of(uint32_t J, uint32_t r, uint32_t segment = 0)
{
    return coding_config{J, 16, r, segment ? segment : r, 0};
}

// Runs `body` over the careful reader on the writer's bytes, and over the
// fast reader on the same bytes followed by the room its loads need; it must
// not stall there.
template <class Body> void over_both_readers(const bit_writer &writer, Body body)
{
    {
        SCOPED_TRACE("careful reader");
        bit_cursor cursor;
        // This reader gets the exact byte count, with no room after it, so a read past the
        // writer's last byte would meet the end of the data.
        zerik::careful_reader bits(writer.bytes().data(), writer.bytes().size(), cursor);
        body(bits);
    }
    {
        SCOPED_TRACE("fast reader");
        std::vector<uint8_t> padded = writer.bytes();
        // The added bytes are zeros and count as part of the size the fast reader is given. A
        // decoder that reads too far may therefore meet no end here; the position checks in the
        // bodies are what catch it.
        padded.resize(padded.size() + zerik::fast_reader::LOAD_BYTES);
        zerik::fast_reader bits(padded.data(), padded.size(), 0);
        body(bits);
        EXPECT_FALSE(bits.stalled());
    }
}

// One zero-block codeword and where its run must end. start and expected_end are sample positions,
// J is in samples, r and segment are in blocks, and snu is the sample limit the run may not pass.
struct zero_run_case {
    uint32_t codeword;
    uint32_t J, r, segment;
    uint32_t start, snu;
    uint32_t expected_end;
    bool cut = false; // a run of given length that passes the limit
};

// Codewords 0 to 3 mean one block more than their value, 4 means the rest of the segment or
// interval, and from 5 on the value is the block count itself. For codeword 4 with J = 16 and
// start 80, the run begins at block 5 of 32, so 27 blocks of 16 samples take it from 80 to 512.
TEST(ZeroBlock, CodewordsGiveRunsAndTheRemainderOfSegment)
{
    const zero_run_case cases[] = {
        {0, 8, 32, 0, 0, SAMPLE_CAPACITY, 8},       // "1": one block
        {1, 8, 32, 0, 0, SAMPLE_CAPACITY, 16},      // "01": two
        {2, 8, 32, 0, 0, SAMPLE_CAPACITY, 24},      // "001": three
        {3, 8, 32, 0, 0, SAMPLE_CAPACITY, 32},      // "0001": four
        {4, 8, 32, 0, 0, SAMPLE_CAPACITY, 256},     // "00001": to the end of the interval
        {5, 8, 32, 0, 0, SAMPLE_CAPACITY, 40},      // "000001": five
        {6, 8, 32, 0, 0, SAMPLE_CAPACITY, 48},      // "0000001": six
        {4, 16, 32, 0, 80, SAMPLE_CAPACITY, 512},   // five blocks before: a run of 27
        {4, 8, 128, 64, 80, SAMPLE_CAPACITY, 512},  // a 64-block segment ends first
        {4, 8, 128, 0, 512, SAMPLE_CAPACITY, 1024}, // at block 64, r = 128 runs on
        {4, 8, 32, 0, 256, SAMPLE_CAPACITY, 512},   // on a boundary: a whole interval
        {5, 8, 32, 0, 16, 40, 40, true},            // cut at the limit
        {4, 8, 32, 0, 16, 20, 20},                  // "to the end", ending at the limit
        {1000000, 64, 32, 0, 0, SAMPLE_CAPACITY, SAMPLE_CAPACITY, true}, // no overflow
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "codeword " << c.codeword << " J " << c.J << " r " << c.r
                                        << " start " << c.start);
        bit_writer writer;
        // The byte after the codeword has ones in it, so the bits that follow are not just more
        // zeros; the decoder must stop right after the codeword's closing one.
        writer.put_fs(c.codeword).put(0xAB, 8);
        over_both_readers(writer, [&](auto &bits) {
            size_t sample_count = c.start;
            const auto config = config_of(c.J, c.r, c.segment);
            // Whatever the buffer held, the run's positions come out 0, and no other.
            std::vector<uint16_t> residuals(SAMPLE_CAPACITY + 1, 0xEEEE);
            // Starts as the opposite of the expected answer, so the decoder has to write the flag
            // in both cases. A "to the end" run stopped by the limit is not reported as cut, while
            // a counted run is: five blocks from 16 would reach 56, past a limit of 40.
            bool cut = !c.cut;
            zerik::decode_zero_block(bits, residuals.data(), sample_count, c.snu, config,
                                     static_cast<uint32_t>(c.start / c.J % c.r), cut);
            EXPECT_EQ(sample_count, c.expected_end);
            EXPECT_EQ(cut, c.cut);
            // The buffer is one longer than SAMPLE_CAPACITY, so even the run that fills the whole
            // capacity has a marker behind it to show a write too far.
            for (size_t i = 0; i < residuals.size(); ++i)
                ASSERT_EQ(residuals[i], i >= c.start && i < c.expected_end ? 0 : 0xEEEE) << i;
            EXPECT_EQ(bits.position(), c.codeword + 1u);
        });
    }
}

// Eight zero bits never reach the closing one. The count must stay at 24, which is block 3 with J
// = 8, and cut must be cleared, because it was the data that ended and not the room.
TEST(ZeroBlock, CodewordCutByTheEndIsAnEmptyRun)
{
    const std::vector<uint8_t> data{0x00};
    bit_cursor cursor;
    zerik::careful_reader bits(data.data(), data.size(), cursor);
    size_t sample_count = 24;
    std::vector<uint16_t> residuals(SAMPLE_CAPACITY);
    bool cut = true;
    zerik::decode_zero_block(bits, residuals.data(), sample_count, SAMPLE_CAPACITY,
                             config_of(8, 32), 3, cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(sample_count, 24u);
}

// A pair (d0, d1) is coded as gamma = beta(beta + 1)/2 + d1 with beta = d0 + d1, and ms is that
// triangular part. So gamma 5 gives beta 2 and ms 3, hence d1 = 2 and d0 = 0. For 65535, beta is
// 361, as 361 * 362 / 2 = 65341 and the next triangular number is 65703.
TEST(SplitPairIndex, InvertsThePairing)
{
    struct {
        uint32_t gamma, beta, ms;
    } const cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1},          {3, 2, 3},
                       {5, 2, 3}, {6, 3, 6}, {65535, 361, 65341}};
    for (const auto &c : cases) {
        uint32_t beta = 99, ms = 99;
        zerik::split_pair_index(c.gamma, &beta, &ms);
        EXPECT_EQ(beta, c.beta) << "gamma " << c.gamma;
        EXPECT_EQ(ms, c.ms) << "gamma " << c.gamma;
    }
    // Codes each pair with values below 60 and takes it apart again; d1 is gamma - ms, and d0 is
    // what remains of beta.
    for (uint32_t d0 = 0; d0 < 60; ++d0) {
        for (uint32_t d1 = 0; d1 < 60; ++d1) {
            const uint32_t gamma = (d0 + d1) * (d0 + d1 + 1) / 2 + d1;
            uint32_t beta = 0, ms = 0;
            zerik::split_pair_index(gamma, &beta, &ms);
            ASSERT_EQ(beta - (gamma - ms), d0);
            ASSERT_EQ(gamma - ms, d1);
        }
    }
}

// The gammas 0, 2, 4 and 9 stand for the pairs (0,0), (0,1), (1,1) and (0,3). The count starts at
// 8, so the pairs must land in the second half of the buffer and leave the first as it was.
TEST(SecondExtension, GammasBecomePairs)
{
    bit_writer writer;
    for (uint32_t gamma : {0u, 2u, 4u, 9u})
        writer.put_fs(gamma);
    over_both_readers(writer, [&](auto &bits) {
        std::vector<uint16_t> residuals(16, 0);
        size_t sample_count = 8;
        zerik::decode_second_extension(bits, residuals.data(), sample_count, 8, config_of(8, 32),
                                       false);
        EXPECT_EQ(sample_count, 16u);
        const std::vector<uint16_t> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 3};
        EXPECT_EQ(residuals, expected);
        EXPECT_EQ(bits.position(), writer.bit_count());
    });
}

// The limit of 3 drops the last value of pair (1,1) and both later pairs, yet their codewords must
// still be consumed, or the next block would start inside this one.
TEST(SecondExtension, ShortBlockReadsEveryPairButStoresOnlyWhatFits)
{
    // Three positions left: the second pair's second value has no room.
    bit_writer writer;
    for (uint32_t gamma : {2u, 4u, 9u, 5u})
        writer.put_fs(gamma);
    over_both_readers(writer, [&](auto &bits) {
        std::vector<uint16_t> residuals(4, 0xEEEE);
        size_t sample_count = 0;
        zerik::decode_second_extension(bits, residuals.data(), sample_count, 3, config_of(8, 32),
                                       false);
        EXPECT_EQ(sample_count, 3u);
        EXPECT_EQ(residuals, (std::vector<uint16_t>{0, 1, 1, 0xEEEE}));
        EXPECT_EQ(bits.position(), writer.bit_count());
    });
}

// Each residual is the codeword shifted up by k with the field in its low bits: 3 and 1 give 3 * 4
// + 1 = 13, and 5 and 1 give 21.
TEST(SplitBlock, CodewordsThenFields)
{
    // k = 2, J = 8, no reference: eight codewords, then eight 2-bit fields.
    const uint32_t high[8] = {3, 0, 1, 2, 0, 5, 0, 1};
    const uint32_t low[8] = {1, 2, 3, 0, 0, 1, 2, 3};
    bit_writer writer;
    for (uint32_t h : high)
        writer.put_fs(h);
    for (uint32_t l : low)
        writer.put(l, 2);
    over_both_readers(writer, [&](auto &bits) {
        std::vector<uint16_t> residuals(8, 0);
        size_t sample_count = 0;
        zerik::decode_split_block(bits, 2, residuals.data(), sample_count, 8, config_of(8, 32),
                                  false);
        EXPECT_EQ(residuals, (std::vector<uint16_t>{13, 2, 7, 8, 0, 21, 2, 7}));
        EXPECT_EQ(sample_count, 8u);
        EXPECT_EQ(bits.position(), writer.bit_count());
    });
}

TEST(SplitBlock, ReferenceBlockCodesPositionsFromOneAndZeroesTheReferencePosition)
{
    // Fundamental sequence (k = 0) with a reference: positions 1 to 7 only.
    bit_writer writer;
    for (uint32_t h = 1; h < 8; ++h)
        writer.put_fs(h);
    over_both_readers(writer, [&](auto &bits) {
        std::vector<uint16_t> residuals(8, 0);
        // Planted so that the 0 expected at the reference position can only come from the decoder.
        residuals[0] = 0xBEEF;
        size_t sample_count = 0;
        zerik::decode_split_block(bits, 0, residuals.data(), sample_count, 8, config_of(8, 32),
                                  true);
        EXPECT_EQ(residuals, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(bits.position(), writer.bit_count());
    });
}

// A reference takes position 0, which is set to 0, and leaves seven coded values instead of eight.
// The stored residuals are the same with whole_blocks on or off; only the number of bits consumed
// differs.
TEST(NoCompression, ReadsOneValuePerPositionLeft)
{
    struct {
        bool with_reference;
        uint32_t samples_in_block;
        std::vector<uint16_t> expected;
    } const cases[] = {
        {false, 8, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888}},
        {true, 8, {0, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777}},
        {false, 4, {0x1111, 0x2222, 0x3333, 0x4444, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}},
    };
    for (const auto &c : cases) {
        bit_writer writer;
        writer.put(1, 3); // the block starts off byte boundaries
        for (uint32_t v = 1; v <= 8; ++v)
            writer.put(v * 0x1111u, 16);
        // The narrating door reads the values it has room for; a standard
        // stream's block is read to its end all the same.
        for (const bool whole : {false, true}) {
            zerik::stream_format format = zerik::narrated_format(config_of(8, 32));
            format.whole_blocks = whole;
            over_both_readers(writer, [&](auto &bits) {
                std::vector<uint16_t> residuals(8, 0xEEEE);
                (void)bits.field(3);
                size_t sample_count = 0;
                zerik::decode_no_compression(bits, residuals.data(), sample_count,
                                             c.samples_in_block, format, c.with_reference);
                EXPECT_EQ(residuals, c.expected);
                EXPECT_EQ(sample_count, c.samples_in_block);
                // For the block with room for four samples, the reader ends at bit 3 + 4 * 16 = 67
                // when whole_blocks is off and at 3 + 8 * 16 = 131 when it is on.
                const uint32_t values_read =
                    (whole ? 8 : c.samples_in_block) - (c.with_reference ? 1 : 0);
                EXPECT_EQ(bits.position(), 3u + 16u * values_read) << "whole " << whole;
            });
        }
    }
}

// All eight codewords come before the first field, so the fields of the four stored samples can
// only be found by reading the codewords of the dropped ones too. The trailing fields are consumed
// as well. Position 3 gets 3 * 2 + 1 = 7.
TEST(SplitBlock, ShortBlockReadsAllCodewordsAndStoresWhatFits)
{
    bit_writer writer;
    for (uint32_t h = 0; h < 8; ++h)
        writer.put_fs(h);
    for (uint32_t l = 0; l < 8; ++l)
        writer.put(l & 1u, 1);
    over_both_readers(writer, [&](auto &bits) {
        std::vector<uint16_t> residuals(8, 0xEEEE);
        size_t sample_count = 0;
        zerik::decode_split_block(bits, 1, residuals.data(), sample_count, 4, config_of(8, 32),
                                  false);
        EXPECT_EQ(residuals, (std::vector<uint16_t>{0, 3, 4, 7, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
        EXPECT_EQ(sample_count, 4u);
        EXPECT_EQ(bits.position(), writer.bit_count());
    });
}

TEST(BlockOptions, EndOfDataInsideABlockIsTakenAsData)
{
    // A split block (k = 3) whose fields are cut off: END_OF_DATA is combined
    // like any value and stored as its low 16 bits; the block still counts.
    bit_writer writer;
    // Eight codewords of two bits fill exactly two bytes, so no fill bits are left and each 3-bit
    // field finds nothing at all.
    for (uint32_t h = 0; h < 8; ++h)
        writer.put_fs(1);
    std::vector<uint16_t> residuals(8, 0);
    zerik::narration console_log(zerik::write_to_stdout, nullptr, true);
    zerik::narrating_events narrating(console_log);
    bit_cursor cursor;
    // The careful reader prints nothing, so this test needs the reader that passes each cut read
    // on to the events object.
    zerik::telling_reader bits(writer.bytes().data(), writer.bytes().size(), cursor, narrating);
    size_t sample_count = 0;
    const auto console = zerik_test::capture_console([&] {
        zerik::decode_split_block(bits, 3, residuals.data(), sample_count, 8, config_of(8, 32),
                                  false);
    });
    EXPECT_EQ(sample_count, 8u);
    EXPECT_EQ(residuals, std::vector<uint16_t>(8, 0xFFFF));
    // One "feob" line per field read that met the end.
    EXPECT_EQ(console.err, "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n"
                           "feob=1, to_read=3, read_value=0\n");
}

} // namespace

// The number of pairs follows from J, 7 / 2 = 3, and the stream holds just those three codewords:
// (0,1), (1,1) and (0,3) fill positions 0 to 5. Position 7 lies beyond the block and must keep its
// marker.
TEST(SecondExtension, OddBlockSizeLeavesItsLastPositionZero)
{
    // J = 7 (through Zerik_decoder): three pairs, and the seventh position,
    // which no pair codes, is 0 whatever the room held.
    bit_writer writer;
    for (uint32_t gamma : {2u, 4u, 9u})
        writer.put_fs(gamma);
    over_both_readers(writer, [&](auto &bits) {
        std::vector<uint16_t> residuals(8, 0xEEEE);
        size_t sample_count = 0;
        zerik::decode_second_extension(bits, residuals.data(), sample_count, 7, config_of(7, 32),
                                       false);
        EXPECT_EQ(sample_count, 7u);
        EXPECT_EQ(residuals, (std::vector<uint16_t>{0, 1, 1, 1, 0, 3, 0, 0xEEEE}));
    });
}
