// The narration's numbers: the block line is laid out once and each use
// writes only its counters' last three digits over a copy; every value, up
// to the 20 digits of a 64-bit counter, must read as printf writes it,
// whether the line is written at once or recorded and put later.
#include "narration.h"
#include "support/console_capture.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

void collect(void *context, const char *text, size_t length)
{
    static_cast<std::string *>(context)->append(text, length);
}

// Values that cross every power of ten by steps of `step`, from 10 to 10^19,
// then the largest ones.
std::vector<uint64_t> crossing_every_power(uint64_t step)
{
    std::vector<uint64_t> values{0};
    for (uint64_t power = 10;; power *= 10) {
        for (uint64_t value = power > 3 * step ? power - 3 * step : power; value < power + 3 * step;
             value += step)
            values.push_back(value);
        if (power > UINT64_MAX / 10)
            break;
    }
    for (uint64_t value = UINT64_MAX - 2 * step; value >= UINT64_MAX - 2 * step; value += step)
        values.push_back(value);
    return values;
}

TEST(Narration, BlockLinesReadAsPrintfWritesThemForEveryLength)
{
    const struct {
        int64_t size;
        uint64_t snu;
    } packets[] = {{6, 32768}, {999999999, 1000000000}, {INT64_MAX, UINT64_MAX}};
    // Byte marks step by 1, sample counts by 64, block numbers by 3.
    const auto bytes = crossing_every_power(1);
    const auto samples = crossing_every_power(64);
    const auto blocks = crossing_every_power(3);
    for (const auto &packet : packets) {
        SCOPED_TRACE(packet.size);
        std::string narrated;
        zerik::narration log(collect, &narrated, false);
        zerik::narrate_decoder_start(log, packet.size, packet.snu);
        char line[256];
        std::snprintf(line, sizeof line, "Input File Size: %" PRId64 "\n\n\n", packet.size);
        std::string expected = line;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint64_t sample_count = samples[std::min(i, samples.size() - 1)];
            const uint64_t block_id = blocks[std::min(i, blocks.size() - 1)];
            // Every third line is recorded, as the fast road tells its
            // blocks, the others written at once.
            const bool recorded = i % 3 == 0;
            if (recorded) {
                (void)zerik::reserve_records(log);
                zerik::record_block(log, bytes[i], sample_count, block_id, 0, false);
                zerik::record_zero_run(log, block_id, i % 2 == 0);
            } else {
                zerik::narrate_block_start(log, bytes[i], sample_count, block_id);
                zerik::narrate_zero_run(log, block_id, i % 2 == 0);
            }
            std::snprintf(line, sizeof line,
                          "[byte:%" PRIu64 "|sz:%" PRId64 "][REL:%" PRIu64 "|SNU:%" PRIu64
                          "] BLOCK-ID(): %" PRIu64 "  %s  ZB  [%s] ZB(%" PRIu64 ") %s ref sample\n",
                          bytes[i], packet.size, sample_count, packet.snu, block_id,
                          recorded ? "OPTION-ID(): 0\n" : "", i % 2 == 0 ? "_R_ " : "_ _ ",
                          block_id, i % 2 == 0 ? "with" : "NO");
            expected += line;
        }
        zerik::narrate_decoder_end(log, UINT64_MAX);
        expected += "\n\tPacket Decompressed: decoded 18446744073709551615 samples\n";
        EXPECT_EQ(narrated, expected);
    }
}

void collect_pieces(void *context, const char *text, size_t length)
{
    static_cast<std::vector<std::string> *>(context)->emplace_back(text, length);
}

// A fast road of `blocks` blocks, told in records, or in lines at once
// after the room that each block makes before it begins; the block after
// the last tells nothing (the end of the data, or a block taken back).
std::vector<std::string> fast_road_pieces(uint64_t blocks, bool recorded)
{
    std::vector<std::string> pieces;
    zerik::narration log(collect_pieces, &pieces, false);
    zerik::narrate_decoder_start(log, 40000, 1u << 20);
    for (uint64_t b = 0; b < blocks; ++b) {
        const auto option = static_cast<uint32_t>(b % 16);
        const bool with_reference = b % 32 == 0;
        if (recorded) {
            (void)zerik::reserve_records(log);
            zerik::record_block(log, 10 * b, 8 * b, b + 1, option, with_reference);
            if (b * b % 7 < 3)
                zerik::record_zero_run(log, 1 + b % 3, with_reference);
        } else {
            zerik::make_room(log, zerik::narration::BLOCK_TEXT);
            zerik::narrate_block_start(log, 10 * b, 8 * b, b + 1);
            zerik::narrate_option(log, option, with_reference);
            if (b * b % 7 < 3)
                zerik::narrate_zero_run(log, 1 + b % 3, with_reference);
        }
    }
    if (recorded) {
        zerik::end_fast_road(log, false);
    } else {
        zerik::make_room(log, zerik::narration::BLOCK_TEXT);
    }
    zerik::narrate_decoder_end(log, 8 * blocks);
    return pieces;
}

TEST(Narration, RecordsAreWrittenOutInThePiecesOfTheirLines)
{
    // Where the narration is written out is what a reader of a pipe sees,
    // and what a run cut short leaves: the records' pieces end where the
    // lines' would, wherever in the buffer the road ends.
    for (uint64_t blocks = 300; blocks < 1500; blocks += 3) {
        SCOPED_TRACE(blocks);
        const auto lines = fast_road_pieces(blocks, false);
        ASSERT_GT(lines.size(), 1u);
        ASSERT_EQ(fast_road_pieces(blocks, true), lines);
    }
}

} // namespace

namespace
{

using zerik_test::capture_console;

TEST(Narration, HeldErrorsComeAfterWhatStandardOutputHolds)
{
    // What the caller left in standard output's buffer, after an error was
    // held back, still comes before that error.
    const auto console = capture_console(
        [] {
            zerik::narration log(zerik::write_to_stdout, nullptr, true);
            zerik::hold_errors(log);
            zerik::complain(log, "held error\n");
            std::fputs("the caller's text ", stdout);
            zerik::release_errors(log);
        },
        true);
    EXPECT_EQ(console.out, "the caller's text held error\n");
}

TEST(Narration, HeldErrorsKeepTheirPlaceAmongTheLines)
{
    // Errors held together where no line comes between them, and each
    // before the lines that follow it, on a console that merges both.
    const auto console = capture_console(
        [] {
            zerik::narration log(zerik::write_to_stdout, nullptr, true);
            zerik::hold_errors(log);
            zerik::narrate_second_extension(log, true);
            zerik::complain(log, "first\n");
            zerik::complain(log, "second\n");
            (void)zerik::reserve_records(log);
            zerik::record_zero_run(log, 2, false);
            zerik::complain(log, "third\n");
            zerik::narrate_decoder_end(log, 16);
            zerik::release_errors(log);
        },
        true);
    EXPECT_EQ(console.out, "  SE  [_R_ ] SND EXT with ref sample\nfirst\nsecond\n"
                           "  ZB  [_ _ ] ZB(2) NO ref sample\nthird\n"
                           "\n\tPacket Decompressed: decoded 16 samples\n");
}

TEST(Narration, ManyHeldErrorsComeOutWholeAndInOrder)
{
    // More than the hold's room: every line, in order, once.
    std::string expected;
    const auto console = capture_console([&] {
        zerik::narration log(zerik::write_to_stdout, nullptr, true);
        zerik::hold_errors(log);
        for (int i = 0; i < 5000; ++i) {
            zerik::complain(log, "held error number %d of many\n", i);
            expected += "held error number " + std::to_string(i) + " of many\n";
        }
        zerik::release_errors(log);
    });
    EXPECT_EQ(console.err, expected);
    EXPECT_EQ(console.out, "");
}

} // namespace
