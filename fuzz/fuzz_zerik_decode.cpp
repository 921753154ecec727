// Fuzzes zerik_decode, the quiet door: eight leading bytes choose the
// parameters, the capacity and where to cut the packet; the rest is the
// packet.
//   byte 0: bit 0: the parameters of the LCI in byte 1 and a capacity of
//           32768, and the results compared with uncompress_data's;
//           bit 1: the capacity of bytes 5-6 times 16
//   byte 1: block_size (0 to 66: 0 and above 64 refused), or the LCI
//   byte 2: ref_interval (0 refused)
//   byte 3: segment_size (0: the reference interval)
//   byte 4: resolution (0 to 17: 0 means 16, 17 refused in 16-bit samples)
//   bytes 5-6: capacity, little endian
//   byte 7: where to cut the packet, in 256ths of its length
#include "fuzz_support.h"
#include "zerik.h"
#include "zerik_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using zerik_fuzz::require;

// The narration callback: context is the std::string passed beside it, and pieces are appended by
// length in the order they come, so the text needs no terminator.
void collect(void *context, const char *text, size_t length)
{
    static_cast<std::string *>(context)->append(text, length);
}

struct quiet_run {
    int status = 1;
    zerik_fuzz::word_array samples;
    zerik_report report{};
    std::string narration;
};

// Runs either door on the same arguments with a fresh buffer, so that two runs can be compared
// whole. An empty packet and a capacity of 0 go in as null pointers with a size of 0.
quiet_run decode(const std::vector<uint8_t> &packet, const zerik_params &params, size_t capacity,
                 bool narrating)
{
    quiet_run run{1, zerik_fuzz::word_array(capacity, /*canaries=*/true), {}, {}};
    const uint8_t *data = packet.empty() ? nullptr : packet.data();
    uint16_t *samples = capacity == 0 ? nullptr : run.samples.data();
    // Nothing reaches standard output, whatever is narrated.
    const std::string printed = zerik_fuzz::captured_stdout([&] {
        // The narration goes through collect into run.narration, so even the narrated call must
        // leave standard output empty.
        run.status =
            narrating ? zerik_decode_narrated(data, packet.size(), &params, samples, capacity,
                                              &run.report, collect, &run.narration)
                      : zerik_decode(data, packet.size(), &params, samples, capacity, &run.report);
    });
    require(printed.empty(), "the quiet door prints nothing");
    return run;
}

// Compared field by field, since a struct has no == of its own here and memcmp would take in any
// padding. A field not listed here goes uncompared.
bool same_report(const zerik_report &a, const zerik_report &b)
{
    return a.samples == b.samples && a.blocks == b.blocks && a.references == b.references &&
           std::equal(std::begin(a.option_blocks), std::end(a.option_blocks),
                      std::begin(b.option_blocks)) &&
           a.bits_used == b.bits_used && a.bits_left == b.bits_left && a.end == b.end;
}

// Holds for a decode that returned ZERIK_OK; size is the length in bytes of the packet that run
// was given, so a cut run is checked against its shorter length.
void check_report(const quiet_run &run, size_t size, size_t capacity)
{
    const zerik_report &report = run.report;
    require(report.samples <= capacity, "samples never above the capacity");
    // Bounded before the sum below, because a bits_left that wrapped round could still make that
    // sum come out right. The widening to 64 bits keeps 8 * size from overflowing where size_t has
    // 32.
    require(report.bits_used <= 8 * uint64_t{size}, "bits_used within the packet");
    require(report.bits_used + report.bits_left == 8 * uint64_t{size},
            "bits_used + bits_left = 8 * size");
    size_t option_sum = 0;
    for (size_t blocks : report.option_blocks)
        option_sum += blocks;
    require(option_sum == report.blocks, "the options' blocks add up to the blocks");
    require(report.references <= report.blocks, "at most a reference per block");
    require(report.end == ZERIK_END_CLEAN || report.end == ZERIK_END_TRUNCATED ||
                report.end == ZERIK_END_CAPACITY,
            "the end is one of three");
    // This holds one way only: an end at the capacity means a full buffer, but a full buffer may
    // have another end.
    require(report.end != ZERIK_END_CAPACITY || report.samples == capacity,
            "a packet longer than the capacity fills it");
    require(run.samples.untouched_from(report.samples), "nothing written beyond the samples");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    zerik_fuzz::silence_standard_output();
    constexpr size_t HEADER = 8;
    if (input_size < HEADER)
        return 0;
    const bool from_lci = input[0] & 1u;
    zerik_params params{};
    // An LCI run keeps this capacity, the one the comparison at the end also decodes with.
    size_t capacity = SAMPLE_CAPACITY;
    int lci_status = ZERIK_OK;
    if (from_lci) {
        lci_status = zerik_params_from_lci(input[1], &params);
        if (lci_status != ZERIK_OK)
            params = zerik_params{}; // refused below as bad parameters
    } else {
        params.block_size = input[1] % 67u;
        params.ref_interval = input[2];
        params.segment_size = input[3];
        params.resolution = input[4] % 18u;
        params.flags = ZERIK_PREPROCESS;
        // Bytes 5 and 6 of 0x10 and 0x02 give 0x0210 = 528 samples, or 8448 with bit 1 of byte 0
        // set.
        capacity = (input[5] | size_t{input[6]} << 8) * ((input[0] & 2u) ? 16 : 1);
    }
    const uint32_t resolution = params.resolution == 0 ? 16 : params.resolution;
    // Foretells from the parameters alone whether the decoder must accept them, and both answers
    // are checked below. segment_size has no part in it: no value of it may cause a refusal.
    const bool decodable = params.block_size >= 1 && params.block_size <= 64 &&
                           params.ref_interval >= 1 && resolution <= 16;
    // A copy of exactly the packet's length: any read past it is caught.
    const std::vector<uint8_t> packet(input + HEADER, input + input_size);

    const quiet_run quiet = decode(packet, params, capacity, false);
    if (!decodable) {
        require(quiet.status == ZERIK_E_BAD_PARAMS, "parameters out of range are refused");
        require(same_report(quiet.report, zerik_report{}), "a refusal reports nothing");
        require(quiet.samples.untouched_from(0), "a refusal touches no sample");
        const quiet_run narrated = decode(packet, params, capacity, true);
        require(narrated.status == ZERIK_E_BAD_PARAMS && narrated.narration.empty(),
                "a refusal narrates nothing");
    } else {
        require(quiet.status == ZERIK_OK, "decodable parameters always decode");
        check_report(quiet, packet.size(), capacity);

        const quiet_run again = decode(packet, params, capacity, false);
        require(again.samples == quiet.samples && same_report(again.report, quiet.report),
                "the same samples and report twice");
        const quiet_run narrated = decode(packet, params, capacity, true);
        require(narrated.samples == quiet.samples && same_report(narrated.report, quiet.report),
                "narrating changes nothing decoded");
        // Compared with the other narrated run, as the quiet one collects no text.
        const quiet_run narrated_again = decode(packet, params, capacity, true);
        require(narrated_again.narration == narrated.narration, "the same narration twice");

        // Cut short, the packet keeps the samples of the blocks before the cut.
        const size_t cut = packet.size() * input[7] / 255;
        // The cut never passes the end: of 100 bytes, a byte 7 of 0 keeps none, 51 keeps 20 and
        // 255 keeps all.
        const std::vector<uint8_t> shorter(packet.begin(), packet.begin() + static_cast<long>(cut));
        const quiet_run cut_run = decode(shorter, params, capacity, false);
        // The block starts are read from the whole packet's narration, so this needs the narrated
        // run above.
        const auto starts = zerik_fuzz::block_starts(narrated.narration);
        const uint64_t kept = zerik_fuzz::samples_kept_by_cut(starts, cut);
        // At least kept, not exactly, since the block that the cut falls in may give samples too.
        require(cut_run.status == ZERIK_OK && cut_run.report.samples >= kept,
                "a cut packet decodes the blocks before the cut");
        // A zero run that passes over the start of a reference interval makes later samples depend
        // on what follows, perhaps beyond the cut, so equality is asked only of the samples in
        // step. An interval of 128 blocks of 16 is 2048 samples.
        const uint64_t same =
            std::min(kept, zerik_fuzz::samples_in_step(starts, uint64_t{params.ref_interval} *
                                                                   params.block_size));
        require(quiet.samples.same_start(cut_run.samples, same),
                "a cut packet keeps the samples of the blocks before the cut");
        check_report(cut_run, shorter.size(), capacity);
    }

    // Outside the branches above, so that refused LCIs are compared too.
    if (from_lci) {
        // The narrating door for the same packet and LCI: the same text, the
        // same samples, the same refusals.
        std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
        int32_t out_bytes = 0;
        int32_t status = 0;
        const std::string printed = zerik_fuzz::captured_stdout([&] {
            status = uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), input[1],
                                     out.data(), &out_bytes);
        });
        // Gathers the LCI's text first and the decode's after it; the two calls must keep this
        // order to match what uncompress_data prints in one go.
        std::string narrated;
        require(zerik_narrate_lci(input[1], packet.size(), collect, &narrated) == lci_status,
                "zerik_narrate_lci says what zerik_params_from_lci says");
        require((status == 0) == (lci_status == ZERIK_OK), "the same LCIs refused");
        if (status == 0) {
            zerik_report report;
            const zerik_fuzz::word_array samples(SAMPLE_CAPACITY);
            require(zerik_decode_narrated(packet.data(), packet.size(), &params, samples.data(),
                                          samples.size(), &report, collect, &narrated) == ZERIK_OK,
                    "an LCI's parameters decode");
            // out_bytes counts two bytes a sample, so 2048 samples make 4096. The sizes are
            // compared first, so memcmp runs only when both agree on the length.
            require(2 * report.samples == static_cast<size_t>(out_bytes) &&
                        std::memcmp(samples.data(), out.data(), 2 * report.samples) == 0,
                    "the samples of uncompress_data");
        }
        // Checked after a refusal as well, when the text is zerik_narrate_lci's alone.
        require(narrated == printed, "the narration is what uncompress_data prints");
    }
    return 0;
}
