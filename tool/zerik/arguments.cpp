// The command line: a command word, then options and files in any order
// (GNU style: "--name value", "--name=value", "-x value", "-xvalue"; "--"
// ends the options; "-" alone is standard input).
#include "arguments.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zerik_tool
{
namespace
{

enum class option_id {
    lci,
    block_size,
    ref_interval,
    bits,
    segment,
    samples,
    output,
    output_dir,
    format,
    threads,
    strict,
    json,
    narrate,
    quiet,
    verbose,
    mode,
};

// The commands an option applies to.
constexpr unsigned FOR_DECODE = 1u << 0;
constexpr unsigned FOR_INFO = 1u << 1;
constexpr unsigned FOR_LCI = 1u << 2;

struct option_kind {
    option_id id;
    char short_name; // 0: none
    const char *long_name;
    bool takes_value;
    unsigned commands;
};

constexpr option_kind OPTIONS[] = {
    {option_id::lci, 0, "lci", true, FOR_DECODE | FOR_INFO},
    {option_id::block_size, 'j', "block-size", true, FOR_DECODE | FOR_INFO | FOR_LCI},
    {option_id::ref_interval, 'r', "ref-interval", true, FOR_DECODE | FOR_INFO | FOR_LCI},
    {option_id::bits, 'n', "bits", true, FOR_DECODE | FOR_INFO},
    {option_id::segment, 0, "segment", true, FOR_DECODE | FOR_INFO},
    {option_id::samples, 0, "samples", true, FOR_DECODE | FOR_INFO},
    {option_id::output, 'o', "output", true, FOR_DECODE},
    {option_id::output_dir, 'd', "output-dir", true, FOR_DECODE},
    {option_id::format, 0, "format", true, FOR_DECODE},
    {option_id::threads, 'T', "threads", true, FOR_DECODE | FOR_INFO},
    {option_id::strict, 0, "strict", false, FOR_DECODE | FOR_INFO},
    {option_id::json, 0, "json", false, FOR_DECODE | FOR_INFO},
    {option_id::narrate, 0, "narrate", false, FOR_DECODE},
    {option_id::quiet, 'q', "quiet", false, FOR_DECODE | FOR_INFO},
    {option_id::verbose, 'v', "verbose", false, FOR_DECODE},
    {option_id::mode, 0, "mode", true, FOR_LCI},
};

const char *command_name(command_kind command)
{
    switch (command) {
    case command_kind::decode:
        return "decode";
    case command_kind::info:
        return "info";
    default:
        return "lci";
    }
}

unsigned command_bit(command_kind command)
{
    return command == command_kind::decode ? FOR_DECODE
           : command == command_kind::info ? FOR_INFO
                                           : FOR_LCI;
}

// The spelling of an option in messages: "--lci", "-j".
std::string spelling(const option_kind &option)
{
    if (option.short_name)
        return std::string("-") + option.short_name;
    return std::string("--") + option.long_name;
}

// A whole decimal number of at most `max`, nothing around it.
bool parse_decimal(const char *text, uint64_t max, uint64_t &value)
{
    if (*text == '\0')
        return false;
    uint64_t number = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        const auto digit = static_cast<uint64_t>(*text - '0');
        if (number > (max - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    value = number;
    return true;
}

bool parse_number(const option_kind &option, const char *text, uint64_t min, uint64_t max,
                  uint64_t &value, std::string &error)
{
    if (!parse_decimal(text, UINT64_MAX, value)) {
        error = spelling(option) + " '" + text + "': not a whole number";
        return false;
    }
    if (value < min || value > max) {
        char range[96];
        std::snprintf(range, sizeof range, "%" PRIu64 " to %" PRIu64, min, max);
        error = spelling(option) + " " + text + ": outside " + range;
        return false;
    }
    return true;
}

// What the options said, before the settings are put together.
struct given_options {
    bool lci = false, block_size = false, ref_interval = false, bits = false;
    bool segment = false, samples = false, output = false, output_dir = false, mode = false;
    uint32_t lci_value = 0, block_size_value = 0, ref_interval_value = 0;
    uint32_t bits_value = 16, segment_value = 0;
    uint64_t samples_value = 0;
};

bool take_option(const option_kind &option, const char *value, run_settings &settings,
                 given_options &given, std::string &error)
{
    uint64_t number = 0;
    switch (option.id) {
    case option_id::lci:
        given.lci = true;
        if (!parse_lci_text(value, given.lci_value, error)) {
            error = "--lci " + std::string(value) + ": " + error;
            return false;
        }
        return true;
    case option_id::block_size:
        given.block_size = true;
        if (!parse_number(option, value, 0, UINT32_MAX, number, error))
            return false;
        given.block_size_value = static_cast<uint32_t>(number);
        return true;
    case option_id::ref_interval:
        given.ref_interval = true;
        if (!parse_number(option, value, 0, UINT32_MAX, number, error))
            return false;
        given.ref_interval_value = static_cast<uint32_t>(number);
        return true;
    case option_id::bits:
        given.bits = true;
        if (!parse_number(option, value, 0, UINT32_MAX, number, error))
            return false;
        given.bits_value = static_cast<uint32_t>(number);
        return true;
    case option_id::segment:
        given.segment = true;
        if (!parse_number(option, value, 1, UINT32_MAX, number, error))
            return false;
        given.segment_value = static_cast<uint32_t>(number);
        return true;
    case option_id::samples:
        given.samples = true;
        // Samples are counted in size_t and formatted as bytes: keep twice
        // the count in range.
        if (!parse_number(option, value, 1, SIZE_MAX / 2, number, error))
            return false;
        given.samples_value = number;
        return true;
    case option_id::output:
        given.output = true;
        settings.output_file = value;
        if (settings.output_file.empty()) {
            error = "-o: an empty file name";
            return false;
        }
        return true;
    case option_id::output_dir:
        given.output_dir = true;
        settings.output_dir = value;
        if (settings.output_dir.empty()) {
            error = "-d: an empty directory name";
            return false;
        }
        return true;
    case option_id::format:
        if (!std::strcmp(value, "raw"))
            settings.format = output_format::raw;
        else if (!std::strcmp(value, "raw-be"))
            settings.format = output_format::raw_be;
        else if (!std::strcmp(value, "csv"))
            settings.format = output_format::csv;
        else if (!std::strcmp(value, "npy"))
            settings.format = output_format::npy;
        else {
            error = "--format '" + std::string(value) + "': not one of raw, raw-be, csv, npy";
            return false;
        }
        return true;
    case option_id::threads:
        if (!parse_number(option, value, 0, MAX_THREADS, number, error))
            return false;
        settings.threads = static_cast<unsigned>(number);
        return true;
    case option_id::mode:
        given.mode = true;
        if (!parse_number(option, value, 0, 1, number, error))
            return false;
        settings.mode = static_cast<uint32_t>(number);
        return true;
    case option_id::strict:
        settings.strict = true;
        return true;
    case option_id::json:
        settings.json = true;
        return true;
    case option_id::narrate:
        settings.narrate = true;
        return true;
    case option_id::quiet:
        settings.quiet = true;
        return true;
    case option_id::verbose:
        settings.verbose = true;
        return true;
    }
    return true;
}

const option_kind *find_long(const char *name, size_t length)
{
    for (const option_kind &option : OPTIONS)
        if (std::strlen(option.long_name) == length &&
            !std::strncmp(option.long_name, name, length))
            return &option;
    return nullptr;
}

const option_kind *find_short(char name)
{
    for (const option_kind &option : OPTIONS)
        if (option.short_name == name)
            return &option;
    return nullptr;
}

// The parameters of decode and info, from what the options gave.
bool settle_coding(const given_options &given, coding_settings &coding, std::string &error)
{
    const bool direct = given.block_size || given.ref_interval;
    if (given.lci && direct) {
        error = "--lci and -j/-r both give the block size and reference interval: give one";
        return false;
    }
    if (!given.lci && !direct) {
        error = "no coding parameters: give --lci N, or -j J and -r R";
        return false;
    }
    if (direct && !(given.block_size && given.ref_interval)) {
        error = given.block_size ? "-j needs -r" : "-r needs -j";
        return false;
    }
    zerik_params params{};
    if (given.lci) {
        const int status = zerik_params_from_lci(given.lci_value, &params);
        if (status != ZERIK_OK) {
            error = "--lci " + std::to_string(given.lci_value) + ": " + zerik_status_text(status);
            return false;
        }
        coding.lci_given = true;
        coding.lci = given.lci_value;
    } else {
        params.block_size = given.block_size_value;
        params.ref_interval = given.ref_interval_value;
        params.flags = ZERIK_PREPROCESS;
    }
    params.resolution = given.bits_value;
    if (given.segment)
        params.segment_size = given.segment_value;
    // The library is the judge of the ranges: an empty call checks them.
    const int status = zerik_decode(nullptr, 0, &params, nullptr, 0, nullptr);
    if (status != ZERIK_OK) {
        error = "block size " + std::to_string(params.block_size) + ", reference interval " +
                std::to_string(params.ref_interval) + ", " + std::to_string(params.resolution) +
                " bits, segment " +
                std::to_string(params.segment_size ? params.segment_size : params.ref_interval) +
                ": " + zerik_status_text(status);
        return false;
    }
    coding.params = params;
    if (given.samples) {
        coding.capacity = static_cast<size_t>(given.samples_value);
        coding.exact_samples = true;
    }
    return true;
}

bool settle_files(const given_options &given, run_settings &settings, std::string &error)
{
    if (settings.inputs.empty()) {
        error = "no input files";
        return false;
    }
    size_t standard_inputs = 0;
    for (const std::string &input : settings.inputs)
        standard_inputs += input == "-";
    if (standard_inputs > 1) {
        error = "'-' (standard input) is given " + std::to_string(standard_inputs) + " times";
        return false;
    }
    if (given.output && given.output_dir) {
        error = "-o and -d both say where the output goes: give one";
        return false;
    }
    if (given.output && settings.inputs.size() != 1) {
        error =
            "-o names the output of one input, not of " + std::to_string(settings.inputs.size());
        return false;
    }
    if (settings.json && settings.narrate) {
        error = "--json and --narrate both write standard output: give one";
        return false;
    }
    const bool samples_to_stdout =
        given.output ? settings.output_file == "-" : standard_inputs == 1;
    if (samples_to_stdout && (settings.json || settings.narrate)) {
        error = std::string("the samples go to standard output: no ") +
                (settings.json ? "--json" : "--narrate") + " with them (give -o FILE)";
        return false;
    }
    if (settings.narrate && (!given.lci || given.bits || given.segment || given.samples)) {
        error = "--narrate prints Quenby's log, which knows --lci only "
                "(not -j, -r, -n, --segment or --samples)";
        return false;
    }
    return true;
}

bool settle_lci_command(const given_options &given, run_settings &settings, std::string &error)
{
    if (given.block_size || given.ref_interval) {
        if (!(given.block_size && given.ref_interval)) {
            error = given.block_size ? "-j needs -r" : "-r needs -j";
            return false;
        }
        if (!settings.inputs.empty()) {
            error = "zerik lci takes an LCI or -j and -r, not both";
            return false;
        }
        settings.lci_for_config = true;
        settings.coding.params.block_size = given.block_size_value;
        settings.coding.params.ref_interval = given.ref_interval_value;
        return true;
    }
    if (given.mode) {
        error = "--mode goes with -j and -r";
        return false;
    }
    if (settings.inputs.size() != 1) {
        error = "zerik lci takes one LCI (or -j J -r R)";
        return false;
    }
    if (!parse_lci_text(settings.inputs[0].c_str(), settings.coding.lci, error)) {
        error = "LCI " + settings.inputs[0] + ": " + error;
        return false;
    }
    settings.coding.lci_given = true;
    return true;
}

} // namespace

bool parse_lci_text(const char *text, uint32_t &lci, std::string &error)
{
    uint64_t value = 0;
    bool number = false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *digit = text + 2;
        number = *digit != '\0';
        for (; *digit && number; ++digit) {
            const char c = *digit;
            const int nibble = c >= '0' && c <= '9'   ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            number = nibble >= 0 && value <= 0xFFFFFFFu;
            value = value * 16 + static_cast<uint64_t>(nibble);
        }
    } else {
        number = parse_decimal(text, UINT32_MAX, value);
    }
    if (!number) {
        error = "not a number (decimal, or hexadecimal after 0x)";
        return false;
    }
    if (value > 0xFF) {
        // Quenby and uncompress_data take such a number's low 8 bits; say
        // what they would make of it, since that is what an operator meant
        // more often than not.
        error = "outside 0 to 255 (Quenby would take its low 8 bits, " +
                std::to_string(value & 0xFF) + ")";
        return false;
    }
    lci = static_cast<uint32_t>(value);
    return true;
}

bool parse_arguments(int argc, const char *const *argv, run_settings &settings, std::string &error)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            settings.command = command_kind::help;
            return true;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
            settings.command = command_kind::version;
            return true;
        }
    }
    if (argc < 2) {
        error = "no command: decode, info or lci";
        return false;
    }
    const char *word = argv[1];
    if (!std::strcmp(word, "decode"))
        settings.command = command_kind::decode;
    else if (!std::strcmp(word, "info"))
        settings.command = command_kind::info;
    else if (!std::strcmp(word, "lci"))
        settings.command = command_kind::lci;
    else {
        error = "unknown command '" + std::string(word) + "': decode, info or lci";
        return false;
    }

    given_options given;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            settings.inputs.emplace_back(arg);
            continue;
        }
        if (!std::strcmp(arg, "--")) {
            options_end = true;
            continue;
        }
        const option_kind *option = nullptr;
        const char *value = nullptr;
        if (arg[1] == '-') {
            const char *name = arg + 2;
            const char *equals = std::strchr(name, '=');
            const size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
            option = find_long(name, length);
            if (option && equals) {
                if (!option->takes_value) {
                    error = spelling(*option) + " takes no value";
                    return false;
                }
                value = equals + 1;
            }
        } else {
            option = find_short(arg[1]);
            if (option && arg[2] != '\0') {
                if (!option->takes_value) {
                    error = "unknown option '" + std::string(arg) + "'";
                    return false;
                }
                value = arg + 2;
            }
        }
        if (!option) {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
        if (!(option->commands & command_bit(settings.command))) {
            error =
                spelling(*option) + " does not apply to zerik " + command_name(settings.command);
            return false;
        }
        if (option->takes_value && !value) {
            if (i + 1 >= argc) {
                error = spelling(*option) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!take_option(*option, value, settings, given, error))
            return false;
    }

    if (settings.command == command_kind::lci)
        return settle_lci_command(given, settings, error);
    return settle_coding(given, settings.coding, error) && settle_files(given, settings, error);
}

} // namespace zerik_tool
