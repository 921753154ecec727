// Quenby: decodes one coded packet into its 16-bit samples.
//
//   Quenby PATH LCI [IGNORED]
//
// Reads PATH whole, has Zerik reconstruct the samples and writes them to PATH
// less its last three characters followed by ".dec". Exit status 0 on
// success, -1 on any failure, after a message on standard error. No output
// file is left behind by a failure.
#include "zerik.h"

#include <sys/stat.h>
#if defined(_WIN32)
#    include <windows.h>
#else
#    include <unistd.h>
#endif

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

constexpr size_t PATH_BUFFER_SIZE = 2048;
constexpr size_t REMOVED_SUFFIX = 3; // characters of the input path replaced by ".dec"
constexpr const char OUTPUT_SUFFIX[] = ".dec";
constexpr size_t MAX_INPUT_PATH =
    PATH_BUFFER_SIZE - 1 - (sizeof OUTPUT_SUFFIX - 1) + REMOVED_SUFFIX;
constexpr int FAILURE = -1;

#if defined(__GNUC__)
#    define QUENBY_PRINTF(fmt_index, first_arg)                                                    \
        __attribute__((format(printf, fmt_index, first_arg)))
#else
#    define QUENBY_PRINTF(fmt_index, first_arg)
#endif

QUENBY_PRINTF(1, 2) void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

// Standard output goes first, so that a log merging both streams keeps the
// order of events.
QUENBY_PRINTF(1, 2) void complain(const char *format, ...)
{
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// The LCI as written in decimal, like strtol (leading blanks, a sign, digits
// up to the first other character, none giving 0), but only its low 8 bits
// are kept, computed from the digits themselves: every platform agrees and
// no length of number overflows. "300" gives 44, "-1" gives 255.
uint32_t parse_lci(const char *text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint32_t low_bits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        low_bits = (low_bits * 10u + static_cast<uint32_t>(*text - '0')) & 0xFFu;
    return negative ? (0u - low_bits) & 0xFFu : low_bits;
}

// A console shows the narration as it comes. Anything else (a file, a pipe,
// the null device) gets it in large writes: a packet narrates a line or two
// per block, hundreds of kilobytes, which small writes would make the
// largest cost of a run.
void buffer_output_unless_console()
{
#if defined(_WIN32)
    DWORD mode;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    const bool console = isatty(STDOUT_FILENO) != 0;
#endif
    // A buffer of our own: given none, glibc keeps the size it would pick.
    static char buffer[1 << 14];
    if (!console)
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

enum class path_kind { missing, regular, other };

path_kind kind_of(const char *path)
{
#if defined(_WIN32)
    struct _stat64 info;
    if (_stat64(path, &info) != 0)
        return path_kind::missing;
    return (info.st_mode & _S_IFMT) == _S_IFREG ? path_kind::regular : path_kind::other;
#else
    struct stat info;
    if (stat(path, &info) != 0)
        return path_kind::missing;
    return S_ISREG(info.st_mode) ? path_kind::regular : path_kind::other;
#endif
}

// The file's size in bytes: seek to the end, take the position, seek back.
// -1 when it cannot be measured or does not fit 32 bits, signed.
int32_t get_file_size(std::FILE *file)
{
#if defined(_WIN32)
    const int64_t here = _ftelli64(file);
    if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t end = _ftelli64(file);
    if (_fseeki64(file, here, SEEK_SET) != 0)
        return -1;
#else
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0)
        return -1;
#endif
    if (end < 0 || end > INT32_MAX)
        return -1;
    return static_cast<int32_t>(end);
}

} // namespace

int main(int argc, char **argv)
{
    buffer_output_unless_console();
    if (argc != 3 && argc != 4) {
        complain("Check input parameters!! I need:\n"
                 "1) the Path to LX-JEX-SCI-DataProduct (i.e.CCSDS121 processed source data)\n"
                 "2) Lossless Compression Info (LCI)\n");
        return FAILURE;
    }
    say("\n********************************");
    say("\n* JEX LOSSLESS DATA COMPRESSOR \n*");
    say("   [DBG]-MAX_DISTRIBUTION_SIZE:[%lu]\n",
        static_cast<unsigned long>(MAX_DISTRIBUTION_SIZE));
    say("\n********************************\n");
    say("PARSE input command line\n");

    const char *input_path = argv[1];
    const uint32_t lci = parse_lci(argv[2]);

    // The output path must fit the path buffer, terminator included; refuse
    // before any work is done.
    const size_t input_length = std::strlen(input_path);
    if (input_length < REMOVED_SUFFIX || input_length > MAX_INPUT_PATH) {
        complain("\nError: input path of %lu characters has no output path (it must have %lu to "
                 "%lu characters) \n",
                 static_cast<unsigned long>(input_length),
                 static_cast<unsigned long>(REMOVED_SUFFIX),
                 static_cast<unsigned long>(MAX_INPUT_PATH));
        return FAILURE;
    }

    // A directory, a FIFO or a device has no size to read whole; refusing it
    // before the open also keeps a FIFO from blocking the program.
    if (kind_of(input_path) == path_kind::other) {
        complain("\nError: %s is not a regular file \n", input_path);
        return FAILURE;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> input(std::fopen(input_path, "rb"),
                                                                 &std::fclose);
    if (!input) {
        complain("\nError while opening file: %s \n", input_path);
        return FAILURE;
    }
    say("IMPORTing JEX Compressed data from: %s \n", input_path);

    const int32_t size = get_file_size(input.get());
    if (size < 0) {
        complain("\nError: the size of %s cannot be measured or exceeds 2147483647 bytes \n",
                 input_path);
        return FAILURE;
    }
    say("   Input File Size: %d bytes\n", size);

    const auto input_size = static_cast<size_t>(size);
    const std::unique_ptr<uint8_t, void (*)(void *)> packet(
        static_cast<uint8_t *>(std::calloc(input_size ? input_size : 1, 1)), &std::free);
    if (!packet) {
        complain("\nError: no memory for the %d bytes of %s \n", size, input_path);
        return FAILURE;
    }
    // An empty file arrives whole: it is its one item of no bytes.
    const size_t items_read =
        input_size == 0 ? 1 : std::fread(packet.get(), input_size, 1, input.get());
    say("   [DBG]: %d read\n", static_cast<int>(items_read));
    if (items_read != 1) {
        complain("\nError while reading file: %s (fewer than %d bytes arrived) \n", input_path,
                 size);
        return FAILURE;
    }

    say("START CCSDS 121 Decompression : Zerik DECODING\n");
    alignas(16) static uint8_t samples[MAX_DISTRIBUTION_SIZE];
    int32_t output_size = 0;
    if (uncompress_data(packet.get(), static_cast<uint32_t>(size), lci, samples, &output_size) !=
        0) {
        complain("\nError while uncompressing: Process Aborted!!!\n\n");
        return FAILURE;
    }
    say("PREPARING the decompressed output FILE stream\n");
    say("   Output File Size: %d bytes\n", output_size);

    // The last three characters go whatever they are; a dot before them stays.
    char output_path[PATH_BUFFER_SIZE] = {};
    std::memcpy(output_path, input_path, input_length - REMOVED_SUFFIX);
    std::memcpy(output_path + input_length - REMOVED_SUFFIX, OUTPUT_SUFFIX, sizeof OUTPUT_SUFFIX);

    std::FILE *output = std::fopen(output_path, "w+b");
    if (!output) {
        complain("\nError while opening file: %s \n", output_path);
        return FAILURE;
    }
    say("Exporting JEX Decompressed data to: %s \n", output_path);
    const auto output_bytes = static_cast<size_t>(output_size);
    // A full disk may show only when the buffered bytes go out: flush them
    // and look, rather than trust the close to tell (some C runtimes' does not).
    const bool written =
        std::fwrite(samples, 1, output_bytes, output) == output_bytes && std::fflush(output) == 0;
    say("CLOSING operations\n");
    const bool closed = std::fclose(output) == 0;
    if (!written || !closed) {
        std::remove(output_path);
        complain("\nError while writing file: %s (the incomplete file was removed) \n",
                 output_path);
        return FAILURE;
    }
    return 0;
}
