// The quiet door: the same samples as the narrating door, a report of how
// the stream ended, statuses in place of messages, and nothing printed.
#include "support/bit_writer.h"
#include "support/console_capture.h"
#include "support/test_files.h"
#include "zerik.h"
#include "zerik_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// J = 8, r = 32 blocks, field by field.
void split_k0_block(bit_writer &writer, bool with_reference) // 34 or 20 bits
{
    writer.put(1, 4);
    if (with_reference)
        writer.put(256, 16);
    for (int i = with_reference ? 1 : 0; i < 8; ++i)
        writer.put_fs(1);
}

TEST(CoreApi, HowTheStreamEnded)
{
    struct diagnosis_case {
        const char *name;
        std::vector<uint8_t> packet;
        size_t capacity;
        int end;
        size_t samples;
        uint64_t bits_used;
        uint32_t ref_interval = 32;
    };
    std::vector<diagnosis_case> cases;
    const auto add = [&](const char *name, const bit_writer &writer, size_t keep_bytes,
                         size_t capacity, int end, size_t samples, uint64_t bits_used) {
        std::vector<uint8_t> packet = writer.bytes();
        packet.resize(std::min(packet.size(), keep_bytes));
        cases.push_back({name, packet, capacity, end, samples, bits_used});
    };
    constexpr size_t WHOLE = SIZE_MAX;

    bit_writer one; // one block, 34 bits, then six fill bits
    split_k0_block(one, true);
    add("whole block, zero fill", one, WHOLE, 64, ZERIK_END_CLEAN, 8, 34);
    add("cut inside the reference", one, 2, 64, ZERIK_END_TRUNCATED, 8, 0);
    add("cut inside the codewords", one, 4, 64, ZERIK_END_TRUNCATED, 8, 0);
    add("room for less than a block", one, WHOLE, 5, ZERIK_END_CLEAN, 5, 34);
    add("no room", one, WHOLE, 0, ZERIK_END_CAPACITY, 0, 0);
    {
        bit_writer padded = one;
        padded.put(0, 24);
        add("whole block, then zero bytes", padded, WHOLE, 64, ZERIK_END_CLEAN, 8, 34);
        bit_writer marked = one;
        marked.put(1, 3); // the fill "001000" reads as identifier 2, a block the data cannot hold
        add("nonzero fill", marked, WHOLE, 64, ZERIK_END_TRUNCATED, 16, 34);
    }
    {
        bit_writer split; // k = 3: codewords (bits 20 to 33), then 3-bit fields
        split.put(4, 4).put(300, 16);
        for (int i = 0; i < 7; ++i)
            split.put_fs(1);
        for (int i = 0; i < 7; ++i)
            split.put(5, 3);
        add("cut inside the split fields", split, 5, 64, ZERIK_END_TRUNCATED, 8, 0);
    }
    {
        bit_writer two = one; // then a no-compression block from bit 34
        two.put(15, 4);
        for (int i = 0; i < 8; ++i)
            two.put(0xA5A5, 16);
        add("cut inside a no-compression block", two, 10, 64, ZERIK_END_TRUNCATED, 16, 34);
    }
    {
        bit_writer two = one; // then a second extension: pairs (3, 4), gamma 32
        two.put(0, 4).put(1, 1);
        for (int i = 0; i < 4; ++i)
            two.put_fs(32);
        add("cut inside a second extension", two, 8, 64, ZERIK_END_TRUNCATED, 16, 34);
    }
    {
        bit_writer zero; // a zero run of 7 with its reference, cut in the run's codeword
        zero.put(0, 4).put(0, 1).put(0x1234, 16).put_fs(7);
        add("cut inside a zero run's codeword, after its reference", zero, 3, 64,
            ZERIK_END_TRUNCATED, 0, 0);
    }
    {
        bit_writer two = one; // then two blocks of 8
        split_k0_block(two, false);
        add("two blocks, room for one", two, WHOLE, 8, ZERIK_END_CAPACITY, 8, 34);
        add("two blocks, room for both", two, WHOLE, 16, ZERIK_END_CLEAN, 16, 54);
    }
    {
        bit_writer run = one; // then a run of two zero blocks, 24 samples in all
        run.put(0, 4).put(0, 1).put_fs(1);
        add("zero run ending in the last block the room reaches", run, WHOLE, 20, ZERIK_END_CLEAN,
            20, 41);
        add("zero run with a whole block beyond the room", run, WHOLE, 12, ZERIK_END_CAPACITY, 12,
            41);
        bit_writer rest = one; // then a remainder-of-segment run: "to the end"
        rest.put(0, 4).put(0, 1).put_fs(4);
        add("remainder of segment cut by the room", rest, WHOLE, 100, ZERIK_END_CLEAN, 100, 44);
    }
    cases.push_back({"empty packet", {}, 64, ZERIK_END_CLEAN, 0, 0});
    // With r = 1 the fill's pass is due a reference: its identifier and
    // extension bit read as a zero block, the reference read meets the end.
    cases.push_back({"zero fill with a reference due", one.bytes(), 64, ZERIK_END_CLEAN, 8, 34, 1});

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zerik_params params = params_of(17);
        params.ref_interval = c.ref_interval;
        const auto run = decode(c.packet, params, c.capacity);
        EXPECT_EQ(run.status, ZERIK_OK);
        EXPECT_EQ(run.report.end, c.end) << zerik_end_text(run.report.end);
        EXPECT_EQ(run.report.samples, c.samples);
        EXPECT_EQ(run.report.bits_used, c.bits_used);
        EXPECT_EQ(run.report.bits_used + run.report.bits_left, 8 * c.packet.size());
        EXPECT_EQ(run.console.out + run.console.err, "");
    }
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
