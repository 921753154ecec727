// Reads stop at the packet's end and writes at the buffers' ends: every
// buffer here ends against an inaccessible page.
#include "support/block_encoder.h"
#include "support/console_capture.h"
#include "support/guarded_buffer.h"
#include "support/test_files.h"
#include "zerik.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace zerik_test;

namespace
{

// A packet of every option, J = 16, r = 32, with the given seed.
std::vector<uint8_t> mixed_packet(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<coded_block> blocks;
    for (int i = 0; i < 80; ++i) {
        coded_block block{};
        block.residuals.resize(16);
        switch (i % 4) {
        case 0:
            block.kind = option_kind::split;
            block.k = static_cast<uint32_t>(random() % 14);
            break;
        case 1:
            block.kind = option_kind::second_extension;
            break;
        case 2:
            block.kind = option_kind::no_compression;
            break;
        case 3:
            block.kind = option_kind::zero_run;
            block.run = 1 + static_cast<uint32_t>(random() % 3);
            break;
        }
        for (auto &v : block.residuals)
            v = static_cast<uint16_t>(block.kind == option_kind::split ? random() % (6u << block.k)
                                      : block.kind == option_kind::no_compression ? random()
                                                                                  : random() % 3);
        blocks.push_back(block);
    }
    decoded_stream unused;
    return encode_blocks(blocks, 16, 32, &unused);
}

TEST(MemoryBounds, EveryTruncationStaysInsideThePacket)
{
    const auto packet = mixed_packet(1);
    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    capture_console([&] {
        for (size_t length = 0; length <= packet.size(); ++length) {
            guarded_buffer guarded(length);
            if (length > 0)
                std::memcpy(guarded.data(), packet.data(), length);
            int32_t bytes = -1;
            ASSERT_EQ(uncompress_data(guarded.data(), static_cast<uint32_t>(length), 0x12,
                                      out.data(), &bytes),
                      0);
            ASSERT_EQ(bytes % 2, 0);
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
    // would pass the limit; the residual buffer ends exactly at the limit.
    const auto packet = mixed_packet(2);
    const coding_config config{16, 16, 32, 32, 0};
    capture_console([&] {
        for (uint32_t snu = 1; snu < 700; snu += 7) {
            guarded_buffer residuals(snu * sizeof(uint16_t));
            std::memset(residuals.data(), 0, residuals.size());
            std::vector<uint16_t> references(SAMPLE_CAPACITY / 32 + 1);
            const int32_t count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()),
                                                snu, reinterpret_cast<uint16_t *>(residuals.data()),
                                                references.data(), &config);
            ASSERT_GE(count, 0);
            ASSERT_LE(static_cast<uint32_t>(count), snu);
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
