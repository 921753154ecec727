// zerik_decode_bytes against the newest libaec (1.1.5, its aec_buffer_decode)
// on the streams beyond Quenby's packets: n = 8, 12, 16, 24 (3-byte, most
// significant byte first) and 32, J = 8, 16 and 32, a random walk and noise
// over the whole range. Each iteration times both on the same stream, in
// turn; the counters give the median speed of each in MB/s of decoded output
// and Zerik's ratio to libaec.
#include "zerik_core.h"

#include <benchmark/benchmark.h>
#include <libaec.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

// A whole number of reference intervals for each J registered below: at J = 32 an interval is 32 *
// 128 = 4096 samples and the stream holds 64 of them, so no interval is cut short at the end.
constexpr size_t SAMPLES = 1 << 18;
constexpr uint32_t REF_INTERVAL = 128;

struct stream_case {
    uint32_t n, J, flags;
    bool noise;
};

// Must agree with the layout both decoders write, since their output is compared with these bytes:
// 12 bits take 2 bytes, 24 bits take 3 with AEC_DATA_3BYTE and 4 without.
size_t storage_of(const stream_case &c)
{
    return c.n <= 8 ? 1 : c.n <= 16 ? 2 : c.n <= 24 && (c.flags & AEC_DATA_3BYTE) ? 3 : 4;
}

std::vector<uint8_t> samples_of(const stream_case &c)
{
    const size_t width = storage_of(c);
    std::vector<uint8_t> bytes(SAMPLES * width);
    std::mt19937_64 random(c.n * 100 + c.J);
    // Computed in 64 bits because n = 32 shifts up to 2^32; being all ones, it also serves as the
    // mask for noise.
    const int64_t top = (int64_t{1} << c.n) - 1;
    // At n = 8, 255 / 2000 gives 0 and the floor of 2 keeps the walk moving; at n = 16 the step is
    // 32.
    const int64_t step = std::max<int64_t>(2, top / 2000);
    int64_t level = top / 2;
    for (size_t i = 0; i < SAMPLES; ++i) {
        // The walk moves by -step to +step; the level is signed so that it can fall below zero
        // before the clamp brings it back.
        level =
            c.noise
                ? static_cast<int64_t>(random() & static_cast<uint64_t>(top))
                : std::clamp<int64_t>(
                      level + static_cast<int64_t>(random() % static_cast<uint64_t>(2 * step + 1)) -
                          step,
                      0, top);
        for (size_t b = 0; b < width; ++b) {
            // b counts from the least significant byte: in a 3-byte sample stored most significant
            // first, b = 0 lands at index 2.
            const size_t at = c.flags & AEC_DATA_MSB ? width - 1 - b : b;
            bytes[i * width + at] = static_cast<uint8_t>(static_cast<uint64_t>(level) >> (8 * b));
        }
    }
    return bytes;
}

aec_stream stream_of(const stream_case &c)
{
    aec_stream stream{};
    stream.bits_per_sample = c.n;
    stream.block_size = c.J;
    stream.rsi = REF_INTERVAL;
    stream.flags = c.flags;
    return stream;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void decode_side_by_side(benchmark::State &state, stream_case c)
{
    const std::vector<uint8_t> raw = samples_of(c);
    // Noise does not compress and its blocks still carry option identifiers, so the stream can
    // outgrow the raw samples.
    std::vector<uint8_t> coded(raw.size() * 2 + 4096);
    aec_stream encoder = stream_of(c);
    encoder.next_in = raw.data();
    encoder.avail_in = raw.size();
    encoder.next_out = coded.data();
    encoder.avail_out = coded.size();
    if (aec_buffer_encode(&encoder) != AEC_OK) {
        state.SkipWithError("aec_buffer_encode failed");
        return;
    }
    // Both decoders take coded.size() as the stream's length, so the unused room must go.
    coded.resize(encoder.total_out);

    zerik_params params{};
    params.block_size = c.J;
    params.ref_interval = REF_INTERVAL;
    // With r = 128 an interval holds two segments; 0 would mean one segment of 128 blocks, and a
    // remainder-of-segment zero run could end in the wrong place.
    params.segment_size = 64;
    params.resolution = c.n;
    params.flags = c.flags;
    std::vector<uint8_t> zerik_out(raw.size()), libaec_out(raw.size());
    std::vector<double> zerik_seconds, libaec_seconds;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = clock::now();
        if (zerik_decode_bytes(coded.data(), coded.size(), &params, zerik_out.data(),
                               zerik_out.size(), nullptr) != ZERIK_OK)
            state.SkipWithError("zerik_decode_bytes failed");
        const auto t1 = clock::now();
        // Set up afresh each time because decoding advances the pointers and counts; this small
        // cost falls within libaec's time.
        aec_stream decoder = stream_of(c);
        decoder.next_in = coded.data();
        decoder.avail_in = coded.size();
        decoder.next_out = libaec_out.data();
        decoder.avail_out = libaec_out.size();
        if (aec_buffer_decode(&decoder) != AEC_OK)
            state.SkipWithError("aec_buffer_decode failed");
        const auto t2 = clock::now();
        benchmark::DoNotOptimize(zerik_out.data());
        benchmark::DoNotOptimize(libaec_out.data());
        zerik_seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        libaec_seconds.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    const double megabytes = static_cast<double>(raw.size()) / 1e6;
    const double zerik = median(zerik_seconds), libaec = median(libaec_seconds);
    state.counters["zerik_MBps"] = megabytes / zerik;
    state.counters["libaec_MBps"] = megabytes / libaec;
    // Both produce the same number of bytes, so the inverse ratio of times is the ratio of speeds:
    // 2 ms for libaec against 1 ms for Zerik gives 2.
    state.counters["ratio"] = libaec / zerik;
    // Checks the last iteration's output against the original samples, outside the timed spans.
    state.counters["same"] = zerik_out == raw && libaec_out == raw;
}

void register_all()
{
    const struct {
        uint32_t n, flags;
    } widths[] = {{8, 0}, {12, 0}, {16, 0}, {24, AEC_DATA_3BYTE | AEC_DATA_MSB}, {32, 0}};
    for (const bool noise : {false, true})
        for (const auto &width : widths)
            for (const uint32_t J : {8u, 16u, 32u}) {
                // Passed by value into the registered benchmark, which runs after this loop has
                // ended.
                const stream_case c{width.n, J, width.flags | AEC_DATA_PREPROCESS, noise};
                const std::string name = std::string("decode_bytes/") + (noise ? "noise" : "walk") +
                                         "/n" + std::to_string(width.n) + "/J" + std::to_string(J);
                benchmark::RegisterBenchmark(name.c_str(), decode_side_by_side, c)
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
