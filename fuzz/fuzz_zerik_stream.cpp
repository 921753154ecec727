// Fuzzes the stream decoder with arbitrary parameters, pieces and rooms:
// eight leading bytes choose them; the rest is the stream.
//   bytes 0-4: block_size, ref_interval, segment_size, resolution, flags, as
//           fuzz_zerik_decode_bytes reads them
//   byte 5: the largest piece of input, in bytes (0: 1 byte at a time)
//   byte 6: the largest room, in samples (0: 1 sample)
//   byte 7: the seed of the pieces' and rooms' sizes
// Invariants: parameters are refused as zerik_decode_bytes refuses them; each
// call takes at most its piece and gives whole samples within its room; the
// input is all taken and the decoder says it is over; the report adds up;
// and where every interval took its reference the samples and the report
// are zerik_decode_bytes' for the whole stream.
#include "fuzz_support.h"
#include "zerik_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using zerik_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    constexpr size_t HEADER = 8;
    if (input_size < HEADER)
        return 0;
    const zerik_params params = zerik_fuzz::params_from(input);
    const size_t max_piece = size_t{input[5]} + 1;
    const size_t max_room = size_t{input[6]} + 1;
    uint32_t seed = input[7] * 2654435761u + 1;
    // A copy of exactly the stream's length: any read past it is caught.
    const std::vector<uint8_t> coded(input + HEADER, input + input_size);

    const size_t width = zerik_sample_bytes(&params);
    zerik_stream *stream = nullptr;
    const int status = zerik_stream_new(&params, &stream);
    require((status == ZERIK_OK) == (width != 0),
            "a stream decoder for the parameters that decode");
    if (status != ZERIK_OK) {
        require(status == ZERIK_E_BAD_PARAMS && stream == nullptr, "a refusal makes nothing");
        return 0;
    }
    std::vector<uint8_t> samples;
    size_t at = 0;
    int idle = 0;
    for (;;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min(coded.size() - at, 1 + (seed >> 8) % max_piece);
        const size_t room = width * (1 + (seed >> 20) % max_room);
        std::vector<uint8_t> out(room + 1, 0xA5);
        const bool last = at + piece == coded.size();
        size_t in_used = 0;
        size_t out_used = 0;
        require(zerik_stream_decode(stream, coded.empty() ? nullptr : coded.data() + at, piece,
                                    &in_used, out.data(), room, &out_used, last) == ZERIK_OK,
                "the stream decoder takes any input");
        require(in_used <= piece, "at most the piece taken");
        require(out_used <= room && out_used % width == 0, "whole samples within the room");
        require(out[room] == 0xA5, "nothing written past the room");
        at += in_used;
        samples.insert(samples.end(), out.begin(),
                       out.begin() + static_cast<std::ptrdiff_t>(out_used));
        idle = in_used == 0 && out_used == 0 ? idle + 1 : 0;
        if (last && idle > 0)
            break;
        require(idle < 3, "each call takes or gives until the end");
    }
    require(at == coded.size(), "the input is all taken");
    zerik_report report{};
    require(zerik_stream_report(stream, &report) == ZERIK_OK, "a report at the end");
    zerik_stream_free(stream);
    require(report.samples * width == samples.size(), "the report counts the samples given");
    require(report.complete_samples <= report.samples, "complete samples among the samples");
    require(report.bits_used + report.bits_left == 8 * uint64_t{coded.size()},
            "bits_used and bits_left add up to the stream");
    size_t option_sum = 0;
    for (const size_t blocks : report.option_blocks)
        option_sum += blocks;
    require(option_sum == report.blocks, "the options' blocks add up to the blocks");

    // The whole decode, with room for an interval more, so that a cut
    // block ends it as it ends the stream decoder's. (A damaged run of
    // zero blocks can pass over an interval's start; the stream decoder
    // begins each interval afresh, so such streams are not compared.)
    const uint64_t period = uint64_t{params.ref_interval} * params.block_size;
    if (!(params.flags & ZERIK_PREPROCESS) ||
        report.references != (report.samples + period - 1) / period)
        return 0;
    std::vector<uint8_t> whole((report.samples + period + 64) * width);
    zerik_report expected{};
    require(zerik_decode_bytes(coded.empty() ? nullptr : coded.data(), coded.size(), &params,
                               whole.data(), whole.size(), &expected) == ZERIK_OK,
            "the whole decode");
    require(expected.samples == report.samples && expected.end == report.end &&
                expected.complete_samples == report.complete_samples &&
                expected.bits_used == report.bits_used && expected.blocks == report.blocks,
            "the whole decode's report");
    require(std::equal(samples.begin(), samples.end(), whole.begin()),
            "the whole decode's samples");
    return 0;
}
