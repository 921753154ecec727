// The coding options of one block: zero-block runs, the second extension,
// sample splitting (fundamental sequence included) and no compression.
#include "zerik_internal.h"

#include <algorithm>

namespace zerik
{
namespace
{

// Zero-block codewords 0 to 3 stand for runs of 1 to 4 blocks, 4 for the
// remainder of the segment, 5 and more for themselves.
constexpr uint32_t REMAINDER_OF_SEGMENT = 4;

constexpr uint32_t MAX_BLOCK_SIZE = 64;

inline uint16_t low16(uint32_t value)
{
    return static_cast<uint16_t>(value & 0xFFFFu);
}

} // namespace

int32_t decode_zero_block(const uint8_t *data, bit_cursor &cursor, size_t size, uint16_t *residuals,
                          size_t &sample_count, size_t snu, const coding_config &config, bool &cut)
{
    cut = false;
    const uint32_t codeword = read_fs_codeword(data, cursor, size);
    if (codeword == END_OF_DATA)
        return 0; // an empty run: the data ended inside the codeword

    uint64_t run;
    if (codeword < REMAINDER_OF_SEGMENT) {
        run = codeword + 1u;
    } else if (codeword == REMAINDER_OF_SEGMENT) {
        const uint64_t blocks_before = sample_count / config.block_size;
        run = std::min(config.ref_interval - blocks_before % config.ref_interval,
                       config.segment_size - blocks_before % config.segment_size);
    } else {
        run = codeword;
    }
    // The run length comes from the stream and may reach far past the caller's
    // room: compared with the room rather than added to the count. A run whose
    // last block the room reaches, as a stream's last, padded block does, is
    // no overrun; nor is a remainder-of-segment run, whose length is "up to
    // the end".
    const uint64_t room = snu - sample_count;
    uint64_t filled = run * config.block_size;
    if (filled > room) {
        cut = codeword != REMAINDER_OF_SEGMENT && filled - room >= config.block_size;
        filled = room;
    }
    std::fill_n(residuals + sample_count, filled, uint16_t{0});
    sample_count += static_cast<size_t>(filled);
    return 0;
}

int32_t decode_second_extension(const uint8_t *data, bit_cursor &cursor, size_t size,
                                uint16_t *residuals, size_t &sample_count,
                                uint32_t samples_in_block, const coding_config &config,
                                [[maybe_unused]] bool has_reference)
{
    // A reference block codes as many pairs as any other: the first value of
    // its first pair lands on the reference position, where the prediction
    // inversion puts the reference sample instead. With an odd block size
    // (possible through Zerik_decoder) the last position has no pair and
    // is 0.
    const uint32_t pairs = config.block_size / 2;
    uint32_t codewords[MAX_BLOCK_SIZE / 2];
    read_fs_codewords(data, cursor, size, pairs, codewords);

    uint16_t *block = residuals + sample_count;
    for (uint32_t p = 0; p < pairs && 2 * p < samples_in_block; ++p) {
        const uint32_t gamma = low16(codewords[p]);
        uint32_t beta = 0;
        uint32_t ms = 0;
        split_pair_index(gamma, &beta, &ms);
        block[2 * p] = low16(beta + ms - gamma);
        if (2 * p + 1 < samples_in_block)
            block[2 * p + 1] = low16(gamma - ms);
    }
    if (2 * pairs < samples_in_block)
        block[2 * pairs] = 0;
    sample_count += samples_in_block;
    return 0;
}

void split_pair_index(uint32_t gamma, uint32_t *beta, uint32_t *ms)
{
    // The second extension codes pairs of small residuals, so gamma is
    // small and counting up is quick.
    uint32_t b = 0;
    uint32_t m = 0;
    while (gamma > m + b) {
        ++b;
        m += b;
    }
    *beta = b;
    *ms = m;
}

int32_t decode_split_block(const uint8_t *data, bit_cursor &cursor, size_t size, uint32_t k,
                           uint16_t *residuals, size_t &sample_count, uint32_t samples_in_block,
                           const coding_config &config, bool has_reference)
{
    // All J positions are coded even when the caller has room for fewer: the
    // codewords come first, then the k-bit fields, in position order.
    const uint32_t first = has_reference ? 1 : 0;
    const uint32_t coded = config.block_size - first;
    uint32_t high[MAX_BLOCK_SIZE];
    uint32_t low[MAX_BLOCK_SIZE];
    read_fs_codewords(data, cursor, size, coded, high + first);
    read_fields(data, k, cursor, size, coded, low + first);

    uint16_t *block = residuals + sample_count;
    const uint32_t stored = std::min(config.block_size, samples_in_block);
    if (first > 0 && stored > 0)
        block[0] = 0; // the reference position
    for (uint32_t p = first; p < stored; ++p)
        block[p] = low16((high[p] << k) | low[p]);
    sample_count += samples_in_block;
    return 0;
}

int32_t decode_no_compression(const uint8_t *data, bit_cursor &cursor, size_t size,
                              uint16_t *residuals, size_t &sample_count, uint32_t samples_in_block,
                              const coding_config &config, bool has_reference)
{
    // Unlike the other options, only the positions the caller has room for
    // are coded.
    const uint32_t first = has_reference ? 1 : 0;
    if (first > 0 && samples_in_block > 0)
        residuals[sample_count] = 0; // the reference position
    if (samples_in_block > first) {
        uint32_t values[MAX_BLOCK_SIZE];
        read_fields(data, config.resolution, cursor, size, samples_in_block - first, values);
        uint16_t *block = residuals + sample_count;
        for (uint32_t p = first; p < samples_in_block; ++p)
            block[p] = low16(values[p - first]);
    }
    sample_count += samples_in_block;
    return 0;
}

} // namespace zerik
