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

// A packet's capacity when no --samples is given: Quenby's, so that the
// outputs are its bytes.
constexpr size_t PACKET_CAPACITY = 32768;
constexpr unsigned MAX_THREADS = 256;

enum class command_kind { help, version, decode, info, lci };

enum class output_format { raw, raw_be, csv, npy };

// The coding parameters of every input, from --lci or from -j/-r and their
// companions; lci_given says which.
struct coding_settings {
    zerik_params params{};
    bool lci_given = false;
    uint32_t lci = 0;
    size_t capacity = PACKET_CAPACITY;
    bool exact_samples = false; // --samples: capacity is the known sample count
};

struct run_settings {
    command_kind command = command_kind::help;
    coding_settings coding;
    std::vector<std::string> inputs; // "-" is standard input
    std::string output_file;         // -o, or empty
    std::string output_dir;          // -d, or empty
    output_format format = output_format::raw;
    unsigned threads = 0; // 0: the machine's cores
    bool strict = false;
    bool json = false;
    bool narrate = false;
    bool quiet = false;
    bool verbose = false;
    // zerik lci -j J -r R [--mode M]: the configuration to find an LCI for
    bool lci_for_config = false;
    uint32_t mode = 0;
};

} // namespace zerik_tool

#endif
