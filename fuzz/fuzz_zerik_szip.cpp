// Fuzzes zerik_szip_decode, HDF5's szip chunks: eight leading bytes choose
// the parameters and the room; the rest is the chunk.
//   byte 0: options_mask
//   byte 1: pixels_per_block (0 to 66: 0 and above 64 refused)
//   byte 2: bits_per_pixel (0 to 65: 0, 33 to 63 and 65 refused)
//   bytes 3-4: pixels_per_scanline, little endian (0 refused)
//   bytes 5-6: the room in bytes, little endian
//   byte 7: bit 0: the chunk begins with HDF5's size prefix; bits 1-7:
//           where to cut the chunk, in 127ths of its length
#include "fuzz_support.h"
#include "zerik_core.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

using zerik_fuzz::require;

constexpr uint8_t CANARY = 0xA5;
constexpr size_t SPARE = 16;

struct szip_run {
    int status = 1;
    std::vector<uint8_t> out;
    size_t written = 0;
    zerik_report report{};
};

szip_run decode(const std::vector<uint8_t> &chunk, const zerik_szip_params &params, bool prefix,
                size_t room)
{
    szip_run run{1, std::vector<uint8_t>(room + SPARE, CANARY), 0, {}};
    run.status = zerik_szip_decode(chunk.empty() ? nullptr : chunk.data(), chunk.size(), &params,
                                   prefix ? 1 : 0, room == 0 ? nullptr : run.out.data(), room,
                                   &run.written, &run.report);
    return run;
}

size_t pixel_bytes(uint32_t bits)
{
    return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
}

// The bytes that the chunk should decode to: its prefix's count, or the
// room, in whole pixels.
size_t target_of(const std::vector<uint8_t> &chunk, bool prefix, uint32_t bits, size_t room)
{
    size_t target = room;
    if (prefix) {
        if (chunk.size() < 4)
            return 0;
        const size_t declared = size_t{chunk[0]} | size_t{chunk[1]} << 8 | size_t{chunk[2]} << 16 |
                                size_t{chunk[3]} << 24;
        target = declared < room ? declared : room;
    }
    return target - target % pixel_bytes(bits);
}

void check(const szip_run &run, const zerik_szip_params &params, size_t room, size_t target)
{
    require(run.status == ZERIK_OK, "decodable parameters always decode");
    require(run.written <= room, "written within the room");
    require(run.written % pixel_bytes(params.bits_per_pixel) == 0, "whole pixels written");
    require(run.written <= target, "written within what the chunk should decode to");
    for (size_t i = run.written; i < target; ++i)
        require(run.out[i] == 0, "zeros after the pixels written");
    for (size_t i = target; i < room + SPARE; ++i)
        require(run.out[i] == CANARY, "nothing written beyond what the chunk should decode to");
    require(run.report.end == ZERIK_END_CLEAN || run.report.end == ZERIK_END_TRUNCATED ||
                run.report.end == ZERIK_END_CAPACITY,
            "the end is one of three");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    constexpr size_t HEADER = 8;
    if (input_size < HEADER)
        return 0;
    zerik_szip_params params{};
    params.options_mask = input[0];
    params.pixels_per_block = input[1] % 67u;
    params.bits_per_pixel = input[2] % 66u;
    params.pixels_per_scanline = input[3] | uint32_t{input[4]} << 8;
    const size_t room = input[5] | size_t{input[6]} << 8;
    const bool prefix = input[7] & 1u;
    const uint32_t bits = params.bits_per_pixel;
    const bool decodable = params.pixels_per_block >= 1 && params.pixels_per_block <= 64 &&
                           params.pixels_per_scanline >= 1 && bits >= 1 &&
                           (bits <= 32 || bits == 64);
    // A copy of exactly the chunk's length: any read past it is caught.
    const std::vector<uint8_t> chunk(input + HEADER, input + input_size);

    const szip_run whole = decode(chunk, params, prefix, room);
    if (!decodable) {
        require(whole.status == ZERIK_E_BAD_PARAMS, "parameters out of range are refused");
        require(whole.written == 0 && whole.report.samples == 0, "a refusal reports nothing");
        for (uint8_t byte : whole.out)
            require(byte == CANARY, "a refusal writes nothing");
        return 0;
    }
    check(whole, params, room, target_of(chunk, prefix, bits, room));
    const szip_run again = decode(chunk, params, prefix, room);
    require(again.out == whole.out && again.written == whole.written, "the same pixels twice");

    // Cut short, the chunk still writes whole pixels and zeros after them.
    // (Not always the same pixels before the cut: for a damaged stream the
    // decoder sizes its references by the stream's length, and those past
    // that room read as 0. Cut libsz chunks are held to it in the Python
    // tests.)
    const size_t cut = chunk.size() * (input[7] >> 1) / 127;
    const std::vector<uint8_t> shorter(chunk.begin(), chunk.begin() + static_cast<long>(cut));
    const szip_run cut_run = decode(shorter, params, prefix, room);
    check(cut_run, params, room, target_of(shorter, prefix, bits, room));
    return 0;
}
