// The prediction inversion alone, on the residuals of whole packets of the
// decoding benchmark's signals: the counter gives samples per nanosecond. "in_place"
// inverts in the residual array itself, as the quiet interface does (a copy
// of the residuals is restored before each run, timed with it).
#include "../tests/support/test_signals.h"
#include "zerik_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using zerik_test::signal_kind;

namespace
{

constexpr uint32_t SAMPLES = SAMPLE_CAPACITY;

struct mapped_packet {
    std::vector<uint16_t> residuals;
    std::vector<uint16_t> references;
};

// The preprocessor of the encoder: unit-delay prediction, then the mapping of
// the prediction error.
mapped_packet map_signal(const std::vector<uint16_t> &samples, uint32_t period)
{
    mapped_packet packet;
    packet.residuals.assign(samples.size(), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i % period == 0) {
            packet.references.push_back(samples[i]);
            continue;
        }
        const int32_t prediction = samples[i - 1];
        const int32_t error = samples[i] - prediction;
        const int32_t theta = std::min(prediction, 65535 - prediction);
        int32_t mapped = theta + std::abs(error);
        if (error >= 0 && error <= theta)
            mapped = 2 * error;
        else if (error < 0 && -error <= theta)
            mapped = -2 * error - 1;
        packet.residuals[i] = static_cast<uint16_t>(mapped);
    }
    return packet;
}

void invert(benchmark::State &state, signal_kind kind, uint32_t J, uint32_t r, bool in_place)
{
    const coding_config config{J, 16, r, r, 0};
    const auto signal = zerik_test::make_signal(kind, SAMPLES, 2026);
    const mapped_packet packet = map_signal(signal, J * r);
    // The copy of the residuals and the samples a whole number of pages
    // apart: glibc's memcpy is twenty times slower on some AMD processors
    // when the destination lies a few bytes past the source modulo 4 KiB.
    std::vector<uint16_t> buffers(3 * SAMPLES);
    const auto copy = buffers.begin();
    const auto samples = buffers.begin() + 2 * SAMPLES;
    std::copy(packet.residuals.begin(), packet.residuals.end(), copy);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint16_t *residuals = &*copy;
        if (in_place) {
            std::memcpy(&*samples, residuals, SAMPLES * sizeof(uint16_t));
            residuals = &*samples;
        }
        zerik::invert_prediction(residuals, &*samples, packet.references.data(), config, SAMPLES);
        benchmark::DoNotOptimize(&*samples);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - t0;
    state.counters["samples_per_ns"] =
        static_cast<double>(SAMPLES) * static_cast<double>(state.iterations()) / elapsed.count();
    if (!std::equal(signal.begin(), signal.end(), samples))
        state.SkipWithError("the samples differ from the signal");
}

void register_all()
{
    const struct {
        signal_kind kind;
        const char *name;
    } signals[] = {{signal_kind::random_walk, "random_walk"},
                   {signal_kind::flat, "flat"},
                   {signal_kind::steep, "steep"},
                   {signal_kind::noise, "noise"}};
    // The configurations of the decoding benchmark, and one reference
    // interval for the whole packet (the road of a single interval).
    const uint32_t configs[][2] = {{8, 32}, {16, 64}, {64, 128}, {64, 512}};
    for (const bool in_place : {false, true})
        for (const auto &signal : signals)
            for (const auto &config : configs) {
                const std::string name = std::string(in_place ? "invert_in_place/" : "invert/") +
                                         signal.name + "/J" + std::to_string(config[0]) + "_r" +
                                         std::to_string(config[1]);
                benchmark::RegisterBenchmark(name.c_str(), invert, signal.kind, config[0],
                                             config[1], in_place)
                    ->Unit(benchmark::kMicrosecond);
            }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
