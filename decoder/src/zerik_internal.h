// zerik_internal.h - the decoder's stages, shared by the library's sources and
// its unit tests; the program sees only zerik.h.
//
// The road of one packet, one source file per stage:
//   bit_reader.cpp       bytes -> fixed-width fields and fundamental-sequence codewords
//   block_options.cpp    one coded block (or zero-block run) -> mapped residuals
//   entropy_decoder.cpp  the block walk: option identifiers, reference samples (Zerik_decoder)
//   prediction.cpp       mapped residuals + reference samples -> samples
//   library_entry.cpp    LCI -> coding_config, working buffers, samples -> bytes (uncompress_data)
//   console.cpp          every text the library prints
#ifndef ZERIK_INTERNAL_H
#define ZERIK_INTERNAL_H

#include "zerik.h"

#include <cstddef>
#include <cstdint>

namespace zerik
{

// ---------------------------------------------------------------------------
// Narration that a decoding call has put together but not yet written: the
// per-block lines gather here and reach standard output in large writes.
// Anything about to go to standard error writes out what waits here first,
// so that the console keeps the order of events.
// A number of the block line kept as decimal text: the block walk's counters
// grow by small steps, which mostly change only their last two digits. The
// digits end at `digits + END`; the bytes after them are room for copying a
// fixed width.
struct decimal_text {
    static constexpr size_t END = 16;
    char digits[2 * END];
    uint32_t value = 0;
    uint32_t last_two = 0; // value % 100
    uint32_t length = 0;
};

// It also keeps the parts of the block line that stay the same for the
// whole packet, written out once, and the line's numbers as decimal text.
struct narration {
    static constexpr size_t CAPACITY = 8192;
    size_t length = 0;
    char text[CAPACITY];
    char packet_size[32]; // "|sz:%d][REL:"
    size_t packet_size_length = 0;
    char sample_limit[40]; // "|SNU:%u] BLOCK-ID(): "
    size_t sample_limit_length = 0;
    decimal_text byte_mark, sample_count, block_id;
};

// Writes out what waits and empties it.
void write_narration(narration &pending);

// ---------------------------------------------------------------------------
// Bit reader
//
// The packet is read most significant bit first within each byte, bytes in
// file order, with no alignment anywhere. The stream has no length field and
// no end marker: a read that needs a byte beyond the packet is the end.
//
// Invariants of bit_cursor:
//  - current_byte holds the not yet consumed bits of the most recently fetched
//    byte, left-aligned (the next bit is bit 7); consumed bits are shifted out,
//    so the bits below the unconsumed ones are zero.
//  - bits_left is 0 to 8, the number of unconsumed bits in current_byte.
//  - next_byte counts fetch attempts, failed ones included: after the first
//    failed fetch it is size + 1, and it grows by one with each further one.
//    The block walk compares it with size to notice the end. A failed fetch
//    changes nothing else, so the bits still in current_byte stay readable.
//  - No byte at or beyond data[size] is ever touched.
// `pending`, when set, is the narration that must reach standard output
// before the reader reports the end of the data on standard error.
struct bit_cursor {
    uint8_t current_byte = 0;
    int32_t bits_left = 0;
    int32_t next_byte = 0;
    narration *pending = nullptr;
};

// The next `width` (0 to 16) bits as an unsigned number, first bit read most
// significant. END_OF_DATA, after the "feob" line on standard error, when the
// packet ends first.
uint32_t read_bits(const uint8_t *data, uint32_t width, bit_cursor &cursor, int32_t size);

// The number of 0 bits before the next 1 bit, which is consumed too.
// END_OF_DATA, silently, when the packet ends before a 1 bit.
uint32_t read_fs_codeword(const uint8_t *data, bit_cursor &cursor, int32_t size);

// `count` fields of `width` bits, or `count` codewords, into values[]: the
// same values, cursor and console lines as that many single reads.
void read_fields(const uint8_t *data, uint32_t width, bit_cursor &cursor, int32_t size,
                 uint32_t count, uint32_t *values);
void read_fs_codewords(const uint8_t *data, bit_cursor &cursor, int32_t size, uint32_t count,
                       uint32_t *values);

// ---------------------------------------------------------------------------
// Block option decoders
//
// Each starts at the block's first codeword (identifier and reference sample
// already read), writes the block's mapped residuals at residuals[sample_count
// + p] for the block's positions p and advances sample_count. A codeword read
// that meets the end of the data is taken as its value, cut to 16 bits where
// stored. Nothing is stored at or beyond the caller's sample limit; every
// codeword of the block is read all the same, so the stream stays in step.
// They have no failure of their own and return 0.

// One run of all-zero blocks; writes nothing, since the caller's buffer is
// zero-filled. A run that would pass `snu` is cut there.
[[nodiscard]] int32_t decode_zero_block(const uint8_t *data, bit_cursor &cursor, int32_t size,
                                        uint32_t &sample_count, uint32_t snu,
                                        const coding_config &config);

[[nodiscard]] int32_t decode_second_extension(const uint8_t *data, bit_cursor &cursor, int32_t size,
                                              uint16_t *residuals, uint32_t &sample_count,
                                              uint32_t samples_in_block,
                                              const coding_config &config, bool has_reference);

// Sample splitting with k from 0 to 13; k = 0 is the fundamental sequence option.
[[nodiscard]] int32_t decode_split_block(const uint8_t *data, bit_cursor &cursor, int32_t size,
                                         uint32_t k, uint16_t *residuals, uint32_t &sample_count,
                                         uint32_t samples_in_block, const coding_config &config,
                                         bool has_reference);

[[nodiscard]] int32_t decode_no_compression(const uint8_t *data, bit_cursor &cursor, int32_t size,
                                            uint16_t *residuals, uint32_t &sample_count,
                                            uint32_t samples_in_block, const coding_config &config,
                                            bool has_reference);

// The second extension's inverse pairing: the largest beta with
// beta * (beta + 1) / 2 <= gamma, and ms = beta * (beta + 1) / 2.
void split_pair_index(uint32_t gamma, uint32_t *beta, uint32_t *ms);

// ---------------------------------------------------------------------------
// Prediction inversion

// Undoes the unit-delay predictor and the prediction error mapper for the
// first `count` positions: every r * J positions restart from the next
// reference sample, the others add the unmapped residual to the sample
// before. Has no failure of its own and returns 0.
[[nodiscard]] int32_t invert_prediction(const uint16_t *residuals, uint16_t *samples,
                                        const uint16_t *references, const coding_config &config,
                                        int32_t count);

// ---------------------------------------------------------------------------
// Console texts (console.cpp). Progress goes to standard output; errors go
// to standard error, after standard output has been flushed so that a log
// merging the two keeps the order of events.

// The per-block lines go to `pending`, everything else straight to the
// console (after `pending`, where a function is given one).

void report_end_of_data(const bit_cursor &cursor, uint32_t bits_wanted, uint32_t partial_value);

void narrate_decoder_start(narration &pending, int32_t size, uint32_t snu);
void narrate_block_start(narration &pending, int32_t byte_mark, uint32_t sample_count,
                         uint32_t block_id);
void narrate_option(narration &pending, uint32_t option_id, bool with_reference);
void narrate_zero_run(narration &pending, uint32_t run, bool with_reference);
void narrate_second_extension(narration &pending, bool with_reference);
void narrate_decoder_end(narration &pending, uint32_t sample_count);
void report_option_failure(narration &pending, uint32_t option_id, bool extension_bit);
void report_bad_config(const coding_config &config);

void narrate_library_banner();
void narrate_lci(uint32_t lci);
void narrate_parameters(uint32_t size, uint32_t lci, const coding_config &config);
void report_lci_without_block_size(uint32_t lci);
void report_lci_without_ref_interval(uint32_t lci);
void report_size_too_large(uint32_t size);
void report_out_of_memory();
void report_entropy_failure();
void report_prediction_failure();

} // namespace zerik

#endif // ZERIK_INTERNAL_H
