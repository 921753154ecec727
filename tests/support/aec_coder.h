// libaec's encoder, the tests' independent oracle: samples in libaec's byte
// layout (`raw`) to a coded stream. Debian's aec_buffer_encode by default,
// or that of another build of libaec, loaded by the caller.
#pragma once

#include <libaec.h>

#include <cstdint>
#include <vector>

namespace zerik_test
{

using aec_encode_fn = int (*)(aec_stream *);

// libaec's status; `coded` holds the stream when it is AEC_OK.
inline int aec_code(const std::vector<uint8_t> &raw, uint32_t n, uint32_t J, uint32_t r,
                    uint32_t flags, std::vector<uint8_t> &coded,
                    aec_encode_fn encoder = aec_buffer_encode)
{
    coded.assign(raw.size() * 2 + 4096, 0);
    aec_stream stream{};
    stream.bits_per_sample = n;
    stream.block_size = J;
    stream.rsi = r;
    stream.flags = flags;
    stream.next_in = raw.data();
    stream.avail_in = raw.size();
    stream.next_out = coded.data();
    stream.avail_out = coded.size();
    const int status = encoder(&stream);
    coded.resize(stream.total_out);
    return status;
}

} // namespace zerik_test
