// Fuzzes Zerik_decoder: six leading bytes choose the configuration and the
// sample limit, the rest is the packet.
//   byte 0: block_size (0 to 66, 0 and above 64 refused)
//   byte 1: ref_interval (0 refused)
//   bytes 2-3: snu, little endian
//   byte 4: resolution (0 to 17, 0 and 17 refused)
//   byte 5: segment_size (0 means ref_interval)
// Beyond its contract, the results must be right: the same twice, and for a
// packet cut short, the whole packet's residuals up to the block of the cut.
#include "fuzz_support.h"
#include "zerik.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

struct decoder_run {
    int32_t count = -2;
    zerik_fuzz::word_array residuals;
    zerik_fuzz::word_array references;
    std::string narration;
};

decoder_run decode(const std::vector<uint8_t> &packet, uint32_t snu, size_t reference_room,
                   const coding_config &config)
{
    // Buffers of exactly the promised sizes.
    decoder_run run{-2, zerik_fuzz::word_array(snu), zerik_fuzz::word_array(reference_room), {}};
    run.narration = zerik_fuzz::captured_stdout([&] {
        run.count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()), snu,
                                  run.residuals.data(), run.references.data(), &config);
    });
    return run;
}

} // namespace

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
    // One reference per ref_interval blocks (whole or partial) plus one.
    size_t reference_room = 1;
    if (decodable && snu > 0) {
        const uint32_t blocks = (snu + config.block_size - 1) / config.block_size;
        reference_room = (blocks - 1) / config.ref_interval + 1;
    }
    const std::vector<uint8_t> packet(input + HEADER, input + input_size);

    const decoder_run run = decode(packet, snu, reference_room, config);
    if (!decodable) {
        require(run.count == -1, "an undecodable configuration is refused");
        return 0;
    }
    require(run.count >= 0, "a decodable configuration never fails");
    require(static_cast<uint32_t>(run.count) <= snu, "count never above snu");

    const decoder_run again = decode(packet, snu, reference_room, config);
    require(again.count == run.count && again.residuals == run.residuals &&
                again.references == run.references,
            "the same residuals and references twice");
    require(again.narration == run.narration, "the same narration twice");

    // Cut short, the packet keeps the residuals of the blocks before the cut.
    const size_t cut = zerik_fuzz::cut_point(packet.data(), packet.size());
    const std::vector<uint8_t> shorter(packet.begin(), packet.begin() + static_cast<long>(cut));
    const decoder_run cut_run = decode(shorter, snu, reference_room, config);
    const uint64_t kept =
        zerik_fuzz::samples_kept_by_cut(zerik_fuzz::block_starts(run.narration), cut);
    require(cut_run.count >= 0 && static_cast<uint64_t>(cut_run.count) >= kept,
            "a cut packet decodes the blocks before the cut");
    require(run.residuals.same_start(cut_run.residuals, kept),
            "a cut packet keeps the residuals of the blocks before the cut");
    return 0;
}
