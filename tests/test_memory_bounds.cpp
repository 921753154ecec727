// Reads stop at the packet's end and writes at the buffers' ends: every
// buffer here ends against an inaccessible page.
#include "support/block_encoder.h"
#include "support/console_capture.h"
#include "support/guarded_buffer.h"
#include "support/test_files.h"
#include "zerik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace zerik_test;

namespace
{

// A packet of every option, J = 16, r = 32 (LCI 0x12), with what it holds.
struct mixed_packet {
    std::vector<uint8_t> bytes;
    decoded_stream expected;
    std::vector<size_t> samples_after; // each block
};

mixed_packet make_mixed_packet(uint32_t seed)
{
    mixed_packet packet;
    const auto blocks = mixed_blocks(16, seed);
    packet.bytes = encode_blocks(blocks, 16, 32, &packet.expected);
    packet.samples_after = samples_after_each(blocks, 16);
    return packet;
}

// The samples that a packet cut to `length` bytes must share with the whole
// one: those of every block that lies wholly before the cut.
size_t samples_before_cut(const mixed_packet &packet, size_t length)
{
    size_t samples = 0;
    for (size_t i = 0; i < packet.samples_after.size(); ++i)
        if (packet.expected.block_end_bits[i] <= 8 * length)
            samples = packet.samples_after[i];
    return samples;
}

TEST(MemoryBounds, EveryTruncationStaysInsideThePacketAndKeepsTheBlocksBeforeTheCut)
{
    const auto packet = make_mixed_packet(1);
    std::vector<uint8_t> whole(MAX_DISTRIBUTION_SIZE);
    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    capture_console([&] {
        int32_t whole_bytes = -1;
        ASSERT_EQ(uncompress_data(packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size()),
                                  0x12, whole.data(), &whole_bytes),
                  0);
        ASSERT_EQ(static_cast<size_t>(whole_bytes), 2 * packet.samples_after.back());
        for (size_t length = 0; length <= packet.bytes.size(); ++length) {
            guarded_buffer guarded(length);
            if (length > 0)
                std::memcpy(guarded.data(), packet.bytes.data(), length);
            int32_t bytes = -1;
            ASSERT_EQ(uncompress_data(guarded.data(), static_cast<uint32_t>(length), 0x12,
                                      out.data(), &bytes),
                      0);
            ASSERT_EQ(bytes % 2, 0);
            const size_t kept = 2 * samples_before_cut(packet, length);
            ASSERT_GE(static_cast<size_t>(bytes), kept) << "cut at " << length;
            ASSERT_TRUE(
                std::equal(out.begin(), out.begin() + static_cast<long>(kept), whole.begin()))
                << "cut at " << length;
        }
    });
}

TEST(MemoryBounds, RandomBytesStayInsideThePacketForEveryLci)
{
    std::mt19937 random(3);
    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    capture_console([&] {
        for (uint32_t lci = 0; lci < 256; ++lci) {
            guarded_buffer guarded(1 + random() % 700);
            for (size_t i = 0; i < guarded.size(); ++i)
                guarded.data()[i] = static_cast<uint8_t>(random());
            int32_t bytes = 0;
            const int32_t status = uncompress_data(
                guarded.data(), static_cast<uint32_t>(guarded.size()), lci, out.data(), &bytes);
            ASSERT_TRUE(status == 0 || status == -1);
            if (status == 0) {
                ASSERT_TRUE(bytes >= 0 && bytes <= MAX_DISTRIBUTION_SIZE && bytes % 2 == 0);
            }
        }
    });
}

TEST(MemoryBounds, NothingIsStoredAtOrBeyondTheSampleLimit)
{
    // Limits that end inside blocks of every option, and a zero run that
    // would pass the limit; the residual buffer ends exactly at the limit,
    // and holds the packet's first residuals up to it.
    const auto packet = make_mixed_packet(2);
    const size_t total = packet.samples_after.back();
    const coding_config config{16, 16, 32, 32, 0};
    capture_console([&] {
        for (uint32_t snu = 1; snu < total + 40; snu += 7) {
            guarded_buffer residuals(snu * sizeof(uint16_t));
            std::vector<uint16_t> references(SAMPLE_CAPACITY / 32 + 1);
            const int32_t count = Zerik_decoder(
                packet.bytes.data(), static_cast<int32_t>(packet.bytes.size()), snu,
                reinterpret_cast<uint16_t *>(residuals.data()), references.data(), &config);
            ASSERT_EQ(static_cast<size_t>(count), std::min<size_t>(snu, total)) << "snu " << snu;
            ASSERT_EQ(std::memcmp(residuals.data(), packet.expected.residuals.data(),
                                  static_cast<size_t>(count) * sizeof(uint16_t)),
                      0)
                << "snu " << snu;
        }
    });
}

TEST(MemoryBounds, OddSampleLimitInASecondExtensionBlock)
{
    std::vector<coded_block> blocks(3);
    for (auto &block : blocks) {
        block.kind = option_kind::second_extension;
        block.residuals = {0, 1, 2, 3, 1, 1, 0, 2};
    }
    decoded_stream unused;
    const auto packet = encode_blocks(blocks, 8, 32, &unused);
    const coding_config config{8, 16, 32, 32, 0};
    guarded_buffer residuals(19 * sizeof(uint16_t));
    std::memset(residuals.data(), 0, residuals.size());
    uint16_t references[2] = {};
    int32_t count = 0;
    capture_console([&] {
        count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()), 19,
                              reinterpret_cast<uint16_t *>(residuals.data()), references, &config);
    });
    EXPECT_EQ(count, 19);
    uint16_t last = 0;
    std::memcpy(&last, residuals.data() + 18 * sizeof(uint16_t), sizeof last);
    EXPECT_EQ(last, 2); // position 2 of the third block
}

} // namespace
