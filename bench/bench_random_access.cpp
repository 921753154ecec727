// Random access and the stream decoder against zerik_decode_bytes, on
// streams of 2^21 samples coded by Debian's libaec: zerik_decode_range of one
// interval from the middle of the stream (from an index made beforehand), and
// zerik_stream_decode fed 64 KiB pieces. Each iteration times the three in
// turn on the same stream; the counters give the median time of each and
// their ratios to the whole decode (range_ratio: target under 0.05;
// stream_ratio: target under 1.10).
#include "zerik_core.h"

#include <benchmark/benchmark.h>
#include <libaec.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{

// Divisible by r * J in each case below (512 to 4096 samples), so the streams consist of whole
// intervals.
constexpr size_t SAMPLES = size_t{1} << 21;
constexpr size_t PIECE = size_t{1} << 16;

struct stream_case {
    uint32_t n, J, r, flags;
    bool noise;
};

// Selected by the benchmark's argument, so the DenseRange at the end must cover exactly these
// indices. make() writes samples least significant byte first, which is why no case sets
// AEC_DATA_MSB.
const stream_case CASES[] = {
    {16, 16, 128, AEC_DATA_PREPROCESS, false},
    {8, 8, 64, AEC_DATA_PREPROCESS, true},
    {24, 32, 128, AEC_DATA_PREPROCESS | AEC_DATA_3BYTE, false},
    {32, 16, 64, AEC_DATA_PREPROCESS, false},
};

struct coded_stream {
    zerik_params params;
    size_t width;
    std::vector<uint8_t> coded;
    std::vector<uint64_t> offsets;
};

// Builds the samples, codes them with libaec and indexes the result, all before any timing starts.
// The seed depends only on the case, so runs repeat the same stream.
coded_stream make(const stream_case &c)
{
    // The braces follow the field order of zerik_params: J, r, segment, mode, n, flags. The width
    // stays 0 until the parameters it is computed from are in place.
    coded_stream made{{c.J, c.r, 64, 0, c.n, c.flags}, 0, {}, {}};
    made.width = zerik_sample_bytes(&made.params);
    std::vector<uint8_t> samples(SAMPLES * made.width);
    std::mt19937_64 random(c.n + c.J);
    const uint64_t top = c.n == 32 ? 0xFFFFFFFFu : (uint64_t{1} << c.n) - 1;
    const uint64_t step = std::max<uint64_t>(2, top / 2000);
    uint64_t level = top / 2;
    for (size_t i = 0; i < SAMPLES; ++i) {
        // The level is unsigned, so the move is kept one step too high until after the clamp. With
        // step 32, level 10 and a draw of 5, moved is 15, the clamp lifts it to 32 and the level
        // becomes 0 instead of wrapping below zero.
        const uint64_t moved = level + random() % (2 * step + 1);
        level = c.noise ? random() & top : std::clamp(moved, step, top + step) - step;
        for (size_t b = 0; b < made.width; ++b)
            samples[i * made.width + b] = static_cast<uint8_t>(level >> (8 * b));
    }
    made.coded.resize(samples.size() * 2 + 4096);
    aec_stream stream{};
    stream.bits_per_sample = c.n;
    stream.block_size = c.J;
    stream.rsi = c.r;
    stream.flags = c.flags;
    stream.next_in = samples.data();
    stream.avail_in = samples.size();
    stream.next_out = made.coded.data();
    stream.avail_out = made.coded.size();
    if (aec_buffer_encode(&stream) != AEC_OK)
        std::abort();
    made.coded.resize(stream.total_out);
    // Two passes: the first, with no room, only counts the offsets; the second fills an array of
    // that size.
    size_t count = 0;
    zerik_index(made.coded.data(), made.coded.size(), &made.params, nullptr, 0, &count, nullptr);
    made.offsets.resize(count);
    zerik_index(made.coded.data(), made.coded.size(), &made.params, made.offsets.data(), count,
                &count, nullptr);
    return made;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's times in order; values must not be empty, and an
// even count gives the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void random_access(benchmark::State &state)
{
    const stream_case &c = CASES[static_cast<size_t>(state.range(0))];
    const coded_stream s = make(c);
    const uint8_t *data = s.coded.data();
    const size_t size = s.coded.size();
    std::vector<uint8_t> whole(SAMPLES * s.width);
    std::vector<uint8_t> streamed(SAMPLES * s.width);
    const size_t interval = size_t{c.r} * c.J;
    // Room for exactly one interval, which is what limits zerik_decode_range to decoding one.
    std::vector<uint8_t> range(interval * s.width);
    // Rounded down to the start of an interval; a start inside one would make the range reach into
    // the next and decode two.
    const uint64_t middle = SAMPLES / 2 / interval * interval;
    std::vector<double> whole_times, range_times, stream_times;
    bool same = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        zerik_report report{};
        zerik_decode_bytes(data, size, &s.params, whole.data(), whole.size(), &report);
        whole_times.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        zerik_decode_range(data, size, &s.params, s.offsets.data(), s.offsets.size(), middle,
                           range.data(), range.size(), &report);
        range_times.push_back(seconds_since(start));

        // The stream decoder's time includes creating and freeing it.
        start = std::chrono::steady_clock::now();
        zerik_stream *stream = nullptr;
        zerik_stream_new(&s.params, &stream);
        size_t at = 0;
        size_t given = 0;
        // A call may take less than it was offered, so at advances by in_used and the remainder is
        // offered again. Samples can still come after all input is taken; the loop therefore ends
        // only when a call at the end of the data neither takes nor gives anything. For 100000
        // bytes taken in full, the pieces are 65536, then 34464 marked last, then empty ones until
        // the output stops.
        for (;;) {
            const size_t piece = std::min(PIECE, size - at);
            size_t in_used = 0;
            size_t out_used = 0;
            zerik_stream_decode(stream, data + at, piece, &in_used, streamed.data() + given,
                                streamed.size() - given, &out_used, at + piece == size);
            at += in_used;
            given += out_used;
            if (in_used == 0 && out_used == 0 && at == size)
                break;
        }
        zerik_stream_free(stream);
        stream_times.push_back(seconds_since(start));
        benchmark::DoNotOptimize(streamed.data());
        benchmark::DoNotOptimize(range.data());
        // The length is checked too, because streamed keeps the previous iteration's bytes and a
        // short run could otherwise still compare equal. One mismatch leaves same false for the
        // rest of the run.
        same = same && given == whole.size() && streamed == whole &&
               std::equal(range.begin(), range.end(),
                          whole.begin() + static_cast<std::ptrdiff_t>(middle * s.width));
    }
    const double whole_time = median(whole_times);
    state.counters["whole_ms"] = 1e3 * whole_time;
    state.counters["range_ms"] = 1e3 * median(range_times);
    state.counters["stream_ms"] = 1e3 * median(stream_times);
    // A ratio of medians, not a median of each iteration's ratios; below 1 means faster than
    // decoding the whole stream.
    state.counters["range_ratio"] = median(range_times) / whole_time;
    state.counters["stream_ratio"] = median(stream_times) / whole_time;
    state.counters["same"] = same ? 1 : 0;
    char label[64];
    std::snprintf(label, sizeof label, "n%u J%u r%u %s", c.n, c.J, c.r, c.noise ? "noise" : "walk");
    state.SetLabel(label);
}

} // namespace

// Both ends are included: 0 to 3 runs the four entries of CASES.
BENCHMARK(random_access)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
