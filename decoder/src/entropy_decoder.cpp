// The block walk: option identifiers, reference samples, the option decoder
// for each coded block, and the report of what the stream held.
#include "zerik_internal.h"

#include <algorithm>

namespace zerik
{
namespace
{

constexpr uint32_t OPTION_ID_WIDTH = 4; // CCSDS 121.0 for resolutions of 9 to 16 bits
constexpr uint32_t OPTION_ZERO_OR_SECOND_EXTENSION = 0;
constexpr uint32_t OPTION_FUNDAMENTAL_SEQUENCE = 1;
constexpr uint32_t OPTION_NO_COMPRESSION = 15;

// The report's index of a block's option.
size_t option_index(uint32_t option_id, bool extension_bit)
{
    if (option_id == OPTION_ZERO_OR_SECOND_EXTENSION)
        return extension_bit ? ZERIK_OPTION_SECOND_EXTENSION : ZERIK_OPTION_ZERO_BLOCK;
    if (option_id == OPTION_NO_COMPRESSION)
        return ZERIK_OPTION_NO_COMPRESSION;
    return ZERIK_OPTION_SPLIT_K0 + (option_id - OPTION_FUNDAMENTAL_SEQUENCE);
}

} // namespace

int64_t walk_blocks(const uint8_t *data, size_t size, size_t snu, uint16_t *residuals,
                    uint16_t *references, size_t reference_room, const coding_config &config,
                    narration *log, zerik_report &report)
{
    const uint32_t J = config.block_size;
    const uint32_t r = config.ref_interval;

    report = zerik_report{};
    bit_cursor cursor;
    cursor.log = log;
    size_t sample_count = 0;
    uint64_t block_count = 0;
    uint32_t block_in_interval = 0; // block_count % r, kept without dividing per block
    size_t ref_index = 0;
    bool ref_pending = true;
    uint64_t byte_mark = 0;
    // With no room at all nothing is read: any byte is more than fits.
    int end = snu == 0 && size > 0 ? ZERIK_END_CAPACITY : ZERIK_END_CLEAN;
    bool at_capacity = snu == 0;

    if (log)
        narrate_decoder_start(*log, static_cast<int64_t>(size), snu);
    while (!at_capacity && byte_mark <= size) {
        if (log)
            narrate_block_start(*log, byte_mark, sample_count, block_count + 1);
        const size_t start = sample_count;
        const uint64_t block_start = bit_position(cursor); // no fetch has failed yet
        const auto samples_in_block =
            static_cast<uint32_t>(std::min<size_t>(J, snu - sample_count));

        const uint32_t option_id = read_bits(data, OPTION_ID_WIDTH, cursor, size);
        if (option_id == END_OF_DATA)
            break; // the ordinary end of a packet
        const bool with_reference = ref_pending;
        // The identifier's line, and for identifiers 1 to 15 the option's.
        if (log)
            narrate_option(*log, option_id, with_reference);

        // Where a reference sample is due it comes right after the
        // identifier (after the extension bit for identifier 0).
        const auto take_reference = [&] {
            const uint32_t reference = read_bits(data, config.resolution, cursor, size);
            if (ref_index < reference_room)
                references[ref_index] = static_cast<uint16_t>(reference & 0xFFFFu);
            ++ref_index;
            ref_pending = false;
        };
        int32_t status = 0;
        bool extension_bit = false;
        bool run_cut = false;
        uint64_t blocks = 1; // that this pass completes

        if (option_id == OPTION_ZERO_OR_SECOND_EXTENSION) {
            const uint32_t bit = read_bits(data, 1, cursor, size);
            if (bit == END_OF_DATA)
                break;
            extension_bit = bit == 1;
            if (!extension_bit) {
                if (with_reference)
                    take_reference();
                status = decode_zero_block(data, cursor, size, residuals, sample_count, snu, config,
                                           run_cut);
                // A run cut at snu may end inside a block; that block counts.
                blocks = (sample_count - start + J - 1) / J;
                if (blocks > 0 && log)
                    narrate_zero_run(*log, blocks, with_reference);
            } else {
                if (log)
                    narrate_second_extension(*log, with_reference);
                if (with_reference)
                    take_reference();
                status = decode_second_extension(data, cursor, size, residuals, sample_count,
                                                 samples_in_block, config, with_reference);
            }
        } else if (option_id == OPTION_NO_COMPRESSION) {
            if (with_reference)
                take_reference();
            status = decode_no_compression(data, cursor, size, residuals, sample_count,
                                           samples_in_block, config, with_reference);
        } else {
            const uint32_t k = option_id - OPTION_FUNDAMENTAL_SEQUENCE;
            if (with_reference)
                take_reference();
            status = decode_split_block(data, cursor, size, k, residuals, sample_count,
                                        samples_in_block, config, with_reference);
        }
        if (status != 0) {
            if (log)
                report_option_failure(*log, option_id, extension_bit);
            return -1;
        }

        // A read that ran out inside the block took the end for data: the
        // packet is cut short, unless all it held from the block's start on
        // was zeros that give no samples, which is how fill reads.
        if (cursor.next_byte > size) {
            if (blocks > 0 || !only_zero_bits_from(data, size, block_start))
                end = ZERIK_END_TRUNCATED;
            if (blocks == 0)
                break;
        } else {
            report.bits_used = bit_position(cursor);
        }
        // A reference read in the fill belongs to no block: it is not counted.
        if (blocks > 0) {
            report.option_blocks[option_index(option_id, extension_bit)] += blocks;
            report.references += with_reference ? 1 : 0;
        }
        block_count += blocks;
        const uint64_t in_interval = block_in_interval + blocks;
        block_in_interval = static_cast<uint32_t>(in_interval < r ? in_interval : in_interval % r);
        if (block_in_interval == 0)
            ref_pending = true;
        if (sample_count >= snu) {
            at_capacity = true;
            if (run_cut && end == ZERIK_END_CLEAN)
                end = ZERIK_END_CAPACITY;
            break;
        }
        byte_mark = cursor.next_byte;
    }
    // Coded blocks beyond the caller's room make the packet longer than it.
    if (at_capacity && snu > 0 && end == ZERIK_END_CLEAN &&
        !only_zero_bits_from(data, size, report.bits_used))
        end = ZERIK_END_CAPACITY;
    if (log)
        narrate_decoder_end(*log, sample_count);

    report.samples = sample_count;
    report.blocks = static_cast<size_t>(block_count);
    report.bits_left = uint64_t{size} * 8 - report.bits_used;
    report.end = end;
    return static_cast<int64_t>(sample_count);
}

} // namespace zerik
