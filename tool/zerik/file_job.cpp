#include "file_job.h"

#include "file_access.h"
#include "parallel_decode.h"
#include "quenby_texts.h"
#include "sample_formats.h"
#include "sample_stream.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zerik_tool
{
namespace
{

// Quenby's output buffer, as its banner reports it.
constexpr unsigned long QUENBY_MAX_DISTRIBUTION_SIZE = ZERIK_PACKET_BYTES;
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

} // namespace

// What is wrong with how the stream ended, or "" when nothing is.
std::string end_problem(const coding_settings &coding, const zerik_report &report)
{
    if (report.end == ZERIK_END_TRUNCATED)
        return "the stream ends inside a block: truncated or damaged";
    if (report.end == ZERIK_END_CAPACITY)
        return coding.exact_samples ? "coded blocks go on after the " +
                                          std::to_string(coding.capacity) + " samples asked for"
               : coding.lci_given ? "coded blocks go on after " + std::to_string(coding.capacity) +
                                        " samples, the packet's capacity (give --samples N)"
                                  : "coded blocks go on after " + std::to_string(coding.capacity) +
                                        " samples, the most decoded unless --samples N says more";
    if (coding.exact_samples && report.samples < coding.capacity)
        return "the stream holds " + std::to_string(report.samples) + " samples, not the " +
               std::to_string(coding.capacity) + " asked for";
    return "";
}

std::string end_failure(const run_settings &settings, const std::string &problem)
{
    if (problem.empty() || (!settings.strict && settings.command != command_kind::test))
        return "";
    return settings.strict ? problem + " (--strict)" : problem;
}

void note_dropped_samples(std::string &warning, size_t samples, size_t written)
{
    if (written < samples && !warning.empty())
        warning += "; the " + std::to_string(samples - written) +
                   " samples of the cut block dropped (--keep-partial keeps them)";
}

namespace
{

// How the stream ended, judged: a problem fails the file or is its warning.
// False when the file failed.
bool judge_end(const run_settings &settings, job_result &result)
{
    std::string problem = end_problem(settings.coding, result.report);
    std::string error = end_failure(settings, problem);
    if (!error.empty()) {
        result = failure(std::move(result), std::move(error));
        return false;
    }
    result.warning = std::move(problem);
    return true;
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
    const uint8_t *samples;
    size_t count;
    sample_layout layout;
};

// The output file's content, for write_output_file.
bool to_file(output_file &file, void *context)
{
    const auto &content = *static_cast<const sample_content *>(context);
    return write_samples(content.format, content.samples, content.count, content.layout, &to_output,
                         &file);
}

// The samples of the narrated road, in the layout asked for.
struct sample_room {
    uint8_t *bytes = nullptr;
    size_t width = 2;  // bytes a sample
    size_t room = 0;   // samples
    size_t wanted = 0; // the room last asked for
    sample_room() = default;
    ~sample_room() { std::free(bytes); }
    sample_room(const sample_room &) = delete;
    sample_room &operator=(const sample_room &) = delete;
    bool grow(size_t to)
    {
        wanted = to;
        std::free(bytes); // nothing in it is kept: the stream is decoded afresh
        bytes = to <= SIZE_MAX / width ? static_cast<uint8_t *>(std::malloc(to ? to * width : 1))
                                       : nullptr;
        room = bytes ? to : 0;
        return bytes != nullptr;
    }
};

// Quenby's road: 16-bit samples, narrated, then laid out as the decoder
// would have stored them.
int decode_narrated(const uint8_t *bytes, size_t size, const zerik_params &params, size_t capacity,
                    sample_room &samples, zerik_report &report, std::string &log)
{
    const std::unique_ptr<uint16_t, void (*)(void *)> values(
        static_cast<uint16_t *>(std::malloc((capacity ? capacity : 1) * sizeof(uint16_t))),
        &std::free);
    if (!values || !samples.grow(capacity))
        return ZERIK_E_NO_MEMORY;
    const int status = zerik_decode_narrated(bytes, size, &params, values.get(), capacity, &report,
                                             &append_narration, &log);
    const bool msb = params.flags & ZERIK_MSB;
    for (size_t i = 0; i < report.samples; ++i) {
        samples.bytes[2 * i + (msb ? 1 : 0)] = static_cast<uint8_t>(values.get()[i] & 0xFF);
        samples.bytes[2 * i + (msb ? 0 : 1)] = static_cast<uint8_t>(values.get()[i] >> 8);
    }
    return status;
}

// Quenby's road, narrated: the input read whole, as Quenby reads it, and its
// log told step by step.
job_result narrated_file_job(const run_settings &settings, const file_task &task)
{
    job_result result;
    std::string &log = result.narration;
    narrate(log, quenby_text::BANNER, QUENBY_MAX_DISTRIBUTION_SIZE);

    const bool from_stdin = task.input == "-";
    // Quenby's log has no room for sizes past 32 bits, signed.
    input_file input =
        from_stdin ? read_standard_input() : read_input_file(task.input.c_str(), QUENBY_MAX_INPUT);
    const input_holder holding{input};
    const input_status read = input.status;
    // What Quenby says of each step it got through.
    if (read != input_status::cannot_open && read != input_status::not_regular)
        narrate(log, quenby_text::IMPORTING, task.input.c_str());
    if ((read == input_status::read || read == input_status::no_memory ||
         read == input_status::short_read))
        narrate(log, quenby_text::INPUT_SIZE, static_cast<int>(input.size));
    if (read == input_status::read || read == input_status::short_read)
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
    narrate(log, quenby_text::DECODING);
    // Big-endian output is the decoder's most-significant-first layout.
    zerik_params params = coding.params;
    if (settings.format == output_format::raw_be)
        params.flags |= ZERIK_MSB;
    sample_room samples;
    samples.width = zerik_sample_bytes(&params);
    int status = zerik_narrate_lci(coding.lci, result.input_size, &append_narration, &log);
    if (status == ZERIK_OK)
        status = decode_narrated(input.bytes, result.input_size, params, coding.capacity, samples,
                                 result.report, log);
    if (status == ZERIK_E_NO_MEMORY)
        return failure(std::move(result),
                       "no memory for " + std::to_string(samples.wanted) + " samples");
    if (status != ZERIK_OK)
        return failure(std::move(result), std::string("not decoded: ") + zerik_status_text(status));
    result.decoded = true;
    release_input_file(input);

    if (!judge_end(settings, result))
        return result;
    if (settings.command != command_kind::decode)
        return result;

    // Quenby writes the samples of a block cut short, and so does its log.
    const size_t count = result.report.samples;
    narrate(log, quenby_text::PREPARING);
    narrate(log, quenby_text::OUTPUT_SIZE, static_cast<int>(2 * count));
    const sample_layout layout{samples.width, (params.flags & ZERIK_SIGNED) != 0,
                               (params.flags & ZERIK_MSB) != 0};
    if (task.to_stdout) {
        if (!write_samples(settings.format, samples.bytes, count, layout, &to_stream, stdout) ||
            std::fflush(stdout) != 0)
            return failure(std::move(result), "cannot write the samples to standard output");
        return result;
    }
    sample_content content{settings.format, samples.bytes, count, layout};
    const output_status written =
        write_output_file(task.output.c_str(), &to_file, &content, settings.force);
    if (written == output_status::cannot_create || written == output_status::exists ||
        written == output_status::is_directory)
        return failure(std::move(result),
                       "cannot write " + task.output + ": " + output_failure_text(written));
    narrate(log, quenby_text::EXPORTING, task.output.c_str());
    narrate(log, quenby_text::CLOSING);
    if (written != output_status::written)
        return failure(std::move(result),
                       "cannot write " + task.output + ": " + output_failure_text(written));
    return result;
}

// A growing room for bytes, from malloc (the tool runs without exceptions).
struct byte_room {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t room = 0;
    byte_room() = default;
    ~byte_room() { std::free(bytes); }
    byte_room(const byte_room &) = delete;
    byte_room &operator=(const byte_room &) = delete;
    bool append(const void *more, size_t count)
    {
        if (count > room - size) {
            size_t grown = room ? room : 4096;
            while (grown - size < count)
                grown = grown <= SIZE_MAX / 2 ? grown * 2 : SIZE_MAX;
            auto *larger = static_cast<uint8_t *>(std::realloc(bytes, grown));
            if (!larger)
                return false;
            bytes = larger;
            room = grown;
        }
        std::memcpy(bytes + size, more, count);
        size += count;
        return true;
    }
};

bool to_room(void *room, const void *bytes, size_t count)
{
    return static_cast<byte_room *>(room)->append(bytes, count);
}

// Where the streamed samples go: formatted into a byte sink, or, for npy
// into an output that cannot be written over (a pipe, a FIFO, a device),
// held whole until their count, which npy's header gives first, is known.
struct sample_writing {
    output_format format;
    sample_layout layout;
    byte_sink sink;
    void *sink_context;
    bool holding = false;
    byte_room held;
    sample_writing(output_format as, const sample_layout &laid_out, byte_sink to, void *context)
        : format(as), layout(laid_out), sink(to), sink_context(context)
    {
    }
};

bool format_samples(void *context, const uint8_t *samples, size_t count)
{
    auto &writing = *static_cast<sample_writing *>(context);
    if (writing.holding)
        return writing.held.append(samples, count * writing.layout.width);
    return write_sample_data(writing.format, samples, count, writing.layout, writing.sink,
                             writing.sink_context);
}

// The held samples after their header.
bool write_held(sample_writing &writing, size_t count)
{
    return write_npy_samples_header(count, writing.layout, writing.sink, writing.sink_context) &&
           write_sample_data(writing.format, writing.held.bytes, count, writing.layout,
                             writing.sink, writing.sink_context);
}

// One output file's content: the stream decoded into it as it is read.
struct streamed_file {
    const run_settings &settings;
    const file_task &task;
    const zerik_params &params;
    sample_stream &first; // started: its input's first window is in
    sample_writing writing;
    sample_stream *samples = nullptr; // the run's that wrote the content
    stream_outcome outcome{};
    // Should another file take the output's name meanwhile, the content is
    // made again, from a file input read afresh.
    input_stream again_input{input_status::cannot_open, 0, 0, -1, false};
    std::unique_ptr<sample_stream> again{};
    ~streamed_file() { close_input_stream(again_input); }
};

bool decode_into_file(output_file &file, void *context)
{
    auto &job = *static_cast<streamed_file *>(context);
    if (job.samples) {
        close_input_stream(job.again_input);
        job.again_input = open_input_stream(job.task.input.c_str());
        job.again.reset();
        job.again = std::make_unique<sample_stream>(
            job.again_input, job.params, job.settings.coding.capacity, job.settings.keep_partial);
        job.samples = job.again.get();
        if (job.again_input.status != input_status::read || !job.samples->start()) {
            job.outcome = stream_outcome{};
            job.outcome.read_failed = true;
            return false;
        }
        job.writing.held.size = 0;
    } else {
        job.samples = &job.first;
    }
    sample_writing &writing = job.writing;
    writing.sink_context = &file;
    const bool npy = writing.format == output_format::npy;
    // A file of its own takes npy's header with a count of 0, written again
    // once the count is known: it keeps its length whatever the count.
    writing.holding = npy && !file.seekable;
    if (npy && file.seekable)
        (void)write_npy_samples_header(0, writing.layout, &to_output, &file);
    job.outcome = job.samples->run(&format_samples, &writing);
    const stream_outcome &outcome = job.outcome;
    if (outcome.status != ZERIK_OK || outcome.read_failed)
        return false;
    // A stream that --strict fails leaves no output.
    if (job.settings.strict && !end_problem(job.settings.coding, outcome.report).empty())
        return false;
    const size_t count = job.samples->emitted();
    if (npy && file.seekable) {
        byte_room header;
        if (!write_npy_samples_header(count, writing.layout, &to_room, &header) ||
            header.size != NPY_SAMPLES_HEADER)
            return false;
        (void)write_over(file, 0, header.bytes, header.size);
    } else if (npy) {
        (void)write_held(writing, count);
    }
    return !outcome.sink_failed && !file.failed;
}

// zerik's own road: the input read in pieces and decoded as it comes, in
// memory that does not grow with it.
job_result streamed_file_job(const run_settings &settings, const file_task &task)
{
    job_result result;
    const bool from_stdin = task.input == "-";
    input_stream input =
        from_stdin ? standard_input_stream() : open_input_stream(task.input.c_str());
    struct closer {
        input_stream &input;
        ~closer() { close_input_stream(input); }
    } const closing{input};
    const auto read_failure = [&](job_result &&failed) {
        failed.report = zerik_report{};
        failed.decoded = false;
        return failure(std::move(failed), from_stdin
                                              ? "standard input cannot be read"
                                              : input_failure_text(task.input, input.status));
    };
    if (input.status != input_status::read)
        return read_failure(std::move(result));

    const coding_settings &coding = settings.coding;
    // Big-endian output is the decoder's most-significant-first layout.
    zerik_params params = coding.params;
    if (settings.format == output_format::raw_be)
        params.flags |= ZERIK_MSB;
    // The samples of a block cut short are of no use to most readers;
    // Quenby writes them.
    sample_stream samples(input, params, coding.capacity, settings.keep_partial);
    if (!samples.start())
        return read_failure(std::move(result));
    result.input_size = static_cast<size_t>(from_stdin ? samples.input_size() : input.size);
    if (samples.empty())
        return failure(std::move(result), "empty: no coded data");
    if (!task.naming_error.empty())
        return failure(std::move(result), task.naming_error);

    const size_t width = zerik_sample_bytes(&params);
    const sample_layout layout{width, (params.flags & ZERIK_SIGNED) != 0,
                               (params.flags & ZERIK_MSB) != 0};
    const bool writing = settings.command == command_kind::decode;
    stream_outcome outcome;
    uint64_t consumed = 0; // the input's bytes, when a second run read them
    bool stdout_failed = false;
    output_status written = output_status::written;
    if (writing && task.to_stdout) {
        sample_writing to_stdout{settings.format, layout, &to_stream, stdout};
        to_stdout.holding = settings.format == output_format::npy;
        outcome = samples.run(&format_samples, &to_stdout);
        stdout_failed = outcome.sink_failed;
        if (to_stdout.holding && outcome.status == ZERIK_OK)
            stdout_failed = !write_held(to_stdout, samples.emitted());
        stdout_failed = std::fflush(stdout) != 0 || stdout_failed;
    } else if (writing) {
        streamed_file job{settings, task, params, samples,
                          sample_writing(settings.format, layout, &to_output, nullptr)};
        // Standard input cannot be read again: its writer runs once. So
        // does the one output that -o names, which may well be a device or
        // a FIFO: a look at the name first costs one run nothing, where a
        // batch's thousands of outputs skip it.
        written = write_output_file(task.output.c_str(), &decode_into_file, &job, settings.force,
                                    from_stdin || !settings.output_file.empty());
        // Refused before a byte was decoded: the diagnosis is still wanted.
        outcome = job.samples ? job.outcome : samples.run(nullptr, nullptr);
        if (job.samples && job.samples != &samples)
            consumed = job.samples->input_size();
    } else {
        outcome = samples.run(nullptr, nullptr);
    }
    if (outcome.read_failed)
        return read_failure(std::move(result));
    result.input_size = static_cast<size_t>(consumed ? consumed : samples.input_size());
    result.report = outcome.report;
    if (outcome.status == ZERIK_E_NO_MEMORY)
        return failure(std::move(result), "no memory for the samples");
    if (outcome.status != ZERIK_OK)
        return failure(std::move(result),
                       std::string("not decoded: ") + zerik_status_text(outcome.status));
    result.decoded = true;

    if (!judge_end(settings, result))
        return result;
    if (!writing)
        return result;

    const zerik_report &report = result.report;
    const size_t count = settings.keep_partial ? report.samples : report.complete_samples;
    note_dropped_samples(result.warning, report.samples, count);
    if (task.to_stdout) {
        if (stdout_failed)
            return failure(std::move(result), "cannot write the samples to standard output");
        return result;
    }
    if (written != output_status::written)
        return failure(std::move(result),
                       "cannot write " + task.output + ": " + output_failure_text(written));
    return result;
}

} // namespace

job_result run_file_job(const run_settings &settings, const file_task &task)
{
    if (settings.narrate)
        return narrated_file_job(settings, task);
    if (takes_interval_road(settings, task)) {
        job_result interval = run_interval_job(settings, task);
        if (!interval.fall_back)
            return interval;
    }
    return streamed_file_job(settings, task);
}

} // namespace zerik_tool
