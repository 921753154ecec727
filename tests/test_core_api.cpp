// The quiet door: the same samples as the narrating door, a report of how
// the stream ended, statuses in place of messages, and nothing printed.
#include "support/bit_writer.h"
#include "support/block_encoder.h"
#include "support/console_capture.h"
#include "support/guarded_buffer.h"
#include "support/test_files.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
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

TEST(CoreApi, RefusalsComeBackAsStatusesAndTouchNothing)
{
    const uint8_t byte = 0;
    const zerik_params good = params_of(17);
    const auto with = [&](auto change) {
        zerik_params params = good;
        change(params);
        return params;
    };
    uint16_t canary[4];
    struct {
        const char *name;
        zerik_params params;
        const uint8_t *data;
        size_t size;
        uint16_t *samples;
        size_t capacity;
        int status;
    } const cases[] = {
        {"block size 0", with([](auto &p) { p.block_size = 0; }), &byte, 1, canary, 4,
         ZERIK_E_BAD_PARAMS},
        {"block size 65", with([](auto &p) { p.block_size = 65; }), &byte, 1, canary, 4,
         ZERIK_E_BAD_PARAMS},
        {"block size 2^32 - 1", with([](auto &p) { p.block_size = UINT32_MAX; }), &byte, 1, canary,
         4, ZERIK_E_BAD_PARAMS},
        {"interval 0", with([](auto &p) { p.ref_interval = 0; }), &byte, 1, canary, 4,
         ZERIK_E_BAD_PARAMS},
        {"everything 0", zerik_params{}, &byte, 1, canary, 4, ZERIK_E_BAD_PARAMS},
        {"resolution 17 in 16 bits", with([](auto &p) { p.resolution = 17; }), &byte, 1, canary, 4,
         ZERIK_E_BAD_PARAMS},
        {"resolution 33", with([](auto &p) { p.resolution = 33; }), &byte, 1, canary, 4,
         ZERIK_E_BAD_PARAMS},
        {"restricted set at 5 bits", with([](auto &p) {
             p.resolution = 5;
             p.flags |= ZERIK_RESTRICTED;
         }),
         &byte, 1, canary, 4, ZERIK_E_BAD_PARAMS},
        {"unknown flag", with([](auto &p) { p.flags |= 128; }), &byte, 1, canary, 4,
         ZERIK_E_BAD_PARAMS},
        {"resolution 2^32 - 1", with([](auto &p) { p.resolution = UINT32_MAX; }), &byte, 1, canary,
         4, ZERIK_E_BAD_PARAMS},
        {"no data", good, nullptr, 1, canary, 4, ZERIK_E_BAD_ARGUMENT},
        {"no room", good, &byte, 1, nullptr, 4, ZERIK_E_BAD_ARGUMENT},
        {"bad parameters and no data", with([](auto &p) { p.block_size = 0; }), nullptr, 1, canary,
         4, ZERIK_E_BAD_ARGUMENT},
        {"nothing at all", good, nullptr, 0, nullptr, 0, ZERIK_OK},
    };
    std::string narrated;
    const auto console = capture_console([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            for (bool narrating : {false, true}) {
                std::fill(std::begin(canary), std::end(canary), uint16_t{0x1234});
                zerik_report report;
                report.samples = 99;
                report.end = 99;
                const int status =
                    narrating
                        ? zerik_decode_narrated(c.data, c.size, &c.params, c.samples, c.capacity,
                                                &report, collect, &narrated)
                        : zerik_decode(c.data, c.size, &c.params, c.samples, c.capacity, &report);
                EXPECT_EQ(status, c.status);
                if (status != ZERIK_OK) {
                    EXPECT_EQ(report.samples, 0u);
                    EXPECT_EQ(report.end, ZERIK_END_CLEAN);
                    EXPECT_EQ(std::count(std::begin(canary), std::end(canary), 0x1234), 4);
                }
            }
            EXPECT_STRNE(zerik_status_text(c.status), "unknown status");
        }
        uint16_t sample = 0x1234;
        EXPECT_EQ(zerik_decode(&byte, 1, nullptr, &sample, 1, nullptr), ZERIK_E_BAD_ARGUMENT);
        EXPECT_EQ(zerik_decode_narrated(&byte, 1, nullptr, &sample, 1, nullptr, collect, &narrated),
                  ZERIK_E_BAD_ARGUMENT);
        EXPECT_EQ(sample, 0x1234);
        EXPECT_EQ(zerik_narrate_lci(17, 1, nullptr, nullptr), ZERIK_E_BAD_ARGUMENT);
    });
    // Refused calls narrate nothing; the one that decodes an empty packet
    // narrates its start and end only.
    EXPECT_EQ(narrated, "Input File Size: 0\n\n\n\n\tPacket Decompressed: decoded 0 samples\n");
    EXPECT_EQ(console.out + console.err, "");

    zerik_params params;
    EXPECT_EQ(zerik_params_from_lci(0x10, &params), ZERIK_E_NO_BLOCK_SIZE);
    EXPECT_EQ(zerik_params_from_lci(0x01, &params), ZERIK_E_NO_REF_INTERVAL);
    EXPECT_EQ(zerik_params_from_lci(0x180, &params), ZERIK_E_NO_BLOCK_SIZE);
    EXPECT_EQ(zerik_params_from_lci(17, nullptr), ZERIK_E_BAD_ARGUMENT);
    EXPECT_STREQ(zerik_status_text(-100), "unknown status");
    EXPECT_STREQ(zerik_status_text(1), "unknown status");
    // Every status has a text of its own.
    std::vector<std::string> texts;
    for (int status = ZERIK_E_NO_MEMORY; status <= ZERIK_OK; ++status)
        texts.emplace_back(zerik_status_text(status));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

// What uncompress_data prints and delivers for a packet, and what the quiet
// door narrates and delivers for the same packet and LCI.
struct both_doors {
    int32_t status = -2;
    std::string printed;
    std::vector<uint16_t> printed_samples;
    int quiet_status = -100;
    std::string narrated;
    std::vector<uint16_t> narrated_samples;
    std::vector<uint16_t> quiet_samples;
    transcript quiet_console;
};

both_doors through_both_doors(const std::vector<uint8_t> &packet, uint32_t lci)
{
    both_doors run;
    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    int32_t out_bytes = 0;
    run.printed = capture_console([&] {
                      run.status =
                          uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), lci,
                                          out.data(), &out_bytes);
                  }).out;
    if (run.status == 0)
        for (int32_t i = 0; i + 1 < out_bytes; i += 2)
            run.printed_samples.push_back(static_cast<uint16_t>(
                out[static_cast<size_t>(i)] | out[static_cast<size_t>(i) + 1] << 8));

    run.quiet_console = capture_console([&] {
        run.quiet_status = zerik_narrate_lci(lci, packet.size(), collect, &run.narrated);
        zerik_params params;
        if (zerik_params_from_lci(lci, &params) != ZERIK_OK)
            return;
        zerik_report report;
        run.narrated_samples.assign(SAMPLE_CAPACITY, 0);
        EXPECT_EQ(zerik_decode_narrated(packet.data(), packet.size(), &params,
                                        run.narrated_samples.data(), SAMPLE_CAPACITY, &report,
                                        collect, &run.narrated),
                  ZERIK_OK);
        run.narrated_samples.resize(report.samples);
        run.quiet_samples.assign(SAMPLE_CAPACITY, 0);
        EXPECT_EQ(zerik_decode(packet.data(), packet.size(), &params, run.quiet_samples.data(),
                               SAMPLE_CAPACITY, &report),
                  ZERIK_OK);
        run.quiet_samples.resize(report.samples);
    });
    return run;
}

TEST(CoreApi, NarratesWhatUncompressDataPrintsAndPrintsNothing)
{
    // For every kind of LCI, packets of every option, cut short at several
    // depths (which makes the narrating door print "feob" lines), random
    // bytes, and a zero run over interval boundaries (which leaves reference
    // positions without a reference).
    std::mt19937 random(21);
    for (uint32_t lci : {17u, 0x12u, 34u, 72u, 0x95u, 0x1FFu, 300u}) {
        const coding_config config = zerik::config_from_lci(lci);
        decoded_stream unused;
        const auto mixed = encode_blocks(mixed_blocks(config.block_size, lci), config.block_size,
                                         config.ref_interval, &unused);
        std::vector<std::vector<uint8_t>> packets{WORKED_PACKET, {}};
        for (size_t length : {size_t{1}, size_t{3}, mixed.size() / 3, mixed.size() / 2,
                              mixed.size() - 1, mixed.size()})
            packets.emplace_back(mixed.begin(), mixed.begin() + static_cast<long>(length));
        std::vector<uint8_t> noise(300);
        for (auto &byte : noise)
            byte = static_cast<uint8_t>(random());
        packets.push_back(noise);
        bit_writer over;
        split_k0_block(over, true);
        over.put(0, 4).put(0, 1).put_fs(3 * config.ref_interval); // three intervals and more
        split_k0_block(over, false);
        packets.push_back(over.bytes());

        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "LCI " << lci << " packet " << i);
            const auto run = through_both_doors(packets[i], lci);
            ASSERT_EQ(run.status, 0);
            EXPECT_EQ(run.quiet_status, ZERIK_OK);
            EXPECT_EQ(run.narrated, run.printed);
            EXPECT_EQ(run.narrated_samples, run.printed_samples);
            EXPECT_EQ(run.quiet_samples, run.printed_samples);
            EXPECT_EQ(run.quiet_console.out + run.quiet_console.err, "");
        }
    }
    // LCIs that the narrating door refuses after its report.
    for (uint32_t lci : {0u, 0x10u, 0x01u, 0x80u, 0x100u}) {
        SCOPED_TRACE(testing::Message() << "LCI " << lci);
        const auto run = through_both_doors(WORKED_PACKET, lci);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.quiet_status,
                  (lci & 0x0F) == 0 ? ZERIK_E_NO_BLOCK_SIZE : ZERIK_E_NO_REF_INTERVAL);
        EXPECT_EQ(run.narrated, run.printed);
        EXPECT_EQ(run.quiet_console.out + run.quiet_console.err, "");
    }
}

TEST(CoreApi, CapacitiesEndingInsideBlocksOfEveryOption)
{
    // The array ends against an inaccessible page; what is decoded is the
    // start of what a roomy array gets: for a packet of every option, and
    // for a damaged 9-bit stream whose residual of 600 takes a sample out of
    // the 9-bit range just before a stretch of zero residuals.
    decoded_stream unused;
    const auto mixed = encode_blocks(mixed_blocks(16, 5), 16, 32, &unused);
    bit_writer damaged;
    damaged.put(1, 4).put(100, 9); // k = 0, reference 100
    for (uint32_t residual : {0u, 0u, 0u, 600u, 0u, 0u, 0u})
        damaged.put_fs(residual);
    damaged.put(0, 4).put(0, 1).put_fs(1); // two zero blocks
    zerik_params nine_bits = params_of(17);
    nine_bits.resolution = 9;

    for (const auto &[packet, params, mixed_blocks] :
         {std::tuple{mixed, params_of(0x12), true},
          std::tuple{damaged.bytes(), nine_bits, false}}) {
        const auto whole = decode(packet, params, SAMPLE_CAPACITY);
        ASSERT_GE(whole.samples.size(), 24u);
        for (size_t capacity = 0; capacity <= whole.samples.size() + 20; ++capacity) {
            SCOPED_TRACE(testing::Message()
                         << "capacity " << capacity << " of " << whole.samples.size());
            guarded_buffer room(capacity * sizeof(uint16_t));
            auto *samples = reinterpret_cast<uint16_t *>(room.data());
            zerik_report report;
            ASSERT_EQ(
                zerik_decode(packet.data(), packet.size(), &params, samples, capacity, &report),
                ZERIK_OK);
            const size_t expected = std::min(capacity, whole.samples.size());
            ASSERT_EQ(report.samples, expected);
            ASSERT_TRUE(std::equal(samples, samples + expected, whole.samples.begin()));
            // Blocks left over beyond the one the capacity ends in.
            if (mixed_blocks) {
                ASSERT_EQ(report.end, capacity + 16 <= whole.samples.size() ? ZERIK_END_CAPACITY
                                                                            : ZERIK_END_CLEAN);
            }
        }
    }
}

TEST(CoreApi, HugeCapacityCostsNothingAndIsNotTouchedBeyondTheSamples)
{
    // The array holds exactly the packet's samples and is followed by
    // inaccessible pages for the rest of a capacity of 100 million, or of
    // half the address space; working memory must not grow with it.
    bit_writer writer;
    split_k0_block(writer, true);
    writer.put(0, 4).put(0, 1).put_fs(40); // 40 zero blocks
    split_k0_block(writer, false);
    const std::vector<uint8_t> packet = writer.bytes();
    const zerik_params params = params_of(17);
    const auto small = decode(packet, params, SAMPLE_CAPACITY);
    ASSERT_EQ(small.samples.size(), 8u * 42);

    for (size_t capacity : {size_t{100'000'000}, SIZE_MAX / 2}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        const size_t count = small.samples.size();
        guarded_buffer room(count * sizeof(uint16_t), 200'000'000);
        ASSERT_NE(room.data(), nullptr);
        auto *samples = reinterpret_cast<uint16_t *>(room.data());
        zerik_report report;
        ASSERT_EQ(zerik_decode(packet.data(), packet.size(), &params, samples, capacity, &report),
                  ZERIK_OK);
        EXPECT_EQ(report.samples, count);
        EXPECT_EQ(report.end, ZERIK_END_CLEAN);
        EXPECT_TRUE(std::equal(samples, samples + count, small.samples.begin()));
    }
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

TEST(CoreApi, RemainderOfSegmentRunsCountSegmentsFromEachInterval)
{
    // 1 056 constant samples coded by libaec with J 16, r 33 and the 64-block
    // segment: each interval is a reference and a remainder-of-segment run,
    // 33 blocks long in the second interval too (segments start again with
    // each interval), not the 31 left of a segment counted from the start.
    const std::vector<uint8_t> coded{0x00, 0x1f, 0x40, 0x40, 0x07, 0xd0, 0x10};
    zerik_params params{};
    params.block_size = 16;
    params.ref_interval = 33;
    params.segment_size = 64;
    params.flags = ZERIK_PREPROCESS;
    std::vector<uint16_t> samples(2000, 0xEEEE);
    zerik_report report{};
    ASSERT_EQ(
        zerik_decode(coded.data(), coded.size(), &params, samples.data(), samples.size(), &report),
        ZERIK_OK);
    EXPECT_EQ(report.samples, 1056u);
    EXPECT_EQ(report.complete_samples, 1056u);
    EXPECT_EQ(report.references, 2u);
    EXPECT_EQ(report.end, ZERIK_END_CLEAN);
    EXPECT_EQ(std::count(samples.begin(), samples.begin() + 1056, samples[0]), 1056);
}

TEST(CoreApi, EndsOfEmptyAndCutStreamsAtTheCapacity)
{
    // An empty packet ends clean, with room or without.
    const zerik_params params = params_of(17);
    uint16_t sample = 0x1234;
    zerik_report report{};
    for (const size_t room : {size_t{0}, size_t{1}}) {
        ASSERT_EQ(zerik_decode(nullptr, 0, &params, &sample, room, &report), ZERIK_OK);
        EXPECT_EQ(report.end, ZERIK_END_CLEAN) << "room " << room;
    }
    // A packet cut inside the block that fills the room is truncated, not
    // merely longer than the room: two no-compression blocks, the second cut.
    bit_writer writer;
    writer.put(15, 4).put(0x1111, 16);
    for (uint32_t i = 1; i < 16; ++i) {
        if (i == 8)
            writer.put(15, 4);
        writer.put(i * 0x0101, 16);
    }
    std::vector<uint8_t> packet = writer.bytes();
    packet.erase(packet.end() - 2, packet.end());
    std::vector<uint16_t> samples(16);
    ASSERT_EQ(zerik_decode(packet.data(), packet.size(), &params, samples.data(), samples.size(),
                           &report),
              ZERIK_OK);
    EXPECT_EQ(report.end, ZERIK_END_TRUNCATED);
    EXPECT_EQ(report.samples, 16u);
    EXPECT_EQ(report.complete_samples, 8u);
}
