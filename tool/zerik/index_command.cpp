/*
 * Turns each named stream into an index that is written beside it, to a named file or to standard
 * output. plan_index runs first and refuses or prepares the standard streams; run_index_command
 * then takes the inputs one at a time through index_one, which reads, indexes, checks and writes.
 * Failures travel as text, where an empty string means success, and become a message and exit
 * status 1 without stopping the later inputs.
 */
#include "index_command.h"

#include "file_access.h"
#include "index_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace zerik_tool
{
namespace
{

// A given output name wins even when the input is "-". Otherwise the suffix is added to the whole
// input name: s.aec gives s.aec.zidx, or s.aec.zidx.json with --json.
std::string index_name(const run_settings &settings, const std::string &input)
{
    if (!settings.output_file.empty())
        return settings.output_file;
    if (input == "-")
        return "-";
    return input + (settings.json ? ".zidx.json" : ".zidx");
}

struct index_bytes {
    const uint8_t *bytes;
    size_t size;
};

bool to_file(output_file &file, void *context)
{
    const auto &content = *static_cast<const index_bytes *>(context);
    return write_to(file, content.bytes, content.size);
}

// Indexes one input; "" or why it failed. A warning goes to `warning`.
std::string index_one(const run_settings &settings, const std::string &input, std::string &warning)
{
    const std::string output = index_name(settings, input);
    // Device and inode are compared, not names, so an output that reaches the input by another
    // path is refused too, whatever settings.force says. "-" names no file and skips the test.
    if (input != "-" && output != "-") {
        const file_identity from = identity_of(input, true);
        const file_identity to = identity_of(output, false);
        if (from.exists && to.exists && from.device == to.device && from.inode == to.inode)
            return "its index " + output + " would replace it";
    }
    input_file file =
        input == "-" ? read_standard_input() : read_input_file(input.c_str(), UINT64_MAX);
    // Releases the input on every return below; data points into it only while make_index runs.
    struct releasing {
        input_file &held;
        ~releasing() { release_input_file(held); }
    } release{file};
    if (file.status != input_status::read)
        return input == "-" ? "standard input cannot be read"
                            : input_failure_text(input, file.status);
    if (file.size == 0)
        return "empty: no coded data";
    stream_index index;
    zerik_report report{};
    const int status = make_index(file.bytes, static_cast<size_t>(file.size),
                                  settings.coding.params, index, report);
    if (status != ZERIK_OK)
        return std::string("not indexed: ") + zerik_status_text(status);
    // A walk that returns ZERIK_OK can still yield offsets that contradict each other when the
    // stream is damaged, so the result is checked before anything is written.
    if (const std::string problem = index_problem(index); !problem.empty())
        return "not indexed: " + problem + " (a damaged stream)";
    if (report.end == ZERIK_END_TRUNCATED)
        warning = "the stream ends inside a block: truncated or damaged (indexed up to there)";

    // Declared outside the branch because content points into this string until the write is done.
    std::string json;
    uint8_t *binary = nullptr;
    index_bytes content{nullptr, 0};
    if (settings.json) {
        json = index_json(index);
        content = {reinterpret_cast<const uint8_t *>(json.data()), json.size()};
    } else {
        binary = static_cast<uint8_t *>(std::malloc(index_file_bytes(index)));
        if (!binary)
            return "no memory for its index";
        put_index_file(index, binary);
        content = {binary, index_file_bytes(index)};
    }
    // Frees the binary form on every return from here on. With --json the pointer is null and the
    // deleter is not called.
    const std::unique_ptr<uint8_t, void (*)(void *)> holding(binary, &std::free);
    if (output == "-") {
        // Flushing here lets a failed write be reported against this input instead of at exit.
        if (std::fwrite(content.bytes, 1, content.size, stdout) != content.size ||
            std::fflush(stdout) != 0)
            return "cannot write its index to standard output";
        return "";
    }
    const output_status written =
        write_output_file(output.c_str(), &to_file, &content, settings.force);
    if (written != output_status::written)
        return "cannot write " + output + ": " + output_failure_text(written);
    return "";
}

} // namespace

bool plan_index(const run_settings &settings, std::string &error)
{
    bool to_stdout = false;
    for (const std::string &input : settings.inputs)
        to_stdout |= index_name(settings, input) == "-";
    // Only the binary form is refused; JSON is text and may go to a terminal.
    if (to_stdout && !settings.json && stdout_is_terminal()) {
        error = "standard output is a terminal: not writing a binary index to it "
                "(redirect it, give -o FILE, or --json)";
        return false;
    }
    if (to_stdout && !settings.json)
        set_stdout_binary();
    for (const std::string &input : settings.inputs)
        if (input == "-")
            set_stdin_binary();
    return true;
}

int run_index_command(const run_settings &settings)
{
    int status = 0;
    for (const std::string &input : settings.inputs) {
        std::string warning;
        const std::string error = index_one(settings, input, warning);
        // Standard output is fully buffered (main.cpp), so it is emptied before a message for the
        // same input goes to standard error.
        std::fflush(stdout);
        if (!error.empty()) {
            std::fprintf(stderr, "zerik: %s: %s\n", input.c_str(), error.c_str());
            status = 1;
        } else if (!warning.empty() && !settings.quiet) {
            std::fprintf(stderr, "zerik: %s: warning: %s\n", input.c_str(), warning.c_str());
        }
    }
    return status;
}

} // namespace zerik_tool
