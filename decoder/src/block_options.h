// block_options.h - the coding options of one block: zero-block runs, the
// second extension, sample splitting (fundamental sequence included) and no
// compression.
//
// Each is written once, for any reader of bit_reader.h: the block walk runs
// it over the fast reader for the bulk of a packet and over the careful one
// near its end. Each starts at the block's first codeword (identifier and
// reference sample already read), reads every codeword of the block, and
// then, unless the reader has stalled, writes the block's mapped residuals at
// residuals[sample_count + p] for the block's positions p and advances
// sample_count. Every position below the new sample_count is written, those
// that no codeword fills (zero blocks, the reference position) with 0. A
// codeword read that meets the end of the data is taken as its value, cut to
// 16 bits where stored. Nothing is stored at or beyond the caller's sample
// limit; every codeword of the block is read all the same, so the stream
// stays in step. They have no failure of their own and return 0.
#ifndef ZERIK_BLOCK_OPTIONS_H
#define ZERIK_BLOCK_OPTIONS_H

#include "bit_reader.h"
#include "zerik.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zerik
{

// Zero-block codewords 0 to 3 stand for runs of 1 to 4 blocks, 4 for the
// remainder of the segment, 5 and more for themselves.
inline constexpr uint32_t REMAINDER_OF_SEGMENT = 4;

inline constexpr uint32_t MAX_BLOCK_SIZE = 64;

inline uint16_t low16(uint32_t value)
{
    return static_cast<uint16_t>(value & 0xFFFFu);
}

// One run of all-zero blocks. A run that would pass `snu` is cut there;
// `cut` tells whether whole blocks of a run of given length lay beyond it (a
// remainder-of-segment run cut at snu is no overrun: its length is "up to
// the end").
template <class Reader>
[[nodiscard]] ZERIK_ALWAYS_INLINE int32_t decode_zero_block(Reader &bits, uint16_t *residuals,
                                                            size_t &sample_count, size_t snu,
                                                            const coding_config &config, bool &cut)
{
    cut = false;
    const uint32_t codeword = bits.codeword();
    if (codeword == END_OF_DATA || bits.stalled())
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

// The second extension's inverse pairing: the largest beta with
// beta * (beta + 1) / 2 <= gamma, and ms = beta * (beta + 1) / 2.
inline void split_pair_index(uint32_t gamma, uint32_t *beta, uint32_t *ms)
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

template <class Reader>
[[nodiscard]] ZERIK_ALWAYS_INLINE int32_t decode_second_extension(
    Reader &bits, uint16_t *residuals, size_t &sample_count, uint32_t samples_in_block,
    const coding_config &config, [[maybe_unused]] bool has_reference)
{
    // A reference block codes as many pairs as any other: the first value of
    // its first pair lands on the reference position, where the prediction
    // inversion puts the reference sample instead. With an odd block size
    // (possible through Zerik_decoder) the last position has no pair and
    // is 0.
    const uint32_t pairs = config.block_size / 2;
    uint32_t codewords[MAX_BLOCK_SIZE / 2];
    bits.codewords(pairs, codewords);
    if (bits.stalled())
        return 0;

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

// Sample splitting with k from 0 to 13; k = 0 is the fundamental sequence option.
template <class Reader>
[[nodiscard]] ZERIK_ALWAYS_INLINE int32_t
decode_split_block(Reader &bits, uint32_t k, uint16_t *residuals, size_t &sample_count,
                   uint32_t samples_in_block, const coding_config &config, bool has_reference)
{
    // All J positions are coded even when the caller has room for fewer: the
    // codewords come first, then the k-bit fields, in position order.
    const uint32_t first = has_reference ? 1 : 0;
    const uint32_t coded = config.block_size - first;
    uint32_t high[MAX_BLOCK_SIZE];
    bits.codewords(coded, high);
    if (bits.stalled())
        return 0;

    uint16_t *const block = residuals + sample_count;
    // The fields of the positions past the limit are read and dropped.
    const uint32_t stored =
        std::min(coded, samples_in_block > first ? samples_in_block - first : 0);
    const uint32_t *const high_part = high;
    uint16_t *const out = block + first;
    bits.fields(k, stored, [out, high_part, k](uint32_t i, uint32_t low) {
        out[i] = low16((high_part[i] << k) | low);
    });
    bits.fields(k, coded - stored, [](uint32_t, uint32_t) {});
    if (bits.stalled())
        return 0;
    if (first > 0 && samples_in_block > 0)
        block[0] = 0; // the reference position
    sample_count += samples_in_block;
    return 0;
}

template <class Reader>
[[nodiscard]] ZERIK_ALWAYS_INLINE int32_t decode_no_compression(Reader &bits, uint16_t *residuals,
                                                                size_t &sample_count,
                                                                uint32_t samples_in_block,
                                                                const coding_config &config,
                                                                bool has_reference)
{
    // Unlike the other options, only the positions the caller has room for
    // are coded.
    const uint32_t first = has_reference ? 1 : 0;
    uint16_t *block = residuals + sample_count;
    if (samples_in_block > first)
        bits.fields(config.resolution, samples_in_block - first,
                    [out = block + first](uint32_t i, uint32_t value) { out[i] = low16(value); });
    if (bits.stalled())
        return 0;
    if (first > 0 && samples_in_block > 0)
        block[0] = 0; // the reference position
    sample_count += samples_in_block;
    return 0;
}

} // namespace zerik

#endif // ZERIK_BLOCK_OPTIONS_H
