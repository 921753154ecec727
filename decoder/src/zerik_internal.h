// zerik_internal.h - the decoder's stages, shared by every door of the
// library and by its unit tests; the programs see only the public headers.
//
// The road of one packet, one source file per stage:
//   bit_reader.cpp       bytes -> fixed-width fields and fundamental-sequence codewords
//   block_options.cpp    one coded block (or zero-block run) -> mapped residuals
//   entropy_decoder.cpp  the block walk: option identifiers, reference samples, the report
//   prediction.cpp       mapped residuals + reference samples -> samples
// and the doors onto it:
//   library_entry.cpp    the narrating door: uncompress_data, Zerik_decoder
//   core_api.cpp         the quiet door: zerik_decode and the rest of zerik_core.h
// The walk reports its progress to a narration (narration.h: where the text
// goes) in the texts of console.cpp (every text the library prints), or to
// none at all.
#ifndef ZERIK_INTERNAL_H
#define ZERIK_INTERNAL_H

#include "zerik.h"
#include "zerik_core.h"

#include <cstddef>
#include <cstdint>

namespace zerik
{

struct narration;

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
//    The block walk compares it with size to notice the end. It is 64 bits
//    wide, so that no size and no number of failed fetches makes it wrap.
//    A failed fetch changes nothing else, so the bits still in current_byte
//    stay readable.
//  - No byte at or beyond data[size] is ever touched.
// `log`, when set, is the narration that must be written out before the
// reader reports the end of the data on standard error.
struct bit_cursor {
    uint8_t current_byte = 0;
    int32_t bits_left = 0;
    uint64_t next_byte = 0;
    narration *log = nullptr;
};

// The next `width` (0 to 16) bits as an unsigned number, first bit read most
// significant. END_OF_DATA, after the "feob" line on standard error when the
// cursor's narration is the console's, when the packet ends first.
uint32_t read_bits(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size);

// The number of 0 bits before the next 1 bit, which is consumed too.
// END_OF_DATA, silently, when the packet ends before a 1 bit.
uint32_t read_fs_codeword(const uint8_t *data, bit_cursor &cursor, size_t size);

// `count` fields of `width` bits, or `count` codewords, into values[]: the
// same values, cursor and console lines as that many single reads.
void read_fields(const uint8_t *data, uint32_t width, bit_cursor &cursor, size_t size,
                 uint32_t count, uint32_t *values);
void read_fs_codewords(const uint8_t *data, bit_cursor &cursor, size_t size, uint32_t count,
                       uint32_t *values);

// The cursor's position in bits from the start of the packet; meaningful
// while no fetch has failed (next_byte <= size).
uint64_t bit_position(const bit_cursor &cursor);

// Whether every bit of the packet from bit `position` on is 0: fill, which
// can hold no coded block.
bool only_zero_bits_from(const uint8_t *data, size_t size, uint64_t position);

// ---------------------------------------------------------------------------
// Block option decoders
//
// Each starts at the block's first codeword (identifier and reference sample
// already read), writes the block's mapped residuals at residuals[sample_count
// + p] for the block's positions p and advances sample_count. Every position
// below the new sample_count is written, those that no codeword fills (zero
// blocks, the reference position) with 0. A codeword read that meets the end
// of the data is taken as its value, cut to 16 bits where stored. Nothing is
// stored at or beyond the caller's sample limit; every codeword of the block
// is read all the same, so the stream stays in step. They have no failure of
// their own and return 0.

// One run of all-zero blocks. A run that would pass `snu` is cut there;
// `cut` tells whether whole blocks of a run of given length lay beyond it (a
// remainder-of-segment run cut at snu is no overrun: its length is "up to
// the end").
[[nodiscard]] int32_t decode_zero_block(const uint8_t *data, bit_cursor &cursor, size_t size,
                                        uint16_t *residuals, size_t &sample_count, size_t snu,
                                        const coding_config &config, bool &cut);

[[nodiscard]] int32_t decode_second_extension(const uint8_t *data, bit_cursor &cursor, size_t size,
                                              uint16_t *residuals, size_t &sample_count,
                                              uint32_t samples_in_block,
                                              const coding_config &config, bool has_reference);

// Sample splitting with k from 0 to 13; k = 0 is the fundamental sequence option.
[[nodiscard]] int32_t decode_split_block(const uint8_t *data, bit_cursor &cursor, size_t size,
                                         uint32_t k, uint16_t *residuals, size_t &sample_count,
                                         uint32_t samples_in_block, const coding_config &config,
                                         bool has_reference);

[[nodiscard]] int32_t decode_no_compression(const uint8_t *data, bit_cursor &cursor, size_t size,
                                            uint16_t *residuals, size_t &sample_count,
                                            uint32_t samples_in_block, const coding_config &config,
                                            bool has_reference);

// The second extension's inverse pairing: the largest beta with
// beta * (beta + 1) / 2 <= gamma, and ms = beta * (beta + 1) / 2.
void split_pair_index(uint32_t gamma, uint32_t *beta, uint32_t *ms);

// ---------------------------------------------------------------------------
// The block walk

// Whether the walk can decode with these parameters: block_size 1 to 64,
// resolution 1 to 16, ref_interval and segment_size 1 or more.
bool config_is_decodable(const coding_config &config);

// Walks the packet block by block into residuals[0 .. snu) and the reference
// samples into references[0 .. reference_room), narrating to `log` when it is
// set, and fills `report` (samples is the count returned). Returns the number
// of sample positions filled, at most snu; -1 when an option decoder fails.
// The configuration must be decodable.
int64_t walk_blocks(const uint8_t *data, size_t size, size_t snu, uint16_t *residuals,
                    uint16_t *references, size_t reference_room, const coding_config &config,
                    narration *log, zerik_report &report);

// The references a walk of `snu` positions over a packet of `size` bytes can
// meet: one per r blocks, and one more for a last, partly filled interval,
// but no more than the packet can reach.
size_t reference_room_for(size_t snu, size_t size, const coding_config &config);

// ---------------------------------------------------------------------------
// Prediction inversion

// Undoes the unit-delay predictor and the prediction error mapper for the
// first `count` positions: every r * J positions restart from the next
// reference sample, the others add the unmapped residual to the sample
// before. residuals and samples may be the same array. Has no failure of its
// own and returns 0.
[[nodiscard]] int32_t invert_prediction(const uint16_t *residuals, uint16_t *samples,
                                        const uint16_t *references, const coding_config &config,
                                        size_t count);

// ---------------------------------------------------------------------------
// Coding parameters

// The LCI's parameters, as the narrating door derives them: resolution 16,
// segment_size equal to ref_interval, a field 0 where its group is empty.
coding_config config_from_lci(uint32_t lci);

// ---------------------------------------------------------------------------
// Console texts (console.cpp), each to a narration: progress is narrated,
// errors go to standard error where the narration is the console's.

void report_end_of_data(narration &log, uint32_t bits_wanted, uint32_t partial_value);

void narrate_decoder_start(narration &log, int64_t size, uint64_t snu);
void narrate_block_start(narration &log, uint64_t byte_mark, uint64_t sample_count,
                         uint64_t block_id);
void narrate_option(narration &log, uint32_t option_id, bool with_reference);
void narrate_zero_run(narration &log, uint64_t run, bool with_reference);
void narrate_second_extension(narration &log, bool with_reference);
void narrate_decoder_end(narration &log, uint64_t sample_count);
void report_option_failure(narration &log, uint32_t option_id, bool extension_bit);

void narrate_library_banner(narration &log);
void narrate_lci(narration &log, uint32_t lci);
void narrate_parameters(narration &log, uint64_t size, uint32_t lci, const coding_config &config);
void report_lci_without_block_size(narration &log, uint32_t lci);
void report_lci_without_ref_interval(narration &log, uint32_t lci);
void report_size_too_large(narration &log, uint32_t size);
void report_out_of_memory(narration &log);
void report_entropy_failure(narration &log);
void report_prediction_failure(narration &log);

// Before any narration.
void report_bad_config(const coding_config &config);

} // namespace zerik

#endif // ZERIK_INTERNAL_H
