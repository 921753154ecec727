// The command line: a command word, then options and files in any order,
// read by getopt_long (grouped short flags "-qv", "-j16", "--name=value",
// any unambiguous beginning of a long name, "--" ending the options; "-"
// alone is standard input).
#include "arguments.h"

#include "file_access.h"

#include <getopt.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zerik_tool
{
namespace
{

// Ids from 256 on cannot collide with a letter, so comparing an id with LCI tells whether an
// option has a short form. spelling, the building of the short option string and the wording of
// unknown options depend on LCI staying the first and lowest of these.
enum option_id : int {
    // The short options are their own letters; the rest count from here.
    LCI = 256,
    SEGMENT,
    SAMPLES,
    FORMAT,
    STRICT,
    JSON,
    NARRATE,
    MODE,
    FILES_FROM,
    SUFFIX,
    SIGNED,
    MSB,
    THREE_BYTE,
    NO_PREPROCESS,
    RESTRICTED,
    PAD_RSI,
    AEC_FLAGS,
    KEEP_PARTIAL,
    RANGE,
    INDEX,
};

// The commands an option applies to.
constexpr unsigned FOR_DECODE = 1u << 0;
constexpr unsigned FOR_INFO = 1u << 1;
constexpr unsigned FOR_TEST = 1u << 2;
constexpr unsigned FOR_LCI = 1u << 3;
constexpr unsigned FOR_GRIB2 = 1u << 4;
constexpr unsigned FOR_INDEX = 1u << 5;
// The three commands whose options end in settle_files; the other commands have settling functions
// of their own.
constexpr unsigned FOR_FILES = FOR_DECODE | FOR_INFO | FOR_TEST;
// The options that say how the streams were coded.
constexpr unsigned FOR_CODED = FOR_FILES | FOR_INDEX;

// One option as the parser sees it. The id is what getopt_long returns for both the short and the
// long form, and commands is a mask of the FOR_ bits, tested before the option's value is looked
// at.
struct option_kind {
    int id;
    const char *long_name;
    bool takes_value;
    unsigned commands;
};

// The one table from which getopt_long's short and long tables, the check against the command and
// the names in messages are made. A new option needs a row here, an option_id unless it has a
// letter, and a case in take_option; with no case there it would be accepted and have no effect.
// Ids must be unique, since find_option stops at the first match.
constexpr option_kind OPTIONS[] = {
    {LCI, "lci", true, FOR_CODED},
    {'j', "block-size", true, FOR_CODED | FOR_LCI},
    {'r', "ref-interval", true, FOR_CODED | FOR_LCI},
    {'n', "bits", true, FOR_CODED},
    {SEGMENT, "segment-size", true, FOR_CODED},
    {SAMPLES, "samples", true, FOR_FILES},
    {SIGNED, "signed", false, FOR_CODED},
    {MSB, "msb", false, FOR_CODED},
    {THREE_BYTE, "3byte", false, FOR_CODED},
    {NO_PREPROCESS, "no-preprocess", false, FOR_CODED},
    {RESTRICTED, "restricted", false, FOR_CODED},
    {PAD_RSI, "pad-rsi", false, FOR_CODED},
    {AEC_FLAGS, "aec-flags", true, FOR_CODED},
    {KEEP_PARTIAL, "keep-partial", false, FOR_DECODE},
    {'o', "output", true, FOR_DECODE | FOR_GRIB2 | FOR_INDEX},
    {'c', "stdout", false, FOR_DECODE | FOR_INDEX},
    {'d', "output-dir", true, FOR_DECODE},
    {FORMAT, "format", true, FOR_DECODE | FOR_GRIB2},
    {SUFFIX, "suffix", true, FOR_DECODE},
    {'f', "force", false, FOR_DECODE | FOR_GRIB2 | FOR_INDEX},
    {'k', "keep", false, FOR_DECODE},
    {FILES_FROM, "files-from", true, FOR_FILES | FOR_GRIB2},
    {'0', "null", false, FOR_FILES | FOR_GRIB2},
    {'R', "recursive", false, FOR_FILES},
    {'T', "threads", true, FOR_FILES},
    {RANGE, "range", true, FOR_DECODE},
    {INDEX, "index", true, FOR_FILES},
    {STRICT, "strict", false, FOR_DECODE | FOR_INFO},
    {JSON, "json", false, FOR_DECODE | FOR_INFO | FOR_GRIB2 | FOR_INDEX},
    {NARRATE, "narrate", false, FOR_DECODE},
    {'q', "quiet", false, FOR_FILES | FOR_GRIB2 | FOR_INDEX},
    {'v', "verbose", false, FOR_DECODE | FOR_TEST},
    {MODE, "mode", true, FOR_LCI},
};

// The default stands for lci. Help and version would land there too, but parse_arguments returns
// on them before it asks for a name.
const char *command_name(command_kind command)
{
    switch (command) {
    case command_kind::decode:
        return "decode";
    case command_kind::info:
        return "info";
    case command_kind::test:
        return "test";
    case command_kind::grib2:
        return "grib2";
    case command_kind::index:
        return "index";
    default:
        return "lci";
    }
}

// The command's bit for testing against option_kind::commands. It falls back to lci just as
// command_name does, so a new command needs an entry in both.
unsigned command_bit(command_kind command)
{
    return command == command_kind::decode  ? FOR_DECODE
           : command == command_kind::info  ? FOR_INFO
           : command == command_kind::test  ? FOR_TEST
           : command == command_kind::grib2 ? FOR_GRIB2
           : command == command_kind::index ? FOR_INDEX
                                            : FOR_LCI;
}

// Null for an id in no row. The error path of parse_arguments counts on this when it looks up
// getopt_long's optopt, which may be an unknown letter or 0.
const option_kind *find_option(int id)
{
    for (const option_kind &option : OPTIONS)
        if (option.id == id)
            return &option;
    return nullptr;
}

// The spelling of an option in messages: "--lci", "-j".
std::string spelling(const option_kind &option)
{
    // An option with a letter is named by it even when its long form was typed: a bad value of
    // --block-size is reported as -j.
    if (option.id < LCI)
        return std::string("-") + static_cast<char>(option.id);
    return std::string("--") + option.long_name;
}

// A whole decimal number of at most `max`, nothing around it.
bool parse_decimal(const char *text, uint64_t max, uint64_t &value)
{
    // The loop below would accept an empty text as 0, so it is refused first.
    if (*text == '\0')
        return false;
    uint64_t number = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        const auto digit = static_cast<uint64_t>(*text - '0');
        // Tests for overflow before multiplying, so number never wraps. With a max of 255, the 6
        // of "256" meets 25 > (255 - 6) / 10 = 24 and is refused, while the last 5 of "255" meets
        // 25 > 25 and passes. The subtraction needs a max of at least 9, which the callers' limits
        // keep to.
        if (number > (max - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    // Stored on success alone: after a refusal the caller's value is as it was.
    value = number;
    return true;
}

// Reads the number against the full 64-bit range first and the option's own limits second, so that
// a well-formed number out of range is answered with the range it must keep to. A number past 64
// bits gets the message for malformed ones.
bool parse_number(const option_kind &option, const char *text, uint64_t min, uint64_t max,
                  uint64_t &value, std::string &error)
{
    if (!parse_decimal(text, UINT64_MAX, value)) {
        error = spelling(option) + " '" + text + "': not a whole number";
        return false;
    }
    if (value < min || value > max) {
        // Two 64-bit numbers take at most 20 digits each, so with the words between them and the
        // terminator the text needs 45 characters.
        char range[96];
        std::snprintf(range, sizeof range, "%" PRIu64 " to %" PRIu64, min, max);
        error = spelling(option) + " " + text + ": outside " + range;
        return false;
    }
    return true;
}

// What the options said, before the settings are put together.
struct given_options {
    // Whether an option was given is kept apart from its value, because 0 can be given as a value:
    // "-j 0" counts as given and goes on to be judged as a block size. The settling functions use
    // these marks to find options that contradict or need each other.
    bool lci = false, block_size = false, ref_interval = false, bits = false;
    bool segment = false, samples = false, output = false, output_dir = false, mode = false;
    bool to_stdout = false, null_separated = false, format = false;
    uint32_t lci_value = 0, block_size_value = 0, ref_interval_value = 0;
    // The 16 bits stand when -n is absent: settle_coding copies this value into the resolution
    // without asking whether it was given.
    uint32_t bits_value = 16, segment_value = 0;
    uint64_t samples_value = 0;
    // The decoder's flags: libaec's byte from --aec-flags (else the
    // predictor on), then the single flags over it.
    bool aec_flags = false, no_preprocess = false;
    // The single flags are gathered here and not put straight into the --aec-flags value, so the
    // order of the options on the command line makes no difference to the result.
    uint32_t aec_flags_value = 0, flags_set = 0;
    std::string files_from; // empty: none
};

// Marks the option as given and stores its number in 32 bits. The narrowing loses nothing as long
// as the caller's max fits 32 bits; on a refusal into keeps its old value.
bool take_number(const option_kind &option, const char *value, uint64_t min, uint64_t max,
                 bool &given, uint32_t &into, std::string &error)
{
    given = true;
    uint64_t number = 0;
    if (!parse_number(option, value, min, max, number, error))
        return false;
    into = static_cast<uint32_t>(number);
    return true;
}

// --range FIRST:COUNT, two whole numbers whose sum stays in range.
bool take_range(const char *value, run_settings &settings, std::string &error)
{
    // The first colon splits the text. "100:50" gives first 100 and count 50; a second colon ends
    // up in the count and is refused as no digit, and an empty half is refused by parse_decimal.
    const char *colon = std::strchr(value, ':');
    uint64_t first = 0, count = 0;
    if (!colon || !parse_decimal(std::string(value, colon).c_str(), UINT64_MAX, first) ||
        !parse_decimal(colon + 1, UINT64_MAX, count)) {
        error = "--range '" + std::string(value) + "': not FIRST:COUNT (two whole numbers)";
        return false;
    }
    // The limit on count keeps eight times the count within size_t. The last test asks whether
    // first + count would pass 64 bits, written as a subtraction so that the test itself cannot
    // wrap.
    if (count == 0 || count > SIZE_MAX / 8 || first > UINT64_MAX - count) {
        error = "--range " + std::string(value) +
                (count == 0 ? ": no samples" : ": more samples than can be decoded");
        return false;
    }
    settings.range_given = true;
    settings.range_first = first;
    settings.range_count = count;
    return true;
}

// Records one option in settings or, where it must be weighed against others, in given; conflicts
// between options are left to the settling functions. A later value of the same option replaces an
// earlier one, while the single decoder flags add up. For options that take no value, value is
// null, and their cases do not touch it.
bool take_option(const option_kind &option, const char *value, run_settings &settings,
                 given_options &given, std::string &error)
{
    uint64_t number = 0;
    uint32_t small = 0;
    bool unused = false;
    switch (option.id) {
    case LCI:
        given.lci = true;
        if (!parse_lci_text(value, given.lci_value, error)) {
            error = "--lci " + std::string(value) + ": " + error;
            return false;
        }
        return true;
    case 'j':
        // Accepts the full 32-bit range for -j, as for -r and -n below: which sizes are valid is
        // decided in settle_coding, where they are seen together.
        return take_number(option, value, 0, UINT32_MAX, given.block_size, given.block_size_value,
                           error);
    case 'r':
        return take_number(option, value, 0, UINT32_MAX, given.ref_interval,
                           given.ref_interval_value, error);
    case 'n':
        return take_number(option, value, 0, UINT32_MAX, given.bits, given.bits_value, error);
    case SEGMENT:
        return take_number(option, value, 1, UINT32_MAX, given.segment, given.segment_value, error);
    case SAMPLES:
        given.samples = true;
        // Samples are counted in size_t and formatted as bytes: keep twice
        // the count in range.
        if (!parse_number(option, value, 1, SIZE_MAX / 2, number, error))
            return false;
        // Kept in 64 bits here and narrowed to size_t in settle_coding, which the limit of
        // SIZE_MAX / 2 makes lossless.
        given.samples_value = number;
        return true;
    case 'o':
        given.output = true;
        // A lone "-" is accepted as a name and is compared against later as standard output.
        settings.output_file = value;
        if (settings.output_file.empty()) {
            error = "-o: an empty file name";
            return false;
        }
        return true;
    case 'c':
        given.to_stdout = true;
        return true;
    case 'd':
        given.output_dir = true;
        settings.output_dir = value;
        if (settings.output_dir.empty()) {
            error = "-d: an empty directory name";
            return false;
        }
        return true;
    case FORMAT:
        given.format = true;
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
    case SUFFIX:
        settings.suffix = value;
        // Both slashes are refused on every platform, so a suffix cannot carry a directory part
        // into the output's name.
        if (settings.suffix.empty() || settings.suffix.find_first_of("/\\") != std::string::npos) {
            error = "--suffix '" + settings.suffix + "': not the end of a file name";
            return false;
        }
        return true;
    case FILES_FROM:
        given.files_from = value;
        if (given.files_from.empty()) {
            error = "--files-from: an empty file name";
            return false;
        }
        return true;
    case 'T':
        // Zero is within the range. No later check asks whether -T was given, hence the throwaway
        // mark.
        if (!take_number(option, value, 0, MAX_THREADS, unused, small, error))
            return false;
        settings.threads = small;
        return true;
    case MODE:
        return take_number(option, value, 0, 1, given.mode, settings.mode, error);
    case 'f':
        settings.force = true;
        return true;
    case SIGNED:
        // Adds a bit to those of the other single flags; settle_coding lays them over the base
        // flags.
        given.flags_set |= ZERIK_SIGNED;
        return true;
    case MSB:
        given.flags_set |= ZERIK_MSB;
        return true;
    case THREE_BYTE:
        given.flags_set |= ZERIK_3BYTE;
        return true;
    case RESTRICTED:
        given.flags_set |= ZERIK_RESTRICTED;
        return true;
    case PAD_RSI:
        given.flags_set |= ZERIK_PAD_RSI;
        return true;
    case NO_PREPROCESS:
        given.no_preprocess = true;
        return true;
    case AEC_FLAGS:
        return take_number(option, value, 0, 255, given.aec_flags, given.aec_flags_value, error);
    case KEEP_PARTIAL:
        settings.keep_partial = true;
        return true;
    case RANGE:
        return take_range(value, settings, error);
    case INDEX:
        settings.index_file = value;
        if (settings.index_file.empty()) {
            error = "--index: an empty file name";
            return false;
        }
        return true;
    case 'k': // inputs are never removed
        return true;
    case '0':
        given.null_separated = true;
        return true;
    case 'R':
        settings.recursive = true;
        return true;
    case STRICT:
        settings.strict = true;
        return true;
    case JSON:
        settings.json = true;
        return true;
    case NARRATE:
        settings.narrate = true;
        return true;
    case 'q':
        settings.quiet = true;
        return true;
    case 'v':
        settings.verbose = true;
        return true;
    default:
        return true;
    }
}

// Appends the names listed in a file (or standard input): one a line, or
// separated by NUL bytes. A line's carriage return before its line feed
// goes too; empty names are skipped.
bool read_file_list(const std::string &list, bool null_separated, std::vector<std::string> &inputs,
                    std::string &error)
{
    // Opened in binary mode, so that the carriage returns arrive as they are and the loop below
    // decides about them.
    std::FILE *file = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
    if (!file) {
        error = "--files-from " + list + ": cannot be opened";
        return false;
    }
    const int separator = null_separated ? '\0' : '\n';
    std::string name;
    for (int c = std::getc(file);; c = std::getc(file)) {
        // The end of the file closes a name as a separator does, so a last line without a line
        // feed still counts. The bytes "a\r\nb" give the names "a" and "b". In a list separated by
        // NUL bytes a carriage return stays, being part of the name.
        if (c == EOF || c == separator) {
            if (!null_separated && !name.empty() && name.back() == '\r')
                name.pop_back();
            if (!name.empty())
                inputs.push_back(std::move(name));
            // A string that was moved from has no promised content, so it is cleared before the
            // next name is gathered.
            name.clear();
            if (c == EOF)
                break;
        } else {
            name += static_cast<char>(c);
        }
    }
    // std::getc returns EOF for a failed read as well as for the end; the stream's error mark
    // tells them apart and must be read before the stream is closed. After a failure the names
    // found so far remain in inputs, but false stops the parsing.
    const bool failed = std::ferror(file) != 0;
    if (file != stdin)
        std::fclose(file);
    if (failed) {
        error = "--files-from " + list + ": a read failed";
        return false;
    }
    return true;
}

// The parameters of decode and info, from what the options gave.
bool settle_coding(const given_options &given, coding_settings &coding, std::string &error)
{
    // Either of the two is enough to mean the direct way, so that a lone -j or -r gets the message
    // about its missing partner and not the one about missing parameters.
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
        // The library turns the LCI into a whole set of parameters and may refuse it; the options
        // applied further down override single members of that set.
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
        // A stream from another encoder: the standard's segment, and its
        // whole length (up to the limit), which nothing in it tells.
        params.segment_size = STANDARD_SEGMENT;
        params.flags = ZERIK_PREPROCESS;
        coding.capacity = SAMPLE_LIMIT;
    }
    // From here on both ways are treated alike. The resolution comes from -n or its default of 16
    // even after an LCI, and a given segment size replaces the one set above.
    params.resolution = given.bits_value;
    if (given.segment)
        params.segment_size = given.segment_value;
    // The order matters. --aec-flags replaces the flags whole, the predictor's bit included; the
    // single flags are then added to it; and --no-preprocess clears its bit last, so it wins even
    // over a flags value that has the bit set.
    if (given.aec_flags)
        params.flags = given.aec_flags_value;
    params.flags |= given.flags_set;
    if (given.no_preprocess)
        params.flags &= ~ZERIK_PREPROCESS;
    // The library is the judge of the ranges: an empty call checks them.
    const int status = zerik_decode_bytes(nullptr, 0, &params, nullptr, 0, nullptr);
    if (status != ZERIK_OK) {
        // Names the values that were tried, defaults included, since the one at fault may not have
        // been typed. A segment size of 0 is shown as the reference interval.
        error = "block size " + std::to_string(params.block_size) + ", reference interval " +
                std::to_string(params.ref_interval) + ", " + std::to_string(params.resolution) +
                " bits, segment " +
                std::to_string(params.segment_size ? params.segment_size : params.ref_interval) +
                ": " + zerik_status_text(status);
        return false;
    }
    // Handed over once the library has accepted them, so coding.params does not receive a refused
    // set.
    coding.params = params;
    if (given.samples) {
        // A given count takes the place of the capacity set for -j and -r, and is marked as exact
        // so that it can be told from a mere upper limit.
        coding.capacity = static_cast<size_t>(given.samples_value);
        coding.exact_samples = true;
    }
    return true;
}

// -c as "-o -", then the inputs: one at least, standard input once at most.
bool settle_inputs(given_options &given, run_settings &settings, size_t &standard_inputs,
                   std::string &error)
{
    // Rewrites -c so that later checks have one form to deal with; they must therefore run after
    // this function. "-c -o -" says the same thing twice and is accepted.
    if (given.to_stdout) {
        if (given.output && settings.output_file != "-") {
            error = "-c and -o both say where the output goes: give one";
            return false;
        }
        given.output = true;
        settings.output_file.assign(1, '-');
    }
    if (settings.inputs.empty()) {
        error = "no input files";
        return false;
    }
    // Counts the inputs that are "-", each comparison adding 0 or 1. Once the function succeeds
    // the count is 0 or 1, and the caller may rely on that.
    standard_inputs = 0;
    for (const std::string &input : settings.inputs)
        standard_inputs += input == "-";
    if (standard_inputs > 1) {
        error = "'-' (standard input) is given " + std::to_string(standard_inputs) + " times";
        return false;
    }
    return true;
}

// The settling of decode, info and test. The order counts: the listed names join the inputs first,
// because the checks after that go by the number of inputs, and settle_inputs turns -c into an
// output before given.output is looked at.
bool settle_files(given_options &given, run_settings &settings, std::string &error)
{
    if (!given.files_from.empty()) {
        // The list and the packet would draw on the same stream, and reading the list to its end
        // would leave nothing for the packet. The check comes before the list is read for that
        // reason.
        if (given.files_from == "-" && !settings.inputs.empty() &&
            std::find(settings.inputs.begin(), settings.inputs.end(), "-") !=
                settings.inputs.end()) {
            error = "--files-from - and '-' both read standard input: give one";
            return false;
        }
        if (!read_file_list(given.files_from, given.null_separated, settings.inputs, error))
            return false;
    } else if (given.null_separated) {
        error = "-0 goes with --files-from";
        return false;
    }
    size_t standard_inputs = 0;
    if (!settle_inputs(given, settings, standard_inputs, error))
        return false;
    if (given.output && given.output_dir) {
        error = "-o and -d both say where the output goes: give one";
        return false;
    }
    // By now -c counts as -o, so it too is held to a single input. Names from --files-from are
    // included in the number.
    if (given.output && settings.inputs.size() != 1) {
        error =
            "-o names the output of one input, not of " + std::to_string(settings.inputs.size());
        return false;
    }
    if (!settings.index_file.empty() && settings.inputs.size() != 1) {
        error =
            "--index is the index of one input, not of " + std::to_string(settings.inputs.size());
        return false;
    }
    // Of the three commands settled here, the option table lets decode alone take --narrate, so
    // the checks on it below concern decode.
    if (settings.narrate && (settings.range_given || !settings.index_file.empty())) {
        error = "--narrate prints Quenby's log of a whole packet: no --range or --index";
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
    // Tests what was typed, not the flags that result: "--aec-flags 0" is refused as well.
    if (settings.narrate && (given.aec_flags || given.flags_set || given.no_preprocess)) {
        error = "--narrate prints Quenby's log, which knows the unsigned samples of an LCI "
                "only (not --signed, --msb, --3byte, --no-preprocess, --restricted, --pad-rsi "
                "or --aec-flags)";
        return false;
    }
    // settle_coding has already made sure of either an LCI or both -j and -r, so a missing LCI
    // means the direct way was used. "-n 16" is refused too, although it equals the default,
    // because the mark for being given is what counts.
    if (settings.narrate && (!given.lci || given.bits || given.segment || given.samples)) {
        error = "--narrate prints Quenby's log, which knows --lci only "
                "(not -j, -r, -n, --segment-size or --samples)";
        return false;
    }
    return true;
}

// zerik index: one index per input, beside it (PACKET.zidx, .zidx.json with
// --json) or where -o says; standard input's to standard output.
bool settle_index(given_options &given, run_settings &settings, std::string &error)
{
    // Filled by settle_inputs, which refuses a second "-"; the count has no further use here.
    size_t standard_inputs = 0;
    if (!settle_inputs(given, settings, standard_inputs, error))
        return false;
    if (given.output && settings.inputs.size() != 1) {
        error = "-o names the index of one input, not of " + std::to_string(settings.inputs.size());
        return false;
    }
    return true;
}

// Settles the two directions of the lci command. With -j and -r it looks for the LCI of a
// configuration, marked by lci_for_config; otherwise its single input is itself the LCI, read as a
// number and not as a file name. --lci does not apply to this command, so the number can come from
// nowhere else.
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
    // Reached without -j and -r alone, since the branch above returns in each of its cases.
    if (given.mode) {
        error = "--mode goes with -j and -r";
        return false;
    }
    if (settings.inputs.size() != 1) {
        error = "zerik lci takes one LCI (or -j J -r R)";
        return false;
    }
    // The message of parse_lci_text says what is wrong, and the text that was typed is put before
    // it.
    if (!parse_lci_text(settings.inputs[0].c_str(), settings.coding.lci, error)) {
        error = "LCI " + settings.inputs[0] + ": " + error;
        return false;
    }
    settings.coding.lci_given = true;
    return true;
}

// zerik grib2 reads its parameters from the files; -o takes the values of
// every input, in npy or csv.
bool settle_grib2(const given_options &given, run_settings &settings, std::string &error)
{
    // Reads the list before the inputs are counted, so that names from the list alone are enough.
    if (!given.files_from.empty() &&
        !read_file_list(given.files_from, given.null_separated, settings.inputs, error))
        return false;
    if (given.null_separated && given.files_from.empty()) {
        error = "-0 goes with --files-from";
        return false;
    }
    if (settings.inputs.empty()) {
        error = "no input files";
        return false;
    }
    // The two marks must agree: both given or neither. -o alone is refused because the format in
    // settings would then be one that nobody asked for, and --format alone because there is no
    // file to apply it to.
    if (given.format != given.output) {
        error = given.output ? "-o needs --format npy or csv" : "--format needs -o OUT";
        return false;
    }
    if (given.format && settings.format != output_format::npy &&
        settings.format != output_format::csv) {
        error = "zerik grib2 writes --format npy or csv";
        return false;
    }
    // -c does not apply to grib2, so "-o -" is the one way to standard output here and no
    // rewriting as in settle_inputs is needed.
    if (settings.json && settings.output_file == "-") {
        error = "the values go to standard output: no --json with them (give -o FILE)";
        return false;
    }
    return true;
}

} // namespace

// Takes a decimal number, or a hexadecimal one after 0x or 0X, and stores it in lci when it is at
// most 255. On failure lci is untouched and error holds the reason without naming the option,
// which the callers in this file put before it.
bool parse_lci_text(const char *text, uint32_t &lci, std::string &error)
{
    uint64_t value = 0;
    bool number = false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *digit = text + 2;
        // "0x" with no digit after it is no number.
        number = *digit != '\0';
        for (; *digit && number; ++digit) {
            const char c = *digit;
            const int nibble = c >= '0' && c <= '9'   ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            // The bound, tested before the multiplication, keeps the value within 32 bits, the
            // same limit as in the decimal branch. "0x1F" goes from 1 to 1 * 16 + 15 = 31. A ninth
            // significant digit finds the value above 0xFFFFFFF and ends the loop. For a character
            // that is no digit the nibble of -1 is still added, but number is false by then and
            // the value is not used.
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
    // "300" is refused, with 300 & 0xFF = 44 named in the message.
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

// Works in stages: help and version, the command word, getopt_long's tables, the options one at a
// time, then the settling function of the command. It stops at the first error with the message in
// error; settings may be partly filled by then and should be used after true alone.
bool parse_arguments(int argc, const char *const *argv, run_settings &settings, std::string &error)
{
    // Looks for help and version ahead of everything else, so that they work without a command and
    // despite mistakes elsewhere. The whole word must match, and the word after an option counts
    // as well: "-o --help" shows the help. After "--" the words are files and are not looked at.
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
        error = "no command: decode, info, test, index, lci or grib2";
        return false;
    }
    // The command must come first, because the options are checked against it as they are read; an
    // option in its place is reported as an unknown command.
    const char *word = argv[1];
    if (!std::strcmp(word, "decode"))
        settings.command = command_kind::decode;
    else if (!std::strcmp(word, "info"))
        settings.command = command_kind::info;
    else if (!std::strcmp(word, "test"))
        settings.command = command_kind::test;
    else if (!std::strcmp(word, "lci"))
        settings.command = command_kind::lci;
    else if (!std::strcmp(word, "grib2"))
        settings.command = command_kind::grib2;
    else if (!std::strcmp(word, "index"))
        settings.command = command_kind::index;
    else {
        error =
            "unknown command '" + std::string(word) + "': decode, info, test, index, lci or grib2";
        return false;
    }

    // getopt_long's tables, from the one above. The leading '-' hands the
    // files over in their places, the ':' reports a missing value.
    std::string short_options = "-:";
    std::vector<option> long_options;
    for (const option_kind &kind : OPTIONS) {
        if (kind.id < LCI) {
            short_options += static_cast<char>(kind.id);
            if (kind.takes_value)
                short_options += ':';
        }
        // With a null flag pointer getopt_long returns the id itself, so long and short forms
        // arrive as the same number. The names are borrowed from the table, which outlives the
        // call.
        long_options.push_back(
            {kind.long_name, kind.takes_value ? required_argument : no_argument, nullptr, kind.id});
    }
    // getopt_long finds the end of the table by this entry of zeros.
    long_options.push_back({nullptr, 0, nullptr, 0});

    // The command word stands where getopt_long expects the program's name.
    std::vector<char *> words;
    // getopt_long wants pointers to non-const characters. The list is a copy, so the caller's
    // array keeps its order whatever happens to this one.
    for (int i = 1; i < argc; ++i)
        words.push_back(const_cast<char *>(argv[i]));
    words.push_back(nullptr);
    const int count = argc - 1;
    // Keeps getopt_long from printing messages of its own, since the errors are worded below. It
    // keeps its place in global variables, so two parses must not run at the same time.
    opterr = 0;
    optind = 1;
    given_options given;
    for (;;) {
        // optind stays where it is while a group of short flags is being read and moves on when
        // the word is finished. For "-qx" at index 1, it is still 1 after the q, so the word is
        // words[1]; after the x it is 2, and optind - 1 gives words[1] again.
        const int previous = optind;
        const int id =
            getopt_long(count, words.data(), short_options.c_str(), long_options.data(), nullptr);
        if (id == -1)
            break;
        if (id == 1) { // a file, in its place
            settings.inputs.emplace_back(optarg);
            continue;
        }
        // The word getopt_long was reading, for the messages.
        const char *arg = words[static_cast<size_t>(optind > previous ? optind - 1 : previous)];
        if (id == '?' || id == ':') {
            // optopt holds the id of the option at fault, or 0 when a long name matched no single
            // option. The tests below go from the most certain reading to the least.
            const option_kind *kind = find_option(optopt);
            if (id == ':' && (kind || optopt == 0)) {
                error = (kind ? spelling(*kind) : std::string(arg)) + " needs a value";
                return false;
            }
            // An unknown letter. Words beginning with "--" are kept out because a long option's id
            // may be a letter as well: for "--force=1" optopt is 'f', which is a known option.
            if (optopt != 0 && optopt < LCI && std::strncmp(arg, "--", 2) != 0) {
                error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
                return false;
            }
            // Cut before the "=", so that "--strict=3" is looked up as "--strict".
            const std::string name(arg, std::strcspn(arg, "="));
            std::string candidates;
            const option_kind *only = nullptr;
            size_t matches = 0;
            // Repeats getopt_long's matching by the beginning of a name, to tell why it failed.
            // "--re" begins ref-interval, restricted and recursive, so it is reported as ambiguous
            // with the three names; a name that begins none of them is unknown.
            for (const option_kind &other : OPTIONS)
                if (!std::strncmp(other.long_name, name.c_str() + 2, name.size() - 2)) {
                    candidates +=
                        (candidates.empty() ? "--" : ", --") + std::string(other.long_name);
                    only = &other;
                    ++matches;
                }
            // A single match would have been accepted as it stood, and a missing value was dealt
            // with above, so what remains is a value given to an option that takes none.
            if (matches == 1) { // "--strict=3"
                error = spelling(*only) + " takes no value";
                return false;
            }
            error = (candidates.empty() ? "unknown option '" : "ambiguous option '") + name + "'" +
                    (candidates.empty() ? "" : ": " + candidates);
            return false;
        }
        const option_kind *kind = find_option(id);
        if (!kind)
            continue;
        // Asked before the value is read, so an option foreign to the command is reported as such
        // even when its value is malformed too.
        if (!(kind->commands & command_bit(settings.command))) {
            error = spelling(*kind) + " does not apply to zerik " + command_name(settings.command);
            return false;
        }
        if (!take_option(*kind, optarg, settings, given, error))
            return false;
    }
    // At "--" getopt_long stops and leaves the rest from optind on. These words are taken as they
    // are, so a file whose name begins with a dash can be given here.
    for (int i = optind; i < count; ++i) // after "--"
        settings.inputs.emplace_back(words[static_cast<size_t>(i)]);
    // Done before the settling functions count the inputs. Names from --files-from are added after
    // this and do not pass through it.
    expand_wildcards(settings.inputs);

    // The lci and grib2 commands skip settle_coding, which would demand --lci or -j and -r of
    // them.
    if (settings.command == command_kind::lci)
        return settle_lci_command(given, settings, error);
    if (settings.command == command_kind::grib2)
        return settle_grib2(given, settings, error);
    if (settings.command == command_kind::index)
        return settle_coding(given, settings.coding, error) && settle_index(given, settings, error);
    // The coding parameters are settled first, so that a mistake in them is reported before a list
    // of files is read, possibly from standard input.
    return settle_coding(given, settings.coding, error) && settle_files(given, settings, error);
}

} // namespace zerik_tool
