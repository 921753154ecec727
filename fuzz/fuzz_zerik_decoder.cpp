// Fuzzes Zerik_decoder: six leading bytes choose the configuration and the
// sample limit, the rest is the packet.
//   byte 0: block_size (0 to 66, 0 and above 64 refused)
//   byte 1: ref_interval (0 refused)
//   bytes 2-3: snu, little endian
//   byte 4: resolution (0 to 17, 0 and 17 refused)
//   byte 5: segment_size (0 means ref_interval)
#include "fuzz_support.h"
#include "zerik.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    using zerik_fuzz::require;
    zerik_fuzz::silence_standard_output();
    constexpr size_t HEADER = 6;
    if (input_size < HEADER)
        return 0;
    coding_config config{};
    config.block_size = input[0] % 67u;
    config.ref_interval = input[1];
    const uint32_t snu = input[2] | uint32_t{input[3]} << 8;
    config.resolution = input[4] % 18u;
    config.segment_size = input[5] ? input[5] : config.ref_interval;

    const bool decodable = config.block_size >= 1 && config.block_size <= 64 &&
                           config.resolution >= 1 && config.resolution <= 16 &&
                           config.ref_interval >= 1 && config.segment_size >= 1;
    // Buffers of exactly the promised sizes: snu residuals, and one reference
    // per ref_interval blocks (whole or partial) plus one.
    std::vector<uint16_t> residuals(snu);
    size_t reference_room = 1;
    if (decodable && snu > 0) {
        const uint32_t blocks = (snu + config.block_size - 1) / config.block_size;
        reference_room = (blocks - 1) / config.ref_interval + 1;
    }
    std::vector<uint16_t> references(reference_room);
    const std::vector<uint8_t> packet(input + HEADER, input + input_size);

    const int32_t count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()), snu,
                                        residuals.data(), references.data(), &config);
    if (decodable) {
        require(count >= 0, "a decodable configuration never fails");
        require(static_cast<uint32_t>(count) <= snu, "count never above snu");
    } else {
        require(count == -1, "an undecodable configuration is refused");
    }
    return 0;
}
