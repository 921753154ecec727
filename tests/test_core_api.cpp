// The quiet door: the same samples as the narrating door, a report of how
// the stream ended, statuses in place of messages, and nothing printed.
#include "support/bit_writer.h"
#include "support/console_capture.h"
#include "support/test_files.h"
#include "zerik.h"
#include "zerik_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zerik_test;

namespace
{

zerik_params params_of(uint32_t lci)
{
    zerik_params params{};
    EXPECT_EQ(zerik_params_from_lci(lci, &params), ZERIK_OK);
    return params;
}

struct core_run {
    int status = 1;
    std::vector<uint16_t> samples;
    zerik_report report{};
    transcript console;
};

core_run decode(const std::vector<uint8_t> &packet, const zerik_params &params, size_t capacity)
{
    core_run run;
    run.samples.assign(capacity, 0xEEEE);
    run.console = capture_console([&] {
        run.status = zerik_decode(packet.data(), packet.size(), &params, run.samples.data(),
                                  capacity, &run.report);
    });
    run.samples.resize(run.report.samples);
    return run;
}

void collect(void *context, const char *text, size_t length)
{
    static_cast<std::string *>(context)->append(text, length);
}

TEST(CoreApi, WorkedPacketSilentlyWithItsReport)
{
    const auto run = decode(WORKED_PACKET, params_of(17), SAMPLE_CAPACITY);
    ASSERT_EQ(run.status, ZERIK_OK);
    EXPECT_EQ(run.samples, WORKED_SAMPLES);
    EXPECT_EQ(run.console.out, "");
    EXPECT_EQ(run.console.err, "");
    EXPECT_EQ(run.report.blocks, 2u);
    EXPECT_EQ(run.report.references, 1u);
    EXPECT_EQ(run.report.option_blocks[ZERIK_OPTION_SPLIT_K0 + 1], 1u);
    EXPECT_EQ(run.report.option_blocks[ZERIK_OPTION_ZERO_BLOCK], 1u);
    // 4 + 16 + 7 codewords (14 bits) + 7 fields, then 4 + 1 + 1 of the zero block.
    EXPECT_EQ(run.report.bits_used, 43u);
    EXPECT_EQ(run.report.bits_left, 5u);
    EXPECT_EQ(run.report.end, ZERIK_END_CLEAN);
}

TEST(CoreApi, NarrationIsWhatUncompressDataPrints)
{
    std::string narrated;
    std::vector<uint16_t> samples(SAMPLE_CAPACITY);
    zerik_report report;
    const zerik_params params = params_of(17);
    const auto console = capture_console([&] {
        EXPECT_EQ(zerik_narrate_lci(17, WORKED_PACKET.size(), collect, &narrated), ZERIK_OK);
        EXPECT_EQ(zerik_decode_narrated(WORKED_PACKET.data(), WORKED_PACKET.size(), &params,
                                        samples.data(), samples.size(), &report, collect,
                                        &narrated),
                  ZERIK_OK);
    });
    EXPECT_EQ(narrated, golden("worked_packet.lci17.stdout"));
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
}

TEST(CoreApi, HowTheStreamEnded)
{
    // J = 8, r = 32: a split block (k = 0) with reference 256, residuals 1.
    const auto split_block = [](bit_writer &writer) {
        writer.put(1, 4).put(256, 16);
        for (int i = 0; i < 7; ++i)
            writer.put_fs(1);
    };
    bit_writer whole;
    split_block(whole);
    const std::vector<uint8_t> clean = whole.bytes();

    bit_writer two;
    split_block(two);
    two.put(1, 4);
    for (int i = 0; i < 8; ++i)
        two.put_fs(1);
    const std::vector<uint8_t> longer = two.bytes();

    struct {
        const char *name;
        std::vector<uint8_t> packet;
        size_t capacity;
        int end;
        size_t samples;
    } const cases[] = {
        {"whole block, zero fill", clean, 64, ZERIK_END_CLEAN, 8},
        {"cut inside the reference", {0x10, 0x10}, 64, ZERIK_END_TRUNCATED, 8},
        {"cut inside the codewords", {clean.begin(), clean.end() - 1}, 64, ZERIK_END_TRUNCATED, 8},
        {"two blocks, room for one", longer, 8, ZERIK_END_CAPACITY, 8},
        {"two blocks, room for both", longer, 16, ZERIK_END_CLEAN, 16},
        {"room for less than a block", clean, 5, ZERIK_END_CLEAN, 5},
        {"no room", clean, 0, ZERIK_END_CAPACITY, 0},
        {"empty packet", {}, 64, ZERIK_END_CLEAN, 0},
        // Fill "100000" reads as identifier 8, a block the data cannot hold.
        {"nonzero fill",
         {clean[0], clean[1], clean[2], clean[3], static_cast<uint8_t>(clean[4] | 0x20)},
         64,
         ZERIK_END_TRUNCATED,
         16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = decode(c.packet, params_of(17), c.capacity);
        EXPECT_EQ(run.status, ZERIK_OK);
        EXPECT_EQ(run.report.end, c.end) << zerik_end_text(run.report.end);
        EXPECT_EQ(run.report.samples, c.samples);
        EXPECT_EQ(run.report.bits_used + run.report.bits_left, 8 * c.packet.size());
    }
}

// Leaves a recognisable pattern where the next call's frame will lie.
[[gnu::noinline]] void dirty_the_stack()
{
    volatile uint8_t junk[32768];
    for (auto &byte : junk)
        byte = 0xEE;
}

TEST(CoreApi, IntervalThatAZeroRunPassesOverReadsAsTheNarratingDoorReadsIt)
{
    // J = 8, r = 32: a split block (k = 0) with reference 256, then a run of
    // 40 zero blocks that passes over the interval's end at block 32 without
    // stopping on it, so the second interval has no reference sample; then
    // a split block of residuals 2.
    bit_writer writer;
    writer.put(1, 4).put(256, 16);
    for (int i = 0; i < 7; ++i)
        writer.put_fs(1);
    writer.put(0, 4).put(0, 1).put_fs(40);
    writer.put(1, 4);
    for (int i = 0; i < 8; ++i)
        writer.put_fs(2);
    const std::vector<uint8_t> packet = writer.bytes();

    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    int32_t out_bytes = 0;
    capture_console([&] {
        ASSERT_EQ(uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), 17,
                                  out.data(), &out_bytes),
                  0);
    });
    std::vector<uint16_t> expected(static_cast<size_t>(out_bytes) / 2);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint16_t>(out[2 * i] | out[2 * i + 1] << 8);
    ASSERT_EQ(expected.size(), 42u * 8);

    dirty_the_stack();
    const auto run = decode(packet, params_of(17), SAMPLE_CAPACITY);
    EXPECT_EQ(run.samples, expected);
    EXPECT_EQ(run.report.references, 1u);
}

TEST(CoreApi, ReferenceReadInTheFillIsNoReference)
{
    // r = 1: every block begins with a reference, so the zero-block
    // identifier that the six fill bits read as takes one too, from beyond
    // the data, and decodes to no samples.
    bit_writer writer;
    writer.put(1, 4).put(256, 16);
    for (int i = 0; i < 7; ++i)
        writer.put_fs(1);
    zerik_params params = params_of(17);
    params.ref_interval = 1;
    const auto run = decode(writer.bytes(), params, 64);
    EXPECT_EQ(run.report.samples, 8u);
    EXPECT_EQ(run.report.blocks, 1u);
    EXPECT_EQ(run.report.references, 1u);
    EXPECT_EQ(run.report.end, ZERIK_END_CLEAN);
}

TEST(CoreApi, RefusalsComeBackAsStatuses)
{
    const uint8_t byte = 0;
    uint16_t sample = 0x1234;
    const zerik_params good = params_of(17);
    const auto with = [&](auto change) {
        zerik_params params = good;
        change(params);
        return params;
    };
    struct {
        const char *name;
        zerik_params params;
        const uint8_t *data;
        size_t size;
        uint16_t *samples;
        size_t capacity;
        int status;
    } const cases[] = {
        {"block size 0", with([](auto &p) { p.block_size = 0; }), &byte, 1, &sample, 1,
         ZERIK_E_BAD_PARAMS},
        {"block size 65", with([](auto &p) { p.block_size = 65; }), &byte, 1, &sample, 1,
         ZERIK_E_BAD_PARAMS},
        {"interval 0", with([](auto &p) { p.ref_interval = 0; }), &byte, 1, &sample, 1,
         ZERIK_E_BAD_PARAMS},
        {"resolution 8", with([](auto &p) { p.resolution = 8; }), &byte, 1, &sample, 1,
         ZERIK_E_BAD_PARAMS},
        {"resolution 17", with([](auto &p) { p.resolution = 17; }), &byte, 1, &sample, 1,
         ZERIK_E_BAD_PARAMS},
        {"no data", good, nullptr, 1, &sample, 1, ZERIK_E_BAD_ARGUMENT},
        {"no room", good, &byte, 1, nullptr, 1, ZERIK_E_BAD_ARGUMENT},
        {"nothing at all", good, nullptr, 0, nullptr, 0, ZERIK_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zerik_report report;
        report.samples = 99;
        EXPECT_EQ(zerik_decode(c.data, c.size, &c.params, c.samples, c.capacity, &report),
                  c.status);
        EXPECT_EQ(report.samples, 0u);
        EXPECT_EQ(sample, 0x1234);
        EXPECT_STRNE(zerik_status_text(c.status), "unknown status");
    }
    EXPECT_EQ(zerik_decode(&byte, 1, nullptr, &sample, 1, nullptr), ZERIK_E_BAD_ARGUMENT);

    zerik_params params;
    EXPECT_EQ(zerik_params_from_lci(0x10, &params), ZERIK_E_NO_BLOCK_SIZE);
    EXPECT_EQ(zerik_params_from_lci(0x01, &params), ZERIK_E_NO_REF_INTERVAL);
    EXPECT_EQ(zerik_params_from_lci(17, nullptr), ZERIK_E_BAD_ARGUMENT);
    EXPECT_STREQ(zerik_status_text(-100), "unknown status");
}

TEST(CoreApi, LciBothWays)
{
    for (uint32_t lci = 0; lci < 256; ++lci) {
        zerik_params params;
        if (zerik_params_from_lci(lci, &params) != ZERIK_OK)
            continue;
        uint32_t back = 0;
        ASSERT_EQ(
            zerik_lci_for(params.block_size, params.ref_interval, params.compression_mode, &back),
            ZERIK_OK);
        zerik_params again;
        ASSERT_EQ(zerik_params_from_lci(back, &again), ZERIK_OK);
        EXPECT_EQ(again.block_size, params.block_size);
        EXPECT_EQ(again.ref_interval, params.ref_interval);
        EXPECT_EQ(again.compression_mode, params.compression_mode);
    }
    uint32_t lci = 77;
    EXPECT_EQ(zerik_lci_for(16, 64, 0, &lci), ZERIK_OK);
    EXPECT_EQ(lci, 34u);
    EXPECT_EQ(zerik_lci_for(12, 64, 0, &lci), ZERIK_E_BAD_PARAMS);
    EXPECT_EQ(zerik_lci_for(16, 256, 0, &lci), ZERIK_E_BAD_PARAMS);
    EXPECT_EQ(zerik_lci_for(16, 64, 2, &lci), ZERIK_E_BAD_PARAMS);
    EXPECT_EQ(lci, 34u);
}

TEST(CoreApi, VersionMatchesTheMacros)
{
    EXPECT_EQ(std::string(zerik_version()), std::to_string(ZERIK_VERSION_MAJOR) + "." +
                                                std::to_string(ZERIK_VERSION_MINOR) + "." +
                                                std::to_string(ZERIK_VERSION_PATCH));
}

} // namespace
