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
// stays in step. They have no failure of their own.
//
// The residuals are words of 16 bits for samples of up to 16 bits, of 32
// bits above: each option is a template over the word too, and values are
// cut to the word where stored.
#ifndef ZERIK_BLOCK_OPTIONS_H
#define ZERIK_BLOCK_OPTIONS_H

#include "bit_reader.h"
#include "zerik.h"
#include "zerik_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zerik
{

// Zero-block codewords 0 to 3 stand for runs of 1 to 4 blocks, 4 for the
// remainder of the segment, 5 and more for themselves.
inline constexpr uint32_t REMAINDER_OF_SEGMENT = 4;

inline constexpr uint32_t MAX_BLOCK_SIZE = 64;

// A stream's coding: the parameters of coding_config, and what else tells
// streams apart (zerik_core.h's ZERIK_ flags, and the width of the option
// identifiers that n and the option set give).
struct stream_format : coding_config {
    uint32_t flags = ZERIK_PREPROCESS;
    uint32_t id_width = 4;
    uint32_t no_compression_id = 15; // option_no_compression(id_width)
    // Whether a no-compression block cut by the caller's limit is read to
    // its end, as the standard codes it; the narrating door reads only the
    // values it has room for, as it always has.
    bool whole_blocks = false;
    bool preprocessed() const { return (flags & ZERIK_PREPROCESS) != 0; }
    bool padded_intervals() const { return (flags & ZERIK_PAD_RSI) != 0; }
};

// The option identifiers of `width` bits: 0 for the low-entropy options (an
// extension bit then tells zero blocks, 0, from the second extension, 1),
// all ones for no compression, and between them sample splitting with
// k = identifier - 1 (the fundamental sequence at k = 0).
inline constexpr uint32_t OPTION_LOW_ENTROPY = 0;
inline constexpr uint32_t option_no_compression(uint32_t width)
{
    return (1u << width) - 1u;
}
inline constexpr uint32_t split_k_of(uint32_t option_id)
{
    return option_id - 1u;
}

// The identifiers' width for n-bit samples: 3 bits up to 8, 4 up to 16, 5
// above; with the restricted option set, 1 bit up to 2 and 2 bits up to 4.
inline constexpr uint32_t option_id_width(uint32_t resolution, bool restricted)
{
    if (restricted && resolution <= 2)
        return 1;
    if (restricted && resolution <= 4)
        return 2;
    return resolution <= 8 ? 3 : resolution <= 16 ? 4 : 5;
}

template <class Word> inline Word low_word(uint32_t value)
{
    return static_cast<Word>(value);
}
inline uint16_t low16(uint32_t value)
{
    return static_cast<uint16_t>(value & 0xFFFFu);
}

// One run of all-zero blocks. A run that would pass `snu` is cut there;
// `cut` tells whether whole blocks of a run of given length lay beyond it (a
// remainder-of-segment run cut at snu is no overrun: its length is "up to
// the end").
// A remainder-of-segment run ends at the end of the segment or of the
// reference interval, whichever comes first: segments count from the start of
// each interval (`block_in_interval` blocks of it lie before the run), and an
// interval's last segment may be shorter than the others.
template <class Reader, class Word>
ZERIK_ALWAYS_INLINE void decode_zero_block(Reader &bits, Word *residuals, size_t &sample_count,
                                           size_t snu, const coding_config &config,
                                           uint32_t block_in_interval, bool &cut)
{
    cut = false;
    const uint32_t codeword = bits.codeword();
    if (codeword == END_OF_DATA || bits.stalled())
        return; // an empty run: the data ended inside the codeword

    uint64_t run;
    if (codeword < REMAINDER_OF_SEGMENT) {
        run = codeword + 1u;
    } else if (codeword == REMAINDER_OF_SEGMENT) {
        run = std::min(config.ref_interval - block_in_interval,
                       config.segment_size - block_in_interval % config.segment_size);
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
    std::fill_n(residuals + sample_count, filled, Word{0});
    sample_count += static_cast<size_t>(filled);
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

template <class Reader, class Word>
ZERIK_ALWAYS_INLINE void decode_second_extension(Reader &bits, Word *residuals,
                                                 size_t &sample_count, uint32_t samples_in_block,
                                                 const coding_config &config,
                                                 [[maybe_unused]] bool has_reference)
{
    // A reference block codes as many pairs as any other: the first value of
    // its first pair lands on the reference position, where the prediction
    // inversion puts the reference sample instead. With an odd block size
    // (possible through Zerik_decoder) the last position has no pair and
    // is 0.
    const uint32_t pairs = config.block_size / 2;
    uint32_t codewords[MAX_BLOCK_SIZE / 2 + CODEWORD_SLACK];
    bits.codewords(pairs, codewords);
    if (bits.stalled())
        return;

    Word *block = residuals + sample_count;
    for (uint32_t p = 0; p < pairs && 2 * p < samples_in_block; ++p) {
        // Pairs of small residuals only: a gamma of 16 bits pairs values up
        // to 360, and a damaged stream's longer ones are cut, which keeps
        // the search short.
        const uint32_t gamma = low16(codewords[p]);
        uint32_t beta = 0;
        uint32_t ms = 0;
        split_pair_index(gamma, &beta, &ms);
        block[2 * p] = low_word<Word>(beta + ms - gamma);
        if (2 * p + 1 < samples_in_block)
            block[2 * p + 1] = low_word<Word>(gamma - ms);
    }
    if (2 * pairs < samples_in_block)
        block[2 * pairs] = 0;
    sample_count += samples_in_block;
}

// Sample splitting with k from 0 to 29; k = 0 is the fundamental sequence
// option. FIXED_J, where it is not 0, is the block size, known where the walk
// is compiled (the fast reader's walks of the common sizes).
template <class Reader, class Word, uint32_t FIXED_J = 0>
ZERIK_ALWAYS_INLINE void decode_split_block(Reader &bits, uint32_t k, Word *residuals,
                                            size_t &sample_count, uint32_t samples_in_block,
                                            const coding_config &config, bool has_reference)
{
    // All J positions are coded even when the caller has room for fewer: the
    // codewords come first, then the k-bit fields, in position order.
    const uint32_t first = has_reference ? 1 : 0;
    const uint32_t coded = (FIXED_J != 0 ? FIXED_J : config.block_size) - first;
    // The high parts in words: a value is cut to the word where stored.
    Word high[MAX_BLOCK_SIZE + CODEWORD_SLACK];
    if constexpr (FIXED_J != 0) {
        if (has_reference) [[unlikely]]
            bits.template codewords<FIXED_J - 1>(high);
        else
            bits.template codewords<FIXED_J>(high);
    } else {
        bits.codewords(coded, high);
    }
    if (bits.stalled())
        return;

    Word *const block = residuals + sample_count;
    // The fields of the positions past the limit are read and dropped.
    const uint32_t stored =
        std::min(coded, samples_in_block > first ? samples_in_block - first : 0);
    const Word *const high_part = high;
    Word *const out = block + first;
    if constexpr (Reader::DEPOSITS) {
        if (k != 0 && k <= Reader::MAX_DEPOSIT_WIDTH)
            bits.split_fields(k, stored, high_part, out);
        else
            bits.fields(k, stored, [out, high_part, k](uint32_t i, uint32_t low) {
                out[i] = low_word<Word>((uint32_t{high_part[i]} << k) | low);
            });
    } else {
        bits.fields(k, stored, [out, high_part, k](uint32_t i, uint32_t low) {
            out[i] = low_word<Word>((uint32_t{high_part[i]} << k) | low);
        });
    }
    if (stored < coded)
        bits.fields(k, coded - stored, [](uint32_t, uint32_t) {});
    if (bits.stalled())
        return;
    if (first > 0 && samples_in_block > 0)
        block[0] = 0; // the reference position
    sample_count += samples_in_block;
}

template <class Reader, class Word>
ZERIK_ALWAYS_INLINE void decode_no_compression(Reader &bits, Word *residuals, size_t &sample_count,
                                               uint32_t samples_in_block,
                                               const stream_format &config, bool has_reference)
{
    const uint32_t first = has_reference ? 1 : 0;
    Word *block = residuals + sample_count;
    if (samples_in_block <= first) {
    } else if constexpr (Reader::DEPOSITS && sizeof(Word) == 2) {
        if (config.resolution == 16)
            bits.raw_fields(samples_in_block - first, block + first);
        else
            bits.fields(config.resolution, samples_in_block - first,
                        [out = block + first](uint32_t i, uint32_t value) {
                            out[i] = low_word<Word>(value);
                        });
    } else {
        bits.fields(
            config.resolution, samples_in_block - first,
            [out = block + first](uint32_t i, uint32_t value) { out[i] = low_word<Word>(value); });
    }
    if (config.whole_blocks && samples_in_block < config.block_size)
        bits.fields(config.resolution, config.block_size - std::max(samples_in_block, first),
                    [](uint32_t, uint32_t) {});
    if (bits.stalled())
        return;
    if (first > 0 && samples_in_block > 0)
        block[0] = 0; // the reference position
    sample_count += samples_in_block;
}

} // namespace zerik

#endif // ZERIK_BLOCK_OPTIONS_H
