// The file system's part of a batch alone: COUNT outputs of 65536 bytes
// written into DIR by THREADS threads through the writer that zerik and
// Quenby use (a file without a name, then named; see tool/file_io.h), with
// no decoding; with FOLDERS, spread over DIR/f000 ... (made first, outside
// the time), the i-th output in folder i % FOLDERS. Prints the seconds it
// took. bench/batch_compare.sh runs it beside zerik, to show how far the
// system itself lets such writes go on side by side.
//   zerik_write_outputs DIR COUNT THREADS [FOLDERS]
#include "file_io.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fputs("usage: zerik_write_outputs DIR COUNT THREADS [FOLDERS]\n", stderr);
        return 2;
    }
    const std::string directory = argv[1];
    const long count = std::atol(argv[2]);
    const long threads = std::atol(argv[3]);
    const long folders = argc == 5 ? std::atol(argv[4]) : 0;
    std::vector<std::string> places;
    for (long f = 0; f < folders; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03ld", f);
        places.push_back(directory + name);
        std::error_code failure;
        std::filesystem::create_directories(places.back(), failure);
        if (failure) {
            std::fprintf(stderr, "zerik_write_outputs: cannot make %s\n", places.back().c_str());
            return 1;
        }
    }
    if (places.empty())
        places.push_back(directory);
    const std::vector<unsigned char> samples(65536, 0x5A);
    std::atomic<long> next{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (long i; (i = next.fetch_add(1)) < count;) {
                const std::string path = places[static_cast<size_t>(i) % places.size()] + "/p" +
                                         std::to_string(i) + "..dec";
                if (zerik_tool::write_output_bytes(path.c_str(), samples.data(), samples.size()) !=
                    zerik_tool::output_status::written)
                    failed = true;
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (failed) {
        std::fprintf(stderr, "zerik_write_outputs: an output in %s could not be written\n",
                     directory.c_str());
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
