/*
 * Runs packets through uncompress_data and checks its status, byte count, output bytes and console
 * text together. A helper prefills the results with marker values and captures the console around
 * the call, so the tests can tell what was written from what was left alone. Expected output comes
 * from fixed samples and stored console texts, from packets built by encode_blocks, or, for the
 * threaded test, from earlier single-threaded runs of the same packets.
 */
#include "support/block_encoder.h"
#include "support/console_capture.h"
#include "support/test_files.h"
#include "zerik.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zerik_test;

namespace
{

// The starting values are markers: -7 is no possible byte count and 0xEE fills the output, so a
// test can see that a refused call left both alone, or where writing stopped.
struct library_run {
    int32_t status = 0;
    int32_t out_bytes = -7;
    std::vector<uint8_t> out = std::vector<uint8_t>(MAX_DISTRIBUTION_SIZE, 0xEE);
    transcript console;
};

// Packs one call and its console text into a library_run. The lambda fills run by reference while
// the capture is active, and run.console is assigned once it returns.
library_run run_library(const std::vector<uint8_t> &packet, uint32_t lci)
{
    library_run run;
    run.console = capture_console([&] {
        run.status = uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), lci,
                                     run.out.data(), &run.out_bytes);
    });
    return run;
}

// Low byte first, the order the tests expect in the output buffer: 0x1234 becomes 0x34, 0x12.
std::vector<uint8_t> as_bytes(const std::vector<uint16_t> &samples)
{
    std::vector<uint8_t> bytes;
    for (uint16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>(s >> 8));
    }
    return bytes;
}

TEST(UncompressData, WorkedPacketEndToEnd)
{
    const auto run = run_library(WORKED_PACKET, 17);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out_bytes, 32);
    EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.begin() + 32),
              as_bytes(WORKED_SAMPLES));
    // The 16 samples take bytes 0 to 31, so index 32 is the first that must still hold the marker.
    EXPECT_EQ(run.out[32], 0xEE); // nothing written past the samples
    EXPECT_EQ(run.console.out, golden("worked_packet.lci17.stdout"));
    EXPECT_EQ(run.console.err, golden("worked_packet.lci17.stderr"));
}

// The parameter report for an LCI, as its lines must read.
std::string report_for(uint32_t lci, const char *lci_hex, uint32_t J, uint32_t r, uint32_t mode,
                       size_t size)
{
    // The segment size line repeats r, as the report has no separate value for it.
    return "\n SET CCSDS.121 configuration parameters for current LCI:" + std::to_string(lci) +
           "\n\t Input File Size: " + std::to_string(size) +
           "\n\t Lossless Compression Info: " + lci_hex + " \n\t Block Size: " + std::to_string(J) +
           " \n\t Reference sample interval: " + std::to_string(r) +
           " \n\t Segment Size: " + std::to_string(r) +
           " \n\t Compression Mode: " + std::to_string(mode) + " \n";
}

TEST(UncompressData, LciSelectsTheParameters)
{
    // The highest set bit wins within bits 0 to 3 (J = 8, 16, 32, 64) and within bits 4 to 6 (r =
    // 32, 64, 128); bit 7 gives the mode. So 149 = 0x95 has bits 0 and 2 for J = 32, bit 4 for r =
    // 32 and bit 7 for mode 1. Bits from 8 up change nothing but the printed number: 0x1235
    // selects as 0x35 does.
    struct {
        uint32_t lci;
        const char *hex;
        uint32_t J, r, mode;
    } const cases[] = {
        {17, "0x0011", 8, 32, 0},     {72, "0x0048", 64, 128, 0},
        {149, "0x0095", 32, 32, 1},   {44, "0x002C", 64, 64, 0},
        {0x7F, "0x007F", 64, 128, 0}, {0x1234 | 17, "0x1235", 32, 64, 0},
        {0x111, "0x0111", 8, 32, 0},
    };
    for (const auto &c : cases) {
        // The same six bytes are decoded under each LCI, though they were made for 17, so just the
        // status and the report are checked, not the samples.
        const auto run = run_library(WORKED_PACKET, c.lci);
        EXPECT_EQ(run.status, 0) << c.lci;
        EXPECT_NE(run.console.out.find(report_for(c.lci, c.hex, c.J, c.r, c.mode, 6)),
                  std::string::npos)
            << run.console.out;
    }
}

TEST(UncompressData, RefusesAnLciWithoutBlockSizeOrInterval)
{
    // The block size is tested before the interval: 0x80 and 0x100 set neither, and the message
    // names the block size.
    struct {
        uint32_t lci;
        const char *message;
    } const cases[] = {
        {0x10, "\nError: LCI 16 (0x0010) sets none of bits 0 to 3: no block size\n"},
        {0x80, "\nError: LCI 128 (0x0080) sets none of bits 0 to 3: no block size\n"},
        {0x01, "\nError: LCI 1 (0x0001) sets none of bits 4 to 6: no reference sample interval\n"},
        {0x100, "\nError: LCI 256 (0x0100) sets none of bits 0 to 3: no block size\n"},
    };
    for (const auto &c : cases) {
        const auto run = run_library(WORKED_PACKET, c.lci);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.out_bytes, -7); // left alone
        EXPECT_EQ(run.out[0], 0xEE);
        EXPECT_EQ(run.console.err, c.message);
        // The report is printed; decoding never starts.
        EXPECT_NE(run.console.out.find("\t Compression Product:"), std::string::npos);
        EXPECT_EQ(run.console.out.find("Input File Size: 6\n\n\n"), std::string::npos);
    }
}

TEST(UncompressData, NoSamplesAndAFullPacket)
{
    // An empty packet is a success with zero samples, not an error; stderr shows the first 4-bit
    // read meeting the end of the data at once.
    const auto empty = run_library({}, 17);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out_bytes, 0);
    EXPECT_EQ(empty.out[0], 0xEE);
    EXPECT_EQ(empty.console.err, "feob=1, to_read=4, read_value=0\n");

    // 32768 samples of no-compression blocks fill the output exactly.
    std::mt19937 random(9);
    // 32768 / 64 = 512 blocks, giving 65536 output bytes.
    std::vector<coded_block> blocks(SAMPLE_CAPACITY / 64);
    for (auto &block : blocks) {
        block.kind = option_kind::no_compression;
        block.reference = static_cast<uint16_t>(random());
        block.residuals.resize(64);
        for (auto &v : block.residuals)
            v = static_cast<uint16_t>(random() % 3);
    }
    decoded_stream expected;
    const auto packet = encode_blocks(blocks, 64, 32, &expected);
    // LCI 0x18 must match what the encoder was given: bit 3 for blocks of 64, bit 4 for intervals
    // of 32 blocks.
    const auto full = run_library(packet, 0x18);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.out_bytes, MAX_DISTRIBUTION_SIZE);
    // Every 32 blocks (2048 samples) the reference comes back.
    EXPECT_EQ(full.out[2 * 2048], expected.references[1] & 0xFF);
    EXPECT_EQ(full.out[2 * 2048 + 1], expected.references[1] >> 8);
}

TEST(UncompressData, PacketsDecodeIndependentlyOnTwoThreads)
{
    // Two different packets, decoded many times at once, each always to its
    // own samples.
    std::mt19937 random(11);
    // Residuals below 40 with k = 3 exercise both parts of a split code: 39 has quotient 4 and low
    // bits 7. LCI 0x22 below stands for the same J = 16 and r = 64.
    std::vector<coded_block> blocks(200);
    for (auto &block : blocks) {
        block.kind = option_kind::split;
        block.k = 3;
        block.reference = 30000;
        block.residuals.resize(16);
        for (auto &v : block.residuals)
            v = static_cast<uint16_t>(random() % 40);
    }
    decoded_stream unused;
    const auto other = encode_blocks(blocks, 16, 64, &unused);
    std::vector<uint8_t> expected_worked, expected_other;
    {
        // The reference results are taken before any thread starts, so a disturbance between the
        // threads cannot reach them.
        const auto a = run_library(WORKED_PACKET, 17);
        const auto b = run_library(other, 0x22);
        expected_worked.assign(a.out.begin(), a.out.begin() + a.out_bytes);
        expected_other.assign(b.out.begin(), b.out.begin() + b.out_bytes);
        ASSERT_EQ(b.out_bytes, 200 * 16 * 2);
    }
    bool all_equal[2] = {true, true};
    // Each thread has its own output buffer and reports through its own flag, which is read after
    // the join.
    const auto decode_many = [](const std::vector<uint8_t> *packet, uint32_t lci,
                                const std::vector<uint8_t> *expected, bool *equal) {
        std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
        for (int i = 0; i < 50; ++i) {
            int32_t bytes = 0;
            const int32_t status = uncompress_data(
                packet->data(), static_cast<uint32_t>(packet->size()), lci, out.data(), &bytes);
            // The status is tested first, so the byte count of a failed call is never used to form
            // the range.
            if (status != 0 || std::vector<uint8_t>(out.begin(), out.begin() + bytes) != *expected)
                *equal = false;
        }
    };
    // One capture encloses both threads, and the joins are inside it, so neither thread can print
    // after it ends or outlive the locals it points to.
    capture_console([&] {
        std::thread first(decode_many, &WORKED_PACKET, 17u, &expected_worked, &all_equal[0]);
        std::thread second(decode_many, &other, 0x22u, &expected_other, &all_equal[1]);
        first.join();
        second.join();
    });
    EXPECT_TRUE(all_equal[0]);
    EXPECT_TRUE(all_equal[1]);
}

} // namespace
