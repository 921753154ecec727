// The block walk: option identifiers, reference samples, and the option
// decoder for each coded block.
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

constexpr uint32_t MAX_BLOCK_SIZE = 64;
constexpr uint32_t MAX_RESOLUTION = 16;

bool config_is_decodable(const coding_config &config)
{
    return config.block_size >= 1 && config.block_size <= MAX_BLOCK_SIZE &&
           config.resolution >= 1 && config.resolution <= MAX_RESOLUTION &&
           config.ref_interval >= 1 && config.segment_size >= 1;
}

} // namespace
} // namespace zerik

using namespace zerik;

extern "C" ZERIK_API int32_t Zerik_decoder(const uint8_t *data, int32_t size, uint32_t snu,
                                           uint16_t *residuals, uint16_t *references,
                                           const coding_config *config)
{
    if (!config_is_decodable(*config)) {
        report_bad_config(*config);
        return -1;
    }
    const uint32_t J = config->block_size;
    const uint32_t r = config->ref_interval;

    narration pending;
    bit_cursor cursor;
    cursor.pending = &pending;
    uint32_t sample_count = 0;
    uint32_t block_count = 0;
    uint32_t block_in_interval = 0; // block_count % r, kept without dividing per block
    uint32_t ref_index = 0;
    bool ref_pending = true;
    int32_t byte_mark = 0;

    narrate_decoder_start(pending, size, snu);
    while (snu > 0 && byte_mark <= size) {
        narrate_block_start(pending, byte_mark, sample_count, block_count + 1);
        const uint32_t start = sample_count;
        const uint32_t samples_in_block = std::min(J, snu - sample_count);

        const uint32_t option_id = read_bits(data, OPTION_ID_WIDTH, cursor, size);
        if (option_id == END_OF_DATA)
            break; // the ordinary end of a packet
        const bool with_reference = ref_pending;
        // The identifier's line, and for identifiers 1 to 15 the option's.
        narrate_option(pending, option_id, with_reference);

        // Where a reference sample is due it comes right after the
        // identifier (after the extension bit for identifier 0).
        const auto take_reference = [&] {
            const uint32_t reference = read_bits(data, config->resolution, cursor, size);
            references[ref_index++] = static_cast<uint16_t>(reference & 0xFFFFu);
            ref_pending = false;
        };
        int32_t status = 0;
        bool extension_bit = false;
        uint32_t blocks = 1; // that this pass completes

        if (option_id == OPTION_ZERO_OR_SECOND_EXTENSION) {
            const uint32_t bit = read_bits(data, 1, cursor, size);
            if (bit == END_OF_DATA)
                break;
            extension_bit = bit == 1;
            if (!extension_bit) {
                if (with_reference)
                    take_reference();
                status = decode_zero_block(data, cursor, size, sample_count, snu, *config);
                // A run cut at snu may end inside a block; that block counts.
                const uint32_t run = (sample_count - start + J - 1) / J;
                if (run > 0)
                    narrate_zero_run(pending, run, with_reference);
                blocks = run;
            } else {
                narrate_second_extension(pending, with_reference);
                if (with_reference)
                    take_reference();
                status = decode_second_extension(data, cursor, size, residuals, sample_count,
                                                 samples_in_block, *config, with_reference);
            }
        } else if (option_id == OPTION_NO_COMPRESSION) {
            if (with_reference)
                take_reference();
            status = decode_no_compression(data, cursor, size, residuals, sample_count,
                                           samples_in_block, *config, with_reference);
        } else {
            const uint32_t k = option_id - OPTION_FUNDAMENTAL_SEQUENCE;
            if (with_reference)
                take_reference();
            status = decode_split_block(data, cursor, size, k, residuals, sample_count,
                                        samples_in_block, *config, with_reference);
        }
        if (status != 0) {
            report_option_failure(pending, option_id, extension_bit);
            return -1;
        }

        block_count += blocks;
        block_in_interval += blocks;
        if (block_in_interval >= r)
            block_in_interval %= r;
        if (block_in_interval == 0)
            ref_pending = true;
        if (sample_count >= snu)
            break;
        byte_mark = cursor.next_byte;
    }
    narrate_decoder_end(pending, sample_count);
    return static_cast<int32_t>(sample_count);
}
