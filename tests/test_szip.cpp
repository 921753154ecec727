// zerik_szip_decode against libsz's own coder (SZ_BufftoBuffCompress, Debian's
// libsz2, used as a black box): HDF5's chunks of every pixel width, byte
// order and mode decode to the pixels coded, whole; cut, they keep the whole
// pixels before the cut and zeros after them.
#include "zerik_core.h"

#include <gtest/gtest.h>
extern "C" { // szlib.h declares its functions without it
#include <szlib.h>
}

#include <cstdint>
#include <random>
#include <vector>

namespace
{

// Both masks go to the coder and the decoder for each case, so the table lists only the options
// that vary.
constexpr int RAW = SZ_RAW_OPTION_MASK, K13 = SZ_ALLOW_K13_OPTION_MASK;

struct chunk_case {
    uint32_t bits;     // bits per pixel
    size_t bytes;      // bytes per pixel in memory
    int options;       // SZ_ options besides RAW and K13
    uint32_t block;    // pixels per block
    uint32_t scanline; // pixels per scanline
    size_t pixels;     // in the chunk
};

// A slow walk with a burst of noise: every kind of block.
std::vector<uint8_t> pixels_of(const chunk_case &c, unsigned seed)
{
    std::mt19937_64 random(seed);
    // Shifting a 64-bit value by 64 is undefined, so the full width takes its mask directly; 5
    // bits give 31.
    const uint64_t top = c.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << c.bits) - 1;
    std::vector<uint8_t> memory(c.pixels * c.bytes);
    uint64_t value = top / 3;
    for (size_t i = 0; i < c.pixels; ++i) {
        // Where i / 37 is 4 modulo 5, as for pixels 148 to 184, the pixel is noise; shorter chunks
        // have none. Elsewhere it moves by -3 to 3 from the one before. The unsigned subtraction
        // may wrap, and the mask brings it back to the pixel's width: with 5 bits, 0 - 3 becomes
        // 29.
        value = (i / 37) % 5 == 4 ? random() & top : (value + random() % 7 - 3) & top;
        for (size_t k = 0; k < c.bytes; ++k) {
            // Pixels narrower than their memory get zero bytes at the high end: 17 bits in 4
            // bytes, MSB order, give byte 0 the shift 24, which leaves zero.
            const size_t shift = (c.options & SZ_MSB_OPTION_MASK) ? c.bytes - 1 - k : k;
            memory[i * c.bytes + k] = static_cast<uint8_t>(value >> (8 * shift));
        }
    }
    return memory;
}

// Lays out a chunk as a 4-byte little-endian count of the uncompressed bytes, then the libsz
// stream: 576 bytes, 0x240, start it with 40 02 00 00. The coder's status is checked with
// EXPECT_EQ because ASSERT_EQ can't stand in a function that returns a value.
std::vector<uint8_t> hdf5_chunk(const std::vector<uint8_t> &memory, const chunk_case &c)
{
    std::vector<uint8_t> chunk(4 + 2 * memory.size() + 1024);
    // Goes in as the room behind the prefix and comes back as the stream's length.
    size_t size = chunk.size() - 4;
    SZ_com_t params{RAW | K13 | c.options, static_cast<int>(c.bits), static_cast<int>(c.block),
                    static_cast<int>(c.scanline)};
    EXPECT_EQ(SZ_BufftoBuffCompress(chunk.data() + 4, &size, memory.data(), memory.size(), &params),
              SZ_OK);
    for (size_t k = 0; k < 4; ++k)
        chunk[k] = static_cast<uint8_t>(memory.size() >> (8 * k));
    // Trimmed to the stream's real end, since the cut test takes every length below chunk.size()
    // as a cut.
    chunk.resize(4 + size);
    return chunk;
}

// The field order differs from SZ_com_t: here pixels per block come before bits per pixel.
zerik_szip_params params_of(const chunk_case &c)
{
    return {static_cast<uint32_t>(RAW | K13 | c.options), c.block, c.bits, c.scanline};
}

const int NN = SZ_NN_OPTION_MASK, EC = SZ_EC_OPTION_MASK, MSB = SZ_MSB_OPTION_MASK,
          LSB = SZ_LSB_OPTION_MASK;

// Some scanlines aren't a multiple of the block: 50 pixels in blocks of 16 leave 2 over. Some
// chunks end inside a scanline, as 50 * 7 + 13 does. The cut test picks entries 3, 7 and 9 by
// position, so a new case belongs at the end.
const chunk_case CASES[] = {
    {8, 1, NN | LSB, 8, 64, 64 * 9},   {5, 1, EC | LSB, 16, 50, 50 * 7 + 13},
    {12, 2, NN | LSB, 32, 1000, 2500}, {16, 2, NN | MSB, 16, 33, 33 * 5},
    {16, 2, EC | LSB, 8, 1, 9},        {24, 4, NN | LSB, 16, 64, 640},
    {17, 4, EC | MSB, 32, 100, 777},   {32, 4, NN | LSB, 8, 50, 50 * 7 + 13},
    {32, 4, EC | MSB, 32, 2000, 4000}, {64, 8, NN | LSB, 16, 40, 123},
};

} // namespace

TEST(Szip, LibszChunksOfEveryKindDecodeToTheirPixels)
{
    unsigned seed = 0;
    for (const chunk_case &c : CASES) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, J " << c.block << ", scanline "
                                        << c.scanline << ", options " << c.options);
        const std::vector<uint8_t> memory = pixels_of(c, ++seed);
        const std::vector<uint8_t> chunk = hdf5_chunk(memory, c);
        const zerik_szip_params params = params_of(c);
        // With 8 bytes more room than pixels, the decoder has to stop at the prefix's count and
        // not at the room's end.
        std::vector<uint8_t> out(memory.size() + 8, 0x5A);
        size_t written = 0;
        zerik_report report{};
        ASSERT_EQ(zerik_szip_decode(chunk.data(), chunk.size(), &params, 1, out.data(), out.size(),
                                    &written, &report),
                  ZERIK_OK);
        EXPECT_EQ(written, memory.size());
        EXPECT_EQ(report.end, ZERIK_END_CLEAN);
        EXPECT_TRUE(std::equal(memory.begin(), memory.end(), out.begin()));
        EXPECT_EQ(out.back(), 0x5A) << "beyond what the prefix says";

        // The stream alone, the room saying how much.
        std::vector<uint8_t> plain(memory.size());
        ASSERT_EQ(zerik_szip_decode(chunk.data() + 4, chunk.size() - 4, &params, 0, plain.data(),
                                    plain.size(), &written, nullptr),
                  ZERIK_OK);
        EXPECT_EQ(written, memory.size());
        EXPECT_EQ(plain, memory);
    }
}

TEST(Szip, CutChunksKeepTheWholePixelsBeforeTheCutAndZerosAfter)
{
    for (const chunk_case &c : {CASES[3], CASES[7], CASES[9]}) {
        const std::vector<uint8_t> memory = pixels_of(c, 99);
        const std::vector<uint8_t> chunk = hdf5_chunk(memory, c);
        const zerik_szip_params params = params_of(c);
        // Starting at 4 keeps the prefix, which still states the full size; the first round has no
        // stream bytes at all.
        for (size_t cut = 4; cut < chunk.size(); cut += 3) {
            std::vector<uint8_t> out(memory.size(), 0x5A);
            size_t written = 0;
            ASSERT_EQ(zerik_szip_decode(chunk.data(), cut, &params, 1, out.data(), out.size(),
                                        &written, nullptr),
                      ZERIK_OK);
            ASSERT_EQ(written % c.bytes, 0u) << cut;
            ASSERT_TRUE(
                std::equal(out.begin(), out.begin() + static_cast<long>(written), memory.begin()))
                << cut;
            // The buffer was filled with 0x5A, so zeros here can only have been written by the
            // decoder.
            for (size_t i = written; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0) << cut;
        }
    }
}

TEST(Szip, RefusesParametersOutsideItsRangesAndNullArguments)
{
    const uint8_t chunk[8] = {16, 0, 0, 0};
    uint8_t out[16];
    // Not zero, so that the first refusal shows the count being cleared.
    size_t written = 7;
    // Each row departs from the accepted parameters below in one field, so that field alone causes
    // the refusal.
    const zerik_szip_params refused[] = {
        {NN, 0, 16, 8}, {NN, 65, 16, 8}, {NN, 8, 0, 8},  {NN, 8, 33, 8},
        {NN, 8, 63, 8}, {NN, 8, 65, 8},  {NN, 8, 16, 0},
    };
    for (const zerik_szip_params &params : refused) {
        EXPECT_EQ(
            zerik_szip_decode(chunk, sizeof chunk, &params, 1, out, sizeof out, &written, nullptr),
            ZERIK_E_BAD_PARAMS);
        EXPECT_EQ(written, 0u);
    }
    const zerik_szip_params good{NN, 8, 16, 8};
    EXPECT_EQ(zerik_szip_decode(nullptr, 1, &good, 1, out, sizeof out, nullptr, nullptr),
              ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_szip_decode(chunk, sizeof chunk, nullptr, 1, out, sizeof out, nullptr, nullptr),
              ZERIK_E_BAD_ARGUMENT);
    EXPECT_EQ(zerik_szip_decode(chunk, sizeof chunk, &good, 1, nullptr, 1, nullptr, nullptr),
              ZERIK_E_BAD_ARGUMENT);
    // A chunk too short for its prefix: nothing to decode, reported cut.
    zerik_report report{};
    EXPECT_EQ(zerik_szip_decode(chunk, 3, &good, 1, out, sizeof out, &written, &report), ZERIK_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(report.end, ZERIK_END_TRUNCATED);
}
