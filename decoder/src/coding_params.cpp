// Coding parameters: what an LCI selects, and what the block walk can decode.
#include "zerik_internal.h"

namespace zerik
{
namespace
{

constexpr uint32_t LCI_RESOLUTION = 16;
constexpr uint32_t MAX_BLOCK_SIZE = 64;
constexpr uint32_t MAX_RESOLUTION = 16;

} // namespace

// The LCI's bits are looked at from bit 0 up; within a group the highest set
// bit wins. A group with no bit set leaves its field 0.
coding_config config_from_lci(uint32_t lci)
{
    coding_config config{};
    config.resolution = LCI_RESOLUTION;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (lci & (1u << bit))
            config.block_size = 8u << bit;
    for (uint32_t bit = 4; bit < 7; ++bit)
        if (lci & (1u << bit))
            config.ref_interval = 32u << (bit - 4);
    config.compression_mode = (lci >> 7) & 1u;
    config.segment_size = config.ref_interval;
    return config;
}

bool config_is_decodable(const coding_config &config)
{
    return config.block_size >= 1 && config.block_size <= MAX_BLOCK_SIZE &&
           config.resolution >= 1 && config.resolution <= MAX_RESOLUTION &&
           config.ref_interval >= 1 && config.segment_size >= 1;
}

size_t reference_room_for(size_t snu, size_t size, const coding_config &config)
{
    const size_t blocks = snu / config.block_size + 1; // a partly filled last block counts
    const size_t for_room = blocks / config.ref_interval + 2;
    // Each pass of the walk reads a bit or more and completes at most r
    // blocks, so a packet's samples span at most one interval per bit: a
    // caller's vast array costs nothing when the packet is small.
    const size_t for_packet = size < (SIZE_MAX - 2) / 8 ? 8 * size + 2 : SIZE_MAX;
    return for_room < for_packet ? for_room : for_packet;
}

} // namespace zerik
