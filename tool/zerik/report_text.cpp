/*
 * Turns one file's job_result, with the settings and task it ran under, into strings: a JSON
 * object, a readable block, or lines for standard error. Nothing is written here; the callers get
 * the text back. The JSON and the readable block share the helpers for defaulted parameters and
 * for the compression ratio, so both show the same effective values. Option counts are indexed by
 * option number, which each output maps to its own names.
 */
#include "report_text.h"

#include <cstdio>

namespace zerik_tool
{
namespace
{

// The parameters as the decoder used them: a segment of 0 is the
// reference interval, a resolution of 0 is 16.
uint32_t segment_of(const zerik_params &params)
{
    return params.segment_size ? params.segment_size : params.ref_interval;
}

uint32_t resolution_of(const zerik_params &params)
{
    return params.resolution ? params.resolution : 16;
}

// Quenby's names of the coding options, as its log prints them.
std::string option_name(size_t option)
{
    if (option == ZERIK_OPTION_ZERO_BLOCK)
        return "ZB";
    if (option == ZERIK_OPTION_SECOND_EXTENSION)
        return "SE";
    if (option == ZERIK_OPTION_NO_COMPRESSION)
        return "NO";
    // The split options are numbered onwards from ZERIK_OPTION_SPLIT_K0, so the difference is k:
    // three past it gives KS03. The named options have to be ruled out first, as the subtraction
    // is unsigned.
    char name[8];
    std::snprintf(name, sizeof name, "KS%02u",
                  static_cast<unsigned>(option - ZERIK_OPTION_SPLIT_K0));
    return name;
}

std::string json_option_name(size_t option)
{
    if (option == ZERIK_OPTION_ZERO_BLOCK)
        return "zero_block";
    if (option == ZERIK_OPTION_SECOND_EXTENSION)
        return "second_extension";
    if (option == ZERIK_OPTION_NO_COMPRESSION)
        return "no_compression";
    return "split_k" + std::to_string(option - ZERIK_OPTION_SPLIT_K0);
}

// Original bits over coded bits.
double compression_ratio(const run_settings &settings, const job_result &result)
{
    // An empty input would divide by zero; it gets 0 instead, which also keeps infinities and NaN
    // out of the JSON.
    if (result.input_size == 0)
        return 0.0;
    // Counts the resolution's bits, not the bytes a sample is stored in: 1000 samples of 16 bits
    // from 500 bytes give 16000 / 4000 = 4.
    return static_cast<double>(result.report.samples) * resolution_of(settings.coding.params) /
           (8.0 * static_cast<double>(result.input_size));
}

} // namespace

std::string json_string(const std::string &text)
{
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
            ++i;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
            ++i;
        } else if (byte < 0x80) {
            quoted += static_cast<char>(byte);
            ++i;
        } else {
            // The lead byte's high bits give the sequence length: 110 means 2 bytes, 1110 means 3,
            // 11110 means 4. A stray continuation byte matches none and gets 0.
            size_t length = (byte >> 5) == 0x6    ? 2
                            : (byte >> 4) == 0xE  ? 3
                            : (byte >> 3) == 0x1E ? 4
                                                  : 0;
            // C0 and C1 could only begin overlong forms, and lead bytes above F4 lie past
            // U+10FFFF. The length test comes before the loop so that it never reads beyond the
            // text.
            bool valid = length != 0 && byte >= 0xC2 && byte <= 0xF4 && i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                quoted.append(text, i, length);
                i += length;
            } else {
                // Only one byte is skipped, so reading resumes at the very next one: E2 82
                // followed by 'A' gives two replacements and then the A, which isn't swallowed.
                quoted += "\\ufffd";
                ++i;
            }
        }
    }
    return quoted + "\"";
}

namespace
{

// `value` goes in as it is, so strings must arrive already quoted. Callers build it even when it
// ends up as null, so building it has to work for absent data too.
std::string json_or_null(bool present, const std::string &value)
{
    return present ? value : "null";
}

} // namespace

// Every key is written whatever the outcome, with null where there is nothing to tell, so a reader
// finds the same set of keys in each line.
std::string json_line(const run_settings &settings, const file_task &task, const job_result &result)
{
    const zerik_params &params = settings.coding.params;
    const zerik_report &report = result.report;
    const bool decoded = result.decoded;
    std::string line = "{\"path\":" + json_string(task.input);
    const bool has_output = settings.command == command_kind::decode && !task.output.empty();
    line += ",\"output\":" + json_or_null(has_output, json_string(task.output));
    line += ",\"status\":\"" + std::string(result.failed ? "failed" : "ok") + "\"";
    line += ",\"error\":" + json_or_null(result.failed, json_string(result.error));
    line += ",\"warning\":" + json_or_null(!result.warning.empty(), json_string(result.warning));
    line += ",\"params\":{\"lci\":" +
            json_or_null(settings.coding.lci_given, std::to_string(settings.coding.lci));
    line += ",\"block_size\":" + std::to_string(params.block_size);
    line += ",\"ref_interval\":" + std::to_string(params.ref_interval);
    line += ",\"segment_size\":" + std::to_string(segment_of(params));
    line += ",\"compression_mode\":" + std::to_string(params.compression_mode);
    line += ",\"resolution\":" + std::to_string(resolution_of(params));
    line += ",\"flags\":" + std::to_string(params.flags) + "}";
    line += ",\"capacity\":" + std::to_string(settings.coding.capacity);
    // From here on the values hang on `decoded`, not on `failed`: a result marked as both still
    // shows its counts beside the error.
    line += ",\"bytes\":" + json_or_null(decoded, std::to_string(result.input_size));
    line += ",\"samples\":" + json_or_null(decoded, std::to_string(report.samples));
    line +=
        ",\"complete_samples\":" + json_or_null(decoded, std::to_string(report.complete_samples));
    line += ",\"blocks\":" + json_or_null(decoded, std::to_string(report.blocks));
    line += ",\"references\":" + json_or_null(decoded, std::to_string(report.references));
    // The closing brace is added where the string is used below. Options with a count of zero are
    // listed here, unlike in info_text.
    std::string options = "{";
    for (size_t option = 0; option < ZERIK_OPTION_COUNT; ++option)
        options += (option ? ",\"" : "\"") + json_option_name(option) +
                   "\":" + std::to_string(report.option_blocks[option]);
    line += ",\"options\":" + json_or_null(decoded, options + "}");
    line += ",\"bits_used\":" + json_or_null(decoded, std::to_string(report.bits_used));
    line += ",\"bits_left\":" + json_or_null(decoded, std::to_string(report.bits_left));
    line +=
        ",\"end\":" + json_or_null(decoded, "\"" + std::string(zerik_end_text(report.end)) + "\"");
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f", compression_ratio(settings, result));
    line += ",\"ratio\":" + json_or_null(decoded, ratio);
    return line + "}\n";
}

std::string info_text(const run_settings &settings, const file_task &task, const job_result &result)
{
    const zerik_params &params = settings.coding.params;
    const zerik_report &report = result.report;
    // Reused for each formatted line. The input path and the warning have no fixed length, so they
    // are appended to the string directly instead of passing through this buffer.
    char text[512];
    std::string lines = task.input + "\n";
    std::snprintf(text, sizeof text, "  size:        %zu bytes\n", result.input_size);
    lines += text;
    std::snprintf(text, sizeof text,
                  "  parameters:  block size %u, reference interval %u, segment %u, %u bits, "
                  "mode %u\n",
                  params.block_size, params.ref_interval, segment_of(params), resolution_of(params),
                  params.compression_mode);
    lines += text;
    std::snprintf(text, sizeof text, "  samples:     %zu of at most %zu\n", report.samples,
                  settings.coding.capacity);
    lines += text;
    std::snprintf(text, sizeof text, "  blocks:      %zu, %zu with a reference sample\n",
                  report.blocks, report.references);
    lines += text;
    std::snprintf(text, sizeof text, "  ratio:       %.2f\n", compression_ratio(settings, result));
    lines += text;
    // Only options that occur are listed, parted by commas, as in "ZB 3, KS02 40"; if none does,
    // the line says "none".
    std::string options;
    for (size_t option = 0; option < ZERIK_OPTION_COUNT; ++option)
        if (report.option_blocks[option] != 0)
            options += (options.empty() ? "" : ", ") + option_name(option) + " " +
                       std::to_string(report.option_blocks[option]);
    lines += "  options:     " + (options.empty() ? std::string("none") : options) + "\n";
    std::snprintf(text, sizeof text, "  bits:        %llu used, %llu left\n",
                  static_cast<unsigned long long>(report.bits_used),
                  static_cast<unsigned long long>(report.bits_left));
    lines += text;
    lines += "  end:         " + std::string(zerik_end_text(report.end)) +
             (result.warning.empty() ? "" : ": " + result.warning) + "\n";
    return lines;
}

// A failed file yields its error alone, even under quiet. Otherwise the result may hold a warning,
// a verbose line, both or neither, and an empty string means there is nothing to print.
std::string message_lines(const run_settings &settings, const file_task &task,
                          const job_result &result)
{
    if (result.failed)
        return "zerik: " + task.input + ": " + result.error + "\n";
    std::string lines;
    // zerik info tells the warning in its diagnosis.
    if (!result.warning.empty() && !settings.quiet && settings.command == command_kind::decode)
        lines += "zerik: " + task.input + ": warning: " + result.warning + "\n";
    // This line names no output, only how the stream ended and its sample count. `quiet` isn't
    // looked at here; it holds back just the warning above.
    if (settings.verbose && settings.command == command_kind::test)
        lines += "zerik: " + task.input + ": " + zerik_end_text(result.report.end) + ", " +
                 std::to_string(result.report.samples) + " samples\n";
    else if (settings.verbose)
        lines += "zerik: " + task.input + " -> " +
                 (task.to_stdout ? std::string("standard output") : task.output) + ": " +
                 std::to_string(result.report.samples) + " samples, " +
                 std::to_string(result.report.blocks) + " blocks, " +
                 zerik_end_text(result.report.end) + "\n";
    return lines;
}

} // namespace zerik_tool
