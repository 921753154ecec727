// What a zerik command line asks for, once parsed: plain records that the
// commands read and never change.
#ifndef ZERIK_TOOL_SETTINGS_H
#define ZERIK_TOOL_SETTINGS_H

#include "zerik_core.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zerik_tool
{

// A packet's capacity with --lci and no --samples: Quenby's, so that the
// outputs are its bytes.
constexpr size_t PACKET_CAPACITY = ZERIK_PACKET_SAMPLES;
// With -j/-r and no --samples the whole stream is decoded, up to this many
// samples (512 MiB of them): a stream of a few bytes can code millions, and
// a damaged one would otherwise take all the memory there is.
constexpr size_t SAMPLE_LIMIT = size_t{1} << 28;
// The segment of -j/-r streams: the standard's, as libaec codes.
constexpr uint32_t STANDARD_SEGMENT = 64;
constexpr unsigned MAX_THREADS = 256;

enum class command_kind { help, version, decode, info, test, lci, grib2, index };

enum class output_format { raw, raw_be, csv, npy };

// The coding parameters of every input, from --lci or from -j/-r and their
// companions; lci_given says which.
struct coding_settings {
    zerik_params params{};
    bool lci_given = false;
    uint32_t lci = 0;
    size_t capacity = PACKET_CAPACITY; // the most samples decoded
    bool exact_samples = false;        // --samples: capacity is the known sample count
};

struct run_settings {
    command_kind command = command_kind::help;
    coding_settings coding;
    std::vector<std::string> inputs; // "-" is standard input
    std::string output_file;         // -o, or empty ("-" with -c)
    std::string output_dir;          // -d, or empty
    std::string suffix;              // --suffix, or empty: the format's
    output_format format = output_format::raw;
    bool force = false;        // -f: existing outputs are replaced
    bool keep_partial = false; // the samples of a block cut short are written too
    bool recursive = false;    // -R: a folder stands for the files below it
    unsigned threads = 0;      // 0: the machine's cores
    bool strict = false;
    bool json = false;
    bool narrate = false;
    bool quiet = false;
    bool verbose = false;
    // decode --range FIRST:COUNT: those samples only
    bool range_given = false;
    uint64_t range_first = 0;
    uint64_t range_count = 0;
    std::string index_file; // --index: the stream's index, or empty: made in the run
    // zerik lci -j J -r R [--mode M]: the configuration to find an LCI for
    bool lci_for_config = false;
    uint32_t mode = 0;
};

} // namespace zerik_tool

#endif
