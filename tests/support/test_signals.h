// Synthetic instrument signals for round trips through a real encoder, and
// the LCI of a coding configuration.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zerik_test
{

enum class signal_kind { random_walk, flat, steep, noise };

inline const char *name_of(signal_kind kind)
{
    switch (kind) {
    case signal_kind::random_walk:
        return "random walk";
    case signal_kind::flat:
        return "flat";
    case signal_kind::steep:
        return "steep";
    case signal_kind::noise:
        return "noise";
    }
    return "?";
}

inline std::vector<uint16_t> make_signal(signal_kind kind, uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint16_t> samples(count);
    int32_t level = 30000;
    for (uint32_t i = 0; i < count; ++i) {
        switch (kind) {
        case signal_kind::random_walk: // a slowly wandering instrument reading
            level += static_cast<int32_t>(random() % 101) - 50;
            level = std::clamp(level, 0, 65535);
            break;
        case signal_kind::flat:
            level = 1234;
            break;
        case signal_kind::steep: // a fast sawtooth that wraps around the range
            level = static_cast<int32_t>((i * 2749u) & 0xFFFFu);
            break;
        case signal_kind::noise:
            level = static_cast<int32_t>(random() & 0xFFFFu);
            break;
        }
        samples[i] = static_cast<uint16_t>(level);
    }
    return samples;
}

// The LCI that selects block size J and reference interval r.
inline uint32_t lci_of(uint32_t J, uint32_t r)
{
    uint32_t lci = 0;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (J == 8u << bit)
            lci |= 1u << bit;
    for (uint32_t bit = 4; bit < 7; ++bit)
        if (r == 32u << (bit - 4))
            lci |= 1u << bit;
    return lci;
}

} // namespace zerik_test
