// A test-side coder of blocks: writes option identifiers, reference samples
// and codewords as the stream format lays them out, so that round trips
// check the decoder against the format rather than against itself.
#pragma once

#include "bit_writer.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zerik_test
{

enum class option_kind { zero_run, second_extension, split, no_compression };

struct coded_block {
    option_kind kind;
    uint32_t k = 0;                    // split: 0 to 13
    uint32_t run = 1;                  // zero_run: blocks in the run
    bool remainder_of_segment = false; // zero_run: code the run as "to the end of the interval"
    uint16_t reference = 0;            // used when the block is due a reference sample
    std::vector<uint16_t> residuals;   // J mapped residuals, except for zero runs
};

// What a decoder must produce from the blocks: residuals per position and the
// reference samples in stream order.
struct decoded_stream {
    std::vector<uint16_t> residuals;
    std::vector<uint16_t> references;
    std::vector<uint64_t> block_end_bits; // where each block's last bit ends
};

inline std::vector<uint8_t> encode_blocks(const std::vector<coded_block> &blocks, uint32_t J,
                                          uint32_t r, decoded_stream *expected)
{
    bit_writer writer;
    uint32_t block_count = 0;
    for (const auto &block : blocks) {
        const bool with_reference = block_count % r == 0;
        auto put_reference = [&] {
            if (with_reference) {
                writer.put(block.reference, 16);
                expected->references.push_back(block.reference);
            }
        };
        switch (block.kind) {
        case option_kind::zero_run: {
            writer.put(0, 4).put(0, 1);
            put_reference();
            if (block.remainder_of_segment)
                writer.put_fs(4);
            else
                writer.put_fs(block.run <= 4 ? block.run - 1 : block.run);
            expected->residuals.insert(expected->residuals.end(), std::size_t{block.run} * J, 0);
            block_count += block.run;
            break;
        }
        case option_kind::second_extension: {
            writer.put(0, 4).put(1, 1);
            put_reference();
            for (uint32_t i = 0; i < J; i += 2) {
                const uint32_t d0 = block.residuals[i], d1 = block.residuals[i + 1];
                writer.put_fs((d0 + d1) * (d0 + d1 + 1) / 2 + d1);
            }
            expected->residuals.insert(expected->residuals.end(), block.residuals.begin(),
                                       block.residuals.end());
            ++block_count;
            break;
        }
        case option_kind::split: {
            writer.put(block.k + 1, 4);
            put_reference();
            const uint32_t first = with_reference ? 1 : 0;
            for (uint32_t i = first; i < J; ++i)
                writer.put_fs(uint32_t{block.residuals[i]} >> block.k);
            for (uint32_t i = first; i < J; ++i)
                writer.put(block.residuals[i], block.k);
            expected->residuals.insert(expected->residuals.end(), block.residuals.begin(),
                                       block.residuals.end());
            if (with_reference)
                expected->residuals[expected->residuals.size() - J] = 0;
            ++block_count;
            break;
        }
        case option_kind::no_compression: {
            writer.put(15, 4);
            put_reference();
            for (uint32_t i = with_reference ? 1 : 0; i < J; ++i)
                writer.put(block.residuals[i], 16);
            expected->residuals.insert(expected->residuals.end(), block.residuals.begin(),
                                       block.residuals.end());
            if (with_reference)
                expected->residuals[expected->residuals.size() - J] = 0;
            ++block_count;
            break;
        }
        }
        expected->block_end_bits.push_back(writer.bit_count());
    }
    return writer.bytes();
}

// The samples that the blocks stand for, block after block: a zero run
// counts as its blocks.
inline std::vector<size_t> samples_after_each(const std::vector<coded_block> &blocks, uint32_t J)
{
    std::vector<size_t> after;
    size_t samples = 0;
    for (const auto &block : blocks) {
        samples += size_t{J} * (block.kind == option_kind::zero_run ? block.run : 1);
        after.push_back(samples);
    }
    return after;
}

// 80 blocks of every option in turn (split with any k, second extension, no
// compression, zero runs of 1 to 3 blocks), J residuals each.
inline std::vector<coded_block> mixed_blocks(uint32_t J, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<coded_block> blocks;
    for (int i = 0; i < 80; ++i) {
        coded_block block{};
        block.residuals.resize(J);
        block.reference = static_cast<uint16_t>(random());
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
    return blocks;
}

} // namespace zerik_test
