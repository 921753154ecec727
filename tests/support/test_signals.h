// Synthetic instrument signals for round trips through a real encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zerik_test {

enum class signal_kind { random_walk, flat, steep, noise };

inline const char *name_of(signal_kind kind)
{
    switch (kind) {
    case signal_kind::random_walk: return "random walk";
    case signal_kind::flat: return "flat";
    case signal_kind::steep: return "steep";
    case signal_kind::noise: return "noise";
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

} // namespace zerik_test
