// Fuzzes zerik_decode_bytes with arbitrary parameters: eight leading bytes
// choose them, the room and where to cut the stream; the rest is the stream.
//   byte 0: block_size (0 to 66: 0 and above 64 refused)
//   byte 1: ref_interval (0 refused)
//   byte 2: segment_size (0: the reference interval)
//   byte 3: resolution (0 to 34: 0 means 16, 33 and 34 refused)
//   byte 4: flags, all eight bits (128 refused, as is restricted above 4 bits)
//   bytes 5-6: the room in bytes, little endian, plus one in 256ths of it at
//           an odd offset (byte 7's low bit) so that no alignment is given
//   byte 7: where to cut the stream, in 128ths of its length (bits 1 to 7)
// Invariants: a refusal touches nothing and reports nothing; a decode writes
// whole samples inside the room and nothing after them, its report adds up,
// the same call gives the same bytes, zerik_decode agrees for n up to 16,
// and a cut stream keeps the samples of its whole blocks.
#include "fuzz_support.h"
#include "zerik_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

using zerik_fuzz::require;

constexpr uint8_t CANARY = 0xA5;

struct bytes_run {
    int status = 1;
    std::vector<uint8_t> room; // one byte of offset, the room, and canaries after it
    zerik_report report{};
};

bytes_run decode(const std::vector<uint8_t> &stream, const zerik_params &params, size_t room,
                 size_t offset)
{
    bytes_run run;
    run.room.assign(offset + room + 16, CANARY);
    // A copy of exactly the stream's length: any read past it is caught.
    const std::vector<uint8_t> copy(stream);
    run.status = zerik_decode_bytes(copy.empty() ? nullptr : copy.data(), copy.size(), &params,
                                    run.room.data() + offset, room, &run.report);
    return run;
}

bool untouched(const std::vector<uint8_t> &bytes, size_t from)
{
    for (size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] != CANARY)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    constexpr size_t HEADER = 8;
    if (input_size < HEADER)
        return 0;
    const zerik_params params = zerik_fuzz::params_from(input);
    const size_t room = input[5] | size_t{input[6]} << 8;
    const size_t offset = input[7] & 1u;
    const std::vector<uint8_t> stream(input + HEADER, input + input_size);

    const uint32_t n = params.resolution == 0 ? 16 : params.resolution;
    const bool decodable = params.block_size >= 1 && params.block_size <= 64 &&
                           params.ref_interval >= 1 && n <= 32 && params.flags < 128 &&
                           !((params.flags & ZERIK_RESTRICTED) && n > 4);
    const size_t width = zerik_sample_bytes(&params);
    require((width != 0) == decodable, "zerik_sample_bytes says which parameters decode");

    const bytes_run run = decode(stream, params, room, offset);
    if (!decodable) {
        require(run.status == ZERIK_E_BAD_PARAMS, "parameters out of range are refused");
        require(run.report.samples == 0 && run.report.blocks == 0 && run.report.bits_used == 0,
                "a refusal reports nothing");
        require(untouched(run.room, 0), "a refusal touches nothing");
        return 0;
    }
    require(run.status == ZERIK_OK, "decodable parameters always decode");
    const zerik_report &report = run.report;
    const size_t capacity = room / width;
    require(report.samples <= capacity, "samples never above the capacity");
    require(report.complete_samples <= report.samples, "complete samples among the samples");
    require(report.end == ZERIK_END_TRUNCATED || report.complete_samples == report.samples,
            "every sample complete unless truncated");
    require(report.bits_used + report.bits_left == 8 * uint64_t{stream.size()},
            "bits_used and bits_left add up to the stream");
    size_t option_sum = 0;
    for (const size_t blocks : report.option_blocks)
        option_sum += blocks;
    require(option_sum == report.blocks, "the options' blocks add up to the blocks");
    require(report.references <= report.blocks, "at most a reference per block");
    require((params.flags & ZERIK_PREPROCESS) || report.references == 0,
            "no references without the predictor");
    require(report.end != ZERIK_END_CAPACITY || report.samples == capacity,
            "a capacity end fills the capacity");
    require(untouched(run.room, offset + report.samples * width) &&
                (offset == 0 || run.room[0] == CANARY),
            "nothing written outside the samples");

    const bytes_run again = decode(stream, params, room, offset);
    require(again.room == run.room, "the same bytes twice");

    // Signed samples are sign-extended to their storage.
    const auto sample_at = [&](const std::vector<uint8_t> &bytes, size_t i) {
        uint32_t value = 0;
        for (size_t b = 0; b < width; ++b) {
            const size_t at = params.flags & ZERIK_MSB ? width - 1 - b : b;
            value |= uint32_t{bytes[offset + i * width + at]} << (8 * b);
        }
        return value;
    };
    if ((params.flags & ZERIK_SIGNED) && width * 8 > n) {
        const auto storage_bits = static_cast<uint32_t>(width * 8);
        const uint32_t sign_and_above = (1u << (storage_bits - n + 1)) - 1;
        for (size_t i = 0; i < report.samples; ++i) {
            const uint32_t high = sample_at(run.room, i) >> (n - 1);
            require(high == 0 || high == sign_and_above,
                    "signed samples sign-extended to their storage");
        }
    }

    // zerik_decode gives the same samples as 16-bit values.
    if (n <= 16) {
        std::vector<uint16_t> words(capacity + 1, 0xA5A5);
        zerik_report quiet{};
        require(zerik_decode(stream.empty() ? nullptr : stream.data(), stream.size(), &params,
                             words.data(), capacity, &quiet) == ZERIK_OK,
                "zerik_decode decodes what zerik_decode_bytes does");
        require(quiet.samples == report.samples && quiet.end == report.end &&
                    quiet.complete_samples == report.complete_samples,
                "the same report from zerik_decode");
        const uint32_t mask = width == 1 ? 0xFFu : 0xFFFFu;
        for (size_t i = 0; i < report.samples; ++i)
            require((words[i] & mask) == sample_at(run.room, i),
                    "the same samples from zerik_decode");
    }

    // A cut stream: the same samples up to the whole blocks before the cut.
    const size_t kept = stream.size() * (input[7] >> 1) / 128;
    if (kept < stream.size()) {
        const std::vector<uint8_t> shorter(stream.begin(),
                                           stream.begin() + static_cast<std::ptrdiff_t>(kept));
        const bytes_run cut = decode(shorter, params, room, offset);
        require(cut.status == ZERIK_OK, "a cut stream decodes");
        require(cut.report.bits_used <= report.bits_used, "a cut stream uses no more bits");
        // (Where a zero run passes over the start of an interval, that
        // interval takes the next reference read, and the samples after it
        // depend on what follows: only streams whose every interval took
        // its reference keep them.)
        const uint64_t period = uint64_t{params.ref_interval} * params.block_size;
        const bool in_step = !(params.flags & ZERIK_PREPROCESS) ||
                             report.references == (report.samples + period - 1) / period;
        const size_t same = std::min(cut.report.complete_samples, report.samples);
        require(!in_step ||
                    std::memcmp(cut.room.data(), run.room.data(), offset + same * width) == 0,
                "a cut stream keeps the samples of its whole blocks");
    }
    return 0;
}
