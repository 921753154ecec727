// Runs a fuzz harness over files, without libFuzzer: every file named, and
// every file in every directory named, once each.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Feeds files to the harness linked in, one call each in a single process, so a crash ends the run
// before the files after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size);

namespace
{

void replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty input, which is still run and counted.
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char **argv)
{
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file()) {
                    replay(entry.path());
                    ++replayed;
                }
        } else {
            replay(path);
            ++replayed;
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", replayed);
    // Fails when nothing was replayed, as with no arguments or an empty directory.
    return replayed > 0 ? 0 : 1;
}
