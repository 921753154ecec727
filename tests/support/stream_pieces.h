// Decoding through zerik_stream_decode in random pieces of input (from one
// byte) and random rooms of output (from one sample), for comparison with
// the whole decode.
#ifndef ZERIK_TEST_STREAM_PIECES_H
#define ZERIK_TEST_STREAM_PIECES_H

#include "zerik_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zerik_test
{

// The samples' bytes, and the stream's report at the end. Pieces are 1 to
// max_piece bytes, rooms 1 to max_room samples; with last_apart the end is
// told by a call of no input after them.
inline std::vector<uint8_t> decode_in_pieces(const std::vector<uint8_t> &coded,
                                             const zerik_params &params, uint64_t seed,
                                             size_t max_piece, size_t max_room,
                                             zerik_report &report, bool last_apart = false)
{
    std::mt19937_64 random(seed);
    const size_t bytes = zerik_sample_bytes(&params);
    zerik_stream *stream = nullptr;
    EXPECT_EQ(zerik_stream_new(&params, &stream), ZERIK_OK);
    std::vector<uint8_t> out;
    std::vector<uint8_t> room;
    size_t at = 0;
    size_t idle = 0; // calls in a row that neither took nor gave
    for (;;) {
        const size_t piece = std::min(coded.size() - at, 1 + random() % max_piece);
        room.assign(bytes * (1 + random() % max_room), 0);
        const bool last = at + piece == coded.size() && (!last_apart || piece == 0);
        size_t in_used = 0;
        size_t out_used = 0;
        EXPECT_EQ(zerik_stream_decode(stream, coded.data() + at, piece, &in_used, room.data(),
                                      room.size(), &out_used, last ? 1 : 0),
                  ZERIK_OK);
        EXPECT_LE(in_used, piece);
        EXPECT_EQ(out_used % bytes, 0u);
        at += in_used;
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out_used));
        idle = in_used == 0 && out_used == 0 ? idle + 1 : 0;
        if (last && idle > 0)
            break;
        if (idle > 2) {
            ADD_FAILURE() << "the stream decoder took and gave nothing, " << coded.size() - at
                          << " bytes before the end";
            break;
        }
    }
    EXPECT_EQ(at, coded.size());
    EXPECT_EQ(zerik_stream_report(stream, &report), ZERIK_OK);
    zerik_stream_free(stream);
    return out;
}

// Whether two reports say the same, field by field.
inline void expect_same_report(const zerik_report &got, const zerik_report &expected)
{
    EXPECT_EQ(got.samples, expected.samples);
    EXPECT_EQ(got.complete_samples, expected.complete_samples);
    EXPECT_EQ(got.end, expected.end);
    EXPECT_EQ(got.blocks, expected.blocks);
    EXPECT_EQ(got.references, expected.references);
    EXPECT_EQ(got.bits_used, expected.bits_used);
    EXPECT_EQ(got.bits_left, expected.bits_left);
    for (size_t i = 0; i < ZERIK_OPTION_COUNT; ++i)
        EXPECT_EQ(got.option_blocks[i], expected.option_blocks[i]) << "option " << i;
}

} // namespace zerik_test

#endif // ZERIK_TEST_STREAM_PIECES_H
