// Fuzzes uncompress_data: the first byte is the LCI, the rest the packet.
// Beyond its contract, the results must be right: the same twice, the
// inversion of Zerik_decoder's residuals, and for a packet cut short, the
// whole packet's samples up to the block of the cut.
#include "fuzz_support.h"
#include "zerik_internal.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using zerik_fuzz::require;

// What one call of uncompress_data leaves behind. out_bytes starts at -7, a value no byte count
// can take, so a failing call that writes to it shows; out has the full MAX_DISTRIBUTION_SIZE, the
// bound out_bytes is later held to.
struct narrating_run {
    int32_t status = 0;
    int32_t out_bytes = -7;
    std::vector<uint8_t> out = std::vector<uint8_t>(MAX_DISTRIBUTION_SIZE);
    std::string narration;
};

narrating_run uncompress(const std::vector<uint8_t> &packet, uint32_t lci)
{
    narrating_run run;
    // The body runs inside captured_stdout, so status, out and out_bytes are set by the time the
    // text is assigned.
    run.narration = zerik_fuzz::captured_stdout([&] {
        run.status = uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), lci,
                                     run.out.data(), &run.out_bytes);
    });
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    zerik_fuzz::silence_standard_output();
    // One byte is enough to go on: it gives an LCI and an empty packet.
    if (input_size < 1)
        return 0;
    const uint32_t lci = input[0];
    // A copy of exactly the packet's length: any read past it is caught.
    const std::vector<uint8_t> packet(input + 1, input + input_size);
    const narrating_run run = uncompress(packet, lci);
    require(run.status == 0 || run.status == -1, "status is 0 or -1");
    if (run.status != 0) {
        require(run.out_bytes == -7, "out_bytes untouched on failure");
        // A failure is accepted only when the low four bits or bits 4 to 6 are all zero: 0x0F may
        // fail, 0x11 may not. Bit 7 plays no part.
        require((lci & 0x0F) == 0 || (lci & 0x70) == 0, "only an incomplete LCI fails");
        return 0;
    }
    require(run.out_bytes >= 0 && run.out_bytes <= MAX_DISTRIBUTION_SIZE,
            "out_bytes within the buffer");
    require(run.out_bytes % 2 == 0, "out_bytes even");
    const auto bytes = static_cast<size_t>(run.out_bytes);

    const narrating_run again = uncompress(packet, lci);
    require(again.status == 0 && again.out_bytes == run.out_bytes &&
                std::memcmp(run.out.data(), again.out.data(), bytes) == 0,
            "the same samples twice");
    require(again.narration == run.narration, "the same narration twice");

    // The two stages by hand: Zerik_decoder's residuals, inverted.
    const coding_config config = zerik::config_from_lci(lci);
    const zerik_fuzz::word_array residuals(SAMPLE_CAPACITY);
    // One reference per ref_interval samples is enough even for blocks of one sample, and one more
    // covers a partly filled interval. The division needs a nonzero ref_interval, so this must
    // stay after the return for failed LCIs.
    const zerik_fuzz::word_array references(SAMPLE_CAPACITY / config.ref_interval + 1);
    int32_t count = -1;
    const std::string decoder_narration = zerik_fuzz::captured_stdout([&] {
        count = Zerik_decoder(packet.data(), static_cast<int32_t>(packet.size()), SAMPLE_CAPACITY,
                              residuals.data(), references.data(), &config);
    });
    require(count >= 0 && 2 * static_cast<size_t>(count) == bytes,
            "Zerik_decoder's count is uncompress_data's");
    // uncompress_data may print text of its own first, so only the end of its narration is
    // compared. The size check comes first because the subtraction would wrap without it.
    require(run.narration.size() >= decoder_narration.size() &&
                run.narration.compare(run.narration.size() - decoder_narration.size(),
                                      decoder_narration.size(), decoder_narration) == 0,
            "uncompress_data narrates Zerik_decoder's walk");
    const zerik_fuzz::word_array samples(SAMPLE_CAPACITY);
    zerik::invert_prediction(residuals.data(), samples.data(), references.data(), config,
                             static_cast<size_t>(count));
    // Each sample as two bytes, least significant first.
    uint8_t *as_bytes = reinterpret_cast<uint8_t *>(samples.data());
    // Works in place: each sample is read whole before its own two bytes are overwritten.
    if constexpr (std::endian::native != std::endian::little)
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            const uint16_t sample = samples.data()[i];
            as_bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
            as_bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
        }
    require(std::memcmp(as_bytes, run.out.data(), bytes) == 0,
            "uncompress_data's samples are the inversion of Zerik_decoder's residuals");

    // Cut short, the packet keeps the samples of the blocks before the cut.
    const size_t cut = zerik_fuzz::cut_point(packet.data(), packet.size());
    // The cut lies anywhere from 0 to the full size, both included.
    const std::vector<uint8_t> shorter(packet.begin(), packet.begin() + static_cast<long>(cut));
    const narrating_run cut_run = uncompress(shorter, lci);
    const auto starts = zerik_fuzz::block_starts(run.narration);
    const uint64_t kept = zerik_fuzz::samples_kept_by_cut(starts, cut);
    // At least, not exactly: kept counts only samples before a block's start, so the last block's
    // own samples are never in it, even when nothing is cut off.
    require(cut_run.status == 0 && static_cast<uint64_t>(cut_run.out_bytes) >= 2 * kept,
            "a cut packet decodes the blocks before the cut");
    // Past a skipped reference, samples depend on later bytes, so fewer may be comparable than are
    // kept. With a period of 32 and references read at samples 0, 32 and 80, samples_in_step gives
    // 64; if kept is 96, 64 samples (128 bytes) are compared.
    const uint64_t same =
        std::min(kept, zerik_fuzz::samples_in_step(starts, uint64_t{config.ref_interval} *
                                                               config.block_size));
    require(std::memcmp(run.out.data(), cut_run.out.data(), 2 * same) == 0,
            "a cut packet keeps the samples of the blocks before the cut");
    return 0;
}
