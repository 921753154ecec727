#include "file_job.h"

#include "file_access.h"
#include "quenby_texts.h"
#include "sample_formats.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zerik_tool
{
namespace
{

// Quenby's output buffer, as its banner reports it.
constexpr unsigned long QUENBY_MAX_DISTRIBUTION_SIZE = 65536;
// The largest input Quenby's log can tell (its sizes are 32-bit, signed).
constexpr size_t QUENBY_MAX_INPUT = INT32_MAX;

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void narrate(std::string &log, const char *format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof line) {
        log.append(line, static_cast<size_t>(length));
        return;
    }
    // A long path: format again into room of its size.
    std::string longer(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    log.append(longer.data(), static_cast<size_t>(length));
}

void append_narration(void *context, const char *text, size_t length)
{
    static_cast<std::string *>(context)->append(text, length);
}

job_result failure(job_result result, std::string error)
{
    result.failed = true;
    result.error = std::move(error);
    return result;
}

// What is wrong with how the stream ended, or "" when nothing is.
std::string end_problem(const coding_settings &coding, const zerik_report &report)
{
    if (report.end == ZERIK_END_TRUNCATED)
        return "the stream ends inside a block: truncated or damaged";
    if (report.end == ZERIK_END_CAPACITY)
        return coding.exact_samples
                   ? "coded blocks go on after the " + std::to_string(coding.capacity) +
                         " samples asked for"
                   : "coded blocks go on after " + std::to_string(coding.capacity) +
                         " samples, the packet's capacity (give --samples N)";
    if (coding.exact_samples && report.samples < coding.capacity)
        return "the stream holds " + std::to_string(report.samples) + " samples, not the " +
               std::to_string(coding.capacity) + " asked for";
    return "";
}

// Releases an input's bytes however the job ends.
struct input_holder {
    input_file &input;
    explicit input_holder(input_file &held) : input(held) {}
    ~input_holder() { release_input_file(input); }
    input_holder(const input_holder &) = delete;
    input_holder &operator=(const input_holder &) = delete;
};

bool to_stream(void *stream, const void *bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, static_cast<std::FILE *>(stream)) == count;
}

bool to_output(void *file, const void *bytes, size_t count)
{
    return write_to(*static_cast<output_file *>(file), bytes, count);
}

struct sample_content {
    output_format format;
    const uint16_t *samples;
    size_t count;
};

// The output file's content, for write_output_file.
bool to_file(output_file &file, void *context)
{
    const auto &content = *static_cast<const sample_content *>(context);
    return write_samples(content.format, content.samples, content.count, &to_output, &file);
}

} // namespace

job_result run_file_job(const run_settings &settings, const file_task &task)
{
    job_result result;
    const bool narrating = settings.narrate;
    std::string &log = result.narration;
    if (narrating)
        narrate(log, quenby_text::BANNER, QUENBY_MAX_DISTRIBUTION_SIZE);

    const bool from_stdin = task.input == "-";
    // Quenby's log has no room for sizes past 32 bits, signed.
    input_file input =
        from_stdin ? read_standard_input()
                   : read_input_file(task.input.c_str(), narrating ? QUENBY_MAX_INPUT : UINT64_MAX);
    const input_holder holding{input};
    const input_status read = input.status;
    // What Quenby says of each step it got through.
    if (narrating && read != input_status::cannot_open && read != input_status::not_regular)
        narrate(log, quenby_text::IMPORTING, task.input.c_str());
    if (narrating && (read == input_status::read || read == input_status::no_memory ||
                      read == input_status::short_read))
        narrate(log, quenby_text::INPUT_SIZE, static_cast<int>(input.size));
    if (narrating && (read == input_status::read || read == input_status::short_read))
        narrate(log, quenby_text::ITEMS_READ, read == input_status::read ? 1 : 0);
    if (read == input_status::too_large)
        return failure(std::move(result),
                       std::to_string(input.size) + " bytes, over the 2147483647 of Quenby's log");
    if (read != input_status::read)
        return failure(std::move(result), from_stdin ? "standard input cannot be read"
                                                     : input_failure_text(task.input, read));
    result.input_size = static_cast<size_t>(input.size);
    if (input.size == 0)
        return failure(std::move(result), "empty: no coded data");
    if (!task.naming_error.empty())
        return failure(std::move(result), task.naming_error);

    const coding_settings &coding = settings.coding;
    const std::unique_ptr<uint16_t, void (*)(void *)> samples(
        static_cast<uint16_t *>(std::malloc(coding.capacity * sizeof(uint16_t))), &std::free);
    if (!samples)
        return failure(std::move(result),
                       "no memory for " + std::to_string(coding.capacity) + " samples");
    if (narrating)
        narrate(log, quenby_text::DECODING);
    int status = ZERIK_OK;
    if (narrating) {
        status = zerik_narrate_lci(coding.lci, result.input_size, &append_narration, &log);
        if (status == ZERIK_OK)
            status =
                zerik_decode_narrated(input.bytes, result.input_size, &coding.params, samples.get(),
                                      coding.capacity, &result.report, &append_narration, &log);
    } else {
        status = zerik_decode(input.bytes, result.input_size, &coding.params, samples.get(),
                              coding.capacity, &result.report);
    }
    if (status != ZERIK_OK)
        return failure(std::move(result), std::string("not decoded: ") + zerik_status_text(status));
    result.decoded = true;
    release_input_file(input);

    std::string problem = end_problem(coding, result.report);
    if (!problem.empty() && settings.strict)
        return failure(std::move(result), problem + " (--strict)");
    result.warning = std::move(problem);
    if (settings.command != command_kind::decode)
        return result;

    const size_t count = result.report.samples;
    if (narrating) {
        narrate(log, quenby_text::PREPARING);
        narrate(log, quenby_text::OUTPUT_SIZE, static_cast<int>(2 * count));
    }
    if (task.to_stdout) {
        if (!write_samples(settings.format, samples.get(), count, &to_stream, stdout) ||
            std::fflush(stdout) != 0)
            return failure(std::move(result), "cannot write the samples to standard output");
        return result;
    }
    sample_content content{settings.format, samples.get(), count};
    const output_status written = write_output_file(task.output.c_str(), &to_file, &content);
    if (written == output_status::cannot_create)
        return failure(std::move(result),
                       "cannot write " + task.output + ": " + output_failure_text(written));
    if (narrating) {
        narrate(log, quenby_text::EXPORTING, task.output.c_str());
        narrate(log, quenby_text::CLOSING);
    }
    if (written != output_status::written)
        return failure(std::move(result),
                       "cannot write " + task.output + ": " + output_failure_text(written));
    return result;
}

} // namespace zerik_tool
