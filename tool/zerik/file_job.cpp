#include "file_job.h"

#include "file_access.h"
#include "parallel_decode.h"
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

namespace
{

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

// The samples' room, grown as a stream turns out to hold more.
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

// Decodes the stream with room for at most coding.capacity samples, without
// asking for all of that at once: the room starts at a packet's (or at what
// the coded bytes would hold at 1 bit a sample) and is made four times
// larger, the stream decoded again, while the decoder fills it. Some 4/3 of
// the decoding work in all, and memory for the samples that are there.
// (One piece, in one place, until the decoder can hand samples over as it
// goes.)
int decode_growing(const uint8_t *bytes, size_t size, const zerik_params &params, size_t capacity,
                   sample_room &samples, zerik_report &report)
{
    size_t room = size < SIZE_MAX / 8 ? size * 8 : SIZE_MAX;
    room = room < PACKET_CAPACITY ? PACKET_CAPACITY : room;
    for (;;) {
        if (room > capacity)
            room = capacity;
        if (!samples.grow(room))
            return ZERIK_E_NO_MEMORY;
        const int status =
            zerik_decode_bytes(bytes, size, &params, samples.bytes, room * samples.width, &report);
        if (status != ZERIK_OK || report.end != ZERIK_END_CAPACITY || room == capacity)
            return status;
        room = room < SIZE_MAX / 4 ? room * 4 : SIZE_MAX;
    }
}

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

} // namespace

job_result run_file_job(const run_settings &settings, const file_task &task)
{
    if (takes_interval_road(settings, task)) {
        job_result interval = run_interval_job(settings, task);
        if (!interval.fall_back)
            return interval;
    }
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
    if (narrating)
        narrate(log, quenby_text::DECODING);
    // Big-endian output is the decoder's most-significant-first layout.
    zerik_params params = coding.params;
    if (settings.format == output_format::raw_be)
        params.flags |= ZERIK_MSB;
    sample_room samples;
    samples.width = zerik_sample_bytes(&params);
    int status = ZERIK_OK;
    if (narrating) {
        status = zerik_narrate_lci(coding.lci, result.input_size, &append_narration, &log);
        if (status == ZERIK_OK)
            status = decode_narrated(input.bytes, result.input_size, params, coding.capacity,
                                     samples, result.report, log);
    } else {
        status = decode_growing(input.bytes, result.input_size, params, coding.capacity, samples,
                                result.report);
    }
    if (status == ZERIK_E_NO_MEMORY)
        return failure(std::move(result),
                       "no memory for " + std::to_string(samples.wanted) + " samples");
    if (status != ZERIK_OK)
        return failure(std::move(result), std::string("not decoded: ") + zerik_status_text(status));
    result.decoded = true;
    release_input_file(input);

    std::string problem = end_problem(coding, result.report);
    if (!problem.empty() && settings.strict)
        return failure(std::move(result), problem + " (--strict)");
    // Finding such streams is what zerik test is for.
    if (!problem.empty() && settings.command == command_kind::test)
        return failure(std::move(result), std::move(problem));
    result.warning = std::move(problem);
    if (settings.command != command_kind::decode)
        return result;

    // The samples of a block cut short are of no use to most readers; Quenby
    // writes them, and so does its log.
    const zerik_report &report = result.report;
    const bool keep_partial = settings.keep_partial || narrating;
    const size_t count = keep_partial ? report.samples : report.complete_samples;
    if (count < report.samples && !result.warning.empty())
        result.warning += "; the " + std::to_string(report.samples - count) +
                          " samples of the cut block dropped (--keep-partial keeps them)";
    if (narrating) {
        narrate(log, quenby_text::PREPARING);
        narrate(log, quenby_text::OUTPUT_SIZE, static_cast<int>(2 * count));
    }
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
