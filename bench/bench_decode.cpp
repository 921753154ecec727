// Decoding speed against libaec, side by side: for each signal and coding
// configuration, every iteration times uncompress_data (narration included,
// sent to /dev/null, standard output fully buffered), then ZerikCore's
// zerik_decode (no narration), then libaec's aec_buffer_decode, on the same
// stream; the counters give the median speed of each in MB/s of decoded
// output and Zerik's ratios to libaec.
//
// The benchmark's own report goes to standard error; the narration, standard
// output and standard error alike, to /dev/null.
#include "../tests/support/test_signals.h"
#include "zerik.h"
#include "zerik_core.h"

#include <benchmark/benchmark.h>
#include <libaec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using zerik_test::lci_of;
using zerik_test::signal_kind;

namespace
{

constexpr uint32_t SAMPLES = SAMPLE_CAPACITY;

struct coded_packet {
    std::vector<uint16_t> samples;
    std::vector<uint8_t> stream;
    uint32_t lci;
};

aec_stream stream_config(uint32_t J, uint32_t r)
{
    aec_stream strm{};
    strm.bits_per_sample = 16;
    strm.block_size = J;
    strm.rsi = r;
    strm.flags = AEC_DATA_PREPROCESS; // unsigned samples, least significant byte first
    return strm;
}

coded_packet encode(signal_kind kind, uint32_t J, uint32_t r)
{
    coded_packet packet;
    packet.samples = zerik_test::make_signal(kind, SAMPLES, 2026);
    packet.lci = lci_of(J, r);
    packet.stream.resize(SAMPLES * 4);
    aec_stream strm = stream_config(J, r);
    strm.next_in = reinterpret_cast<const unsigned char *>(packet.samples.data());
    strm.avail_in = SAMPLES * 2;
    strm.next_out = packet.stream.data();
    strm.avail_out = packet.stream.size();
    if (aec_buffer_encode(&strm) != AEC_OK)
        std::abort();
    packet.stream.resize(strm.total_out);
    return packet;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void decode_side_by_side(benchmark::State &state, signal_kind kind, uint32_t J, uint32_t r)
{
    const coded_packet packet = encode(kind, J, r);
    std::vector<uint8_t> zerik_out(MAX_DISTRIBUTION_SIZE);
    std::vector<uint16_t> quiet_out(SAMPLES);
    std::vector<uint8_t> libaec_out(SAMPLES * 2);
    std::vector<double> zerik_seconds, quiet_seconds, libaec_seconds;
    // The quiet door reads libaec's streams as they are meant: 64-block
    // segments, and exactly the samples coded.
    zerik_params params{};
    zerik_params_from_lci(packet.lci, &params);
    params.segment_size = 64;
    using clock = std::chrono::steady_clock;

    for (auto _ : state) {
        const auto t0 = clock::now();
        int32_t out_bytes = 0;
        if (uncompress_data(packet.stream.data(), static_cast<uint32_t>(packet.stream.size()),
                            packet.lci, zerik_out.data(), &out_bytes) != 0)
            state.SkipWithError("uncompress_data failed");
        const auto t1 = clock::now();
        if (zerik_decode(packet.stream.data(), packet.stream.size(), &params, quiet_out.data(),
                         quiet_out.size(), nullptr) != ZERIK_OK)
            state.SkipWithError("zerik_decode failed");
        const auto t2 = clock::now();
        aec_stream strm = stream_config(J, r);
        strm.next_in = packet.stream.data();
        strm.avail_in = packet.stream.size();
        strm.next_out = libaec_out.data();
        strm.avail_out = libaec_out.size();
        if (aec_buffer_decode(&strm) != AEC_OK)
            state.SkipWithError("aec_buffer_decode failed");
        const auto t3 = clock::now();
        benchmark::DoNotOptimize(zerik_out.data());
        benchmark::DoNotOptimize(quiet_out.data());
        benchmark::DoNotOptimize(libaec_out.data());
        zerik_seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        quiet_seconds.push_back(std::chrono::duration<double>(t2 - t1).count());
        libaec_seconds.push_back(std::chrono::duration<double>(t3 - t2).count());
    }
    const double megabytes = SAMPLES * 2 / 1e6;
    const double zerik = median(zerik_seconds), quiet = median(quiet_seconds),
                 libaec = median(libaec_seconds);
    state.counters["zerik_MBps"] = megabytes / zerik;
    state.counters["quiet_MBps"] = megabytes / quiet;
    state.counters["libaec_MBps"] = megabytes / libaec;
    // Speeds over libaec's: uncompress_data's, and zerik_decode's.
    state.counters["ratio"] = libaec / zerik;
    state.counters["quiet_ratio"] = libaec / quiet;
    // The known difference: a flat signal at r = 128 decodes to other samples.
    int32_t out_bytes = 0;
    uncompress_data(packet.stream.data(), static_cast<uint32_t>(packet.stream.size()), packet.lci,
                    zerik_out.data(), &out_bytes);
    state.counters["same_samples"] =
        out_bytes == static_cast<int32_t>(SAMPLES * 2) &&
        std::equal(zerik_out.begin(), zerik_out.end(), libaec_out.begin());
    bool quiet_same = true;
    for (uint32_t i = 0; i < SAMPLES; ++i)
        quiet_same &= quiet_out[i] == (libaec_out[2 * i] | libaec_out[2 * i + 1] << 8);
    state.counters["quiet_same"] = quiet_same;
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
    const uint32_t configs[][2] = {{8, 32}, {16, 64}, {64, 128}};
    for (const auto &signal : signals)
        for (const auto &config : configs) {
            const std::string name = std::string("decode/") + signal.name + "/J" +
                                     std::to_string(config[0]) + "_r" + std::to_string(config[1]);
            benchmark::RegisterBenchmark(name.c_str(), decode_side_by_side, signal.kind, config[0],
                                         config[1])
                ->Unit(benchmark::kMicrosecond);
        }
}

} // namespace

int main(int argc, char **argv)
{
    // The benchmark's report goes where standard error went; the narration,
    // both streams of it, to /dev/null (standard output through a large
    // buffer), as in a processing chain that discards it. The report appends:
    // reopened for writing, a log file that standard error shares with
    // what ran before would be emptied.
    const int report_descriptor = dup(STDERR_FILENO);
    std::ofstream report("/dev/fd/" + std::to_string(report_descriptor), std::ios::app);
    if (report_descriptor < 0 || !report || !std::freopen("/dev/null", "w", stdout) ||
        !std::freopen("/dev/null", "w", stderr))
        return 1;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
