#include "parallel_decode.h"

#include "file_access.h"
#include "index_file.h"
#include "report_counts.h"
#include "sample_formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace zerik_tool
{
namespace
{

// A piece's samples: some eight pieces for each thread, so that none waits
// long for the slowest; at least enough that a hand-over between threads
// costs nothing beside the decoding, at most what keeps two a thread to a
// few MiB.
constexpr uint64_t PIECES_A_THREAD = 8;
constexpr uint64_t MIN_PIECE_BYTES = uint64_t{256} << 10;
constexpr uint64_t MAX_PIECE_BYTES = uint64_t{1} << 20;
// A piece whose bytes could not be read: no status of the library's.
constexpr int READ_FAILED = -1000;

job_result failure(job_result result, std::string error)
{
    result.failed = true;
    result.error = std::move(error);
    return result;
}

// The coded stream: whole in memory, or an open file that each piece's
// bytes are read from.
struct coded_source {
    input_file whole{input_status::cannot_open, 0, nullptr};
    std::FILE *file = nullptr;
    uint64_t size = 0;
    coded_source() = default;
    ~coded_source()
    {
        release_input_file(whole);
        if (file)
            std::fclose(file);
    }
    coded_source(const coded_source &) = delete;
    coded_source &operator=(const coded_source &) = delete;
};

std::FILE *open_regular(const std::string &path, uint64_t &size)
{
#if defined(_WIN32)
    wchar_t *name = system_path(path.c_str());
    std::FILE *file = name ? _wfopen(name, L"rb") : nullptr;
    std::free(name);
    struct _stat64 status {
    };
    const bool regular =
        file && _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    std::FILE *file = std::fopen(path.c_str(), "rb");
    struct stat status {
    };
    const bool regular = file && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
    if (!regular) {
        if (file)
            std::fclose(file);
        return nullptr;
    }
    size = static_cast<uint64_t>(status.st_size);
    return file;
}

bool read_at(std::FILE *file, uint64_t at, uint8_t *bytes, size_t count)
{
#if defined(_WIN32)
    const bool placed = _fseeki64(file, static_cast<__int64>(at), SEEK_SET) == 0;
#else
    const bool placed = fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
    return placed && std::fread(bytes, 1, count, file) == count;
}

// One piece: samples [first, first + room) of the stream, which lie in the
// intervals [interval, end_interval).
struct piece {
    uint64_t first = 0;
    size_t room = 0;
    uint64_t interval = 0;
    uint64_t end_interval = 0;
    uint64_t base = 0; // the byte of the stream where `data` begins
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint8_t *held = nullptr; // data read from the file
    size_t held_room = 0;
    uint8_t *out = nullptr;
    size_t out_room = 0;
    zerik_report report{};
    int status = ZERIK_OK;
    bool done = false;
    piece() = default;
    ~piece()
    {
        std::free(held);
        std::free(out);
    }
    piece(const piece &) = delete;
    piece &operator=(const piece &) = delete;
};

bool grow(uint8_t *&bytes, size_t &room, size_t wanted)
{
    if (wanted <= room)
        return true;
    std::free(bytes);
    bytes = static_cast<uint8_t *>(std::malloc(wanted));
    room = bytes ? wanted : 0;
    return bytes != nullptr;
}

// What the job knows before it decodes: the stream, its index, the
// parameters, the samples wanted.
struct interval_job {
    const run_settings &settings;
    coded_source source;
    stream_index index;
    zerik_params params{};
    size_t width = 2;
    uint64_t interval_samples = 0;
    // Samples [first, last_first) go in the pieces; the last piece is
    // [last_first, last_first + last_room).
    uint64_t first = 0;
    uint64_t last_first = 0;
    size_t last_room = 0;
    unsigned threads = 1;
    explicit interval_job(const run_settings &run) : settings(run) {}
};

// Gives the piece its samples' room and its coded bytes: the stream's from
// where its first interval begins to the byte where the next one after it
// begins (the walk stops when the room is full), or to the end of the
// stream for the last piece, whose walk ends as the whole stream's does.
bool prepare(const interval_job &job, piece &part, uint64_t first, size_t room, bool last)
{
    const stream_index &index = job.index;
    part.first = first;
    part.room = room;
    part.interval = first / job.interval_samples;
    part.end_interval = (first + room - 1) / job.interval_samples + 1;
    part.base = index.offsets[part.interval] / 8;
    uint64_t end = job.source.size;
    if (!last && part.end_interval < index.count) {
        const uint64_t next = (index.offsets[part.end_interval] + 7) / 8;
        end = next < end ? next : end;
    }
    part.size = static_cast<size_t>(end - part.base);
    part.done = false;
    part.status = ZERIK_OK;
    part.report = zerik_report{};
    if (!grow(part.out, part.out_room, room ? room * job.width : 1))
        return false;
    if (job.source.whole.bytes) {
        part.data = job.source.whole.bytes + part.base;
        return true;
    }
    if (!grow(part.held, part.held_room, part.size ? part.size : 1))
        return false;
    part.data = part.held;
    if (!read_at(job.source.file, part.base, part.held, part.size))
        part.status = READ_FAILED;
    return true;
}

void decode_piece(const interval_job &job, piece &part)
{
    if (part.status == READ_FAILED)
        return;
    const uint64_t start = job.index.offsets[part.interval] - 8 * part.base;
    part.status = zerik_decode_range(part.data, part.size, &job.params, &start, 1,
                                     part.first - part.interval * job.interval_samples, part.out,
                                     part.room * job.width, &part.report);
}

// The start of a piece's problem when its walk does not follow the index.
constexpr char MISMATCH[] = "the index does not fit the stream";

// Why a piece before the last did not decode as the index says it should,
// or "".
std::string piece_problem(const interval_job &job, const piece &part)
{
    if (part.status == READ_FAILED)
        return "a read failed";
    if (part.status != ZERIK_OK)
        return std::string("not decoded: ") + zerik_status_text(part.status);
    // The walk of the piece's last interval ends where the next one begins
    // (on the next byte, where intervals are padded to bytes).
    uint64_t ended = part.report.bits_used + 8 * part.base;
    if (job.params.flags & ZERIK_PAD_RSI)
        ended = (ended + 7) / 8 * 8;
    if (part.report.samples != part.room ||
        (part.end_interval < job.index.count && ended != job.index.offsets[part.end_interval]))
        return std::string(MISMATCH) + ": its interval " + std::to_string(part.interval) +
               " does not decode where it says the next one begins (another stream's index, " +
               "or a damaged stream's intervals)";
    return "";
}

// Where the decoded samples go: nowhere (info, test), or a sink.
struct sample_sink {
    byte_sink sink = nullptr;
    void *context = nullptr;
    sample_layout layout;
    output_format format = output_format::raw;
    size_t count = 0; // the samples to write, of all that are decoded
};

struct pipeline_state {
    std::mutex lock;
    std::condition_variable work_ready;
    std::condition_variable piece_done;
    size_t prepared = 0;
    size_t taken = 0;
    bool stop = false;
};

void work(const interval_job &job, std::vector<piece> &slots, pipeline_state &state)
{
    for (;;) {
        size_t number = 0;
        {
            std::unique_lock<std::mutex> hold(state.lock);
            state.work_ready.wait(hold, [&] { return state.stop || state.taken < state.prepared; });
            if (state.stop)
                return;
            number = state.taken++;
        }
        piece &part = slots[number % slots.size()];
        decode_piece(job, part);
        {
            const std::lock_guard<std::mutex> hold(state.lock);
            part.done = true;
        }
        state.piece_done.notify_all();
    }
}

// Decodes the samples before the last piece, in pieces, and hands them to
// the sink in order, adding their counts to `total`. Returns "" or why it
// stopped; `written` says how many samples went to the sink.
std::string run_pieces(const interval_job &job, const sample_sink &out, zerik_report &total,
                       size_t &written)
{
    const uint64_t bytes = (job.last_first - job.first) * job.width;
    const uint64_t piece_bytes =
        std::clamp(bytes / (PIECES_A_THREAD * job.threads), MIN_PIECE_BYTES, MAX_PIECE_BYTES);
    const uint64_t per_piece =
        job.interval_samples *
        std::max<uint64_t>(1, piece_bytes / job.width / job.interval_samples);
    // The pieces begin on intervals: the first at the wanted sample.
    std::vector<std::pair<uint64_t, size_t>> bounds;
    for (uint64_t at = job.first; at < job.last_first;) {
        uint64_t end = (at / per_piece + 1) * per_piece;
        end = end < job.last_first ? end : job.last_first;
        bounds.emplace_back(at, static_cast<size_t>(end - at));
        at = end;
    }
    const size_t count = bounds.size();
    const unsigned threads = job.threads < 2 || count < 2
                                 ? 1
                                 : static_cast<unsigned>(std::min<size_t>(job.threads, count));
    std::vector<piece> slots(threads == 1 ? 1 : 2 * static_cast<size_t>(threads));
    pipeline_state state;
    std::vector<std::thread> workers;
    if (threads > 1)
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back(work, std::cref(job), std::ref(slots), std::ref(state));
    std::string problem;
    for (size_t number = 0; number < count && problem.empty(); ++number) {
        // Keep every slot busy: the pieces after this one go to the threads.
        while (state.prepared < count && state.prepared < number + slots.size()) {
            const size_t next = state.prepared;
            if (!prepare(job, slots[next % slots.size()], bounds[next].first, bounds[next].second,
                         false)) {
                problem = "no memory for " + std::to_string(bounds[next].second) + " samples";
                break;
            }
            if (threads == 1) {
                decode_piece(job, slots[0]);
                slots[0].done = true;
            }
            {
                const std::lock_guard<std::mutex> hold(state.lock);
                ++state.prepared;
            }
            state.work_ready.notify_one();
            if (threads == 1)
                break;
        }
        if (!problem.empty())
            break;
        piece &part = slots[number % slots.size()];
        {
            std::unique_lock<std::mutex> hold(state.lock);
            state.piece_done.wait(hold, [&] { return part.done; });
        }
        problem = piece_problem(job, part);
        if (!problem.empty())
            break;
        add_counts(total, part.report);
        if (out.sink) {
            const size_t wanted = out.count - written < part.room ? out.count - written : part.room;
            if (!write_sample_data(out.format, part.out, wanted, out.layout, out.sink, out.context))
                problem = "write";
            written += wanted;
        }
    }
    {
        const std::lock_guard<std::mutex> hold(state.lock);
        state.stop = true;
    }
    state.work_ready.notify_all();
    for (std::thread &worker : workers)
        worker.join();
    return problem;
}

// The job's samples: the pieces, then the last piece (decoded already),
// to the sink. The report is the whole walk's.
std::string run_all(const interval_job &job, const piece &last, const sample_sink &out,
                    zerik_report &report)
{
    report = zerik_report{};
    size_t written = 0;
    if (out.sink && out.format == output_format::npy &&
        !write_npy_samples_header(out.count, out.layout, out.sink, out.context))
        return "write";
    std::string problem = run_pieces(job, out, report, written);
    if (!problem.empty())
        return problem;
    add_counts(report, last.report);
    report.complete_samples -= last.report.samples - last.report.complete_samples;
    report.bits_used = last.report.bits_used + 8 * last.base;
    report.bits_left = 8 * job.source.size - report.bits_used;
    report.end = last.report.end;
    if (out.sink && out.count > written &&
        !write_sample_data(out.format, last.out, out.count - written, out.layout, out.sink,
                           out.context))
        return "write";
    return "";
}

struct file_content {
    const interval_job &job;
    const piece &last;
    const sample_sink &out;
    zerik_report &report;
    std::string problem;
};

bool to_output(void *file, const void *bytes, size_t count)
{
    return write_to(*static_cast<output_file *>(file), bytes, count);
}

struct counted_stream {
    std::FILE *file;
    bool wrote; // something went out: the job can no longer start again
};

bool to_stream(void *stream, const void *bytes, size_t count)
{
    auto &out = *static_cast<counted_stream *>(stream);
    out.wrote = true;
    return std::fwrite(bytes, 1, count, out.file) == count;
}

bool to_file(output_file &file, void *context)
{
    auto &content = *static_cast<file_content *>(context);
    sample_sink out = content.out;
    out.context = &file;
    content.problem = run_all(content.job, content.last, out, content.report);
    return content.problem.empty();
}

// Opens the stream and gets its index: from --index, checked against the
// stream, or made from the stream read whole. "" or why not.
std::string open_stream(interval_job &job, const file_task &task, job_result &result)
{
    const run_settings &settings = job.settings;
    coded_source &source = job.source;
    const bool from_stdin = task.input == "-";
    const bool indexed = !settings.index_file.empty();
    if (indexed && !from_stdin)
        source.file = open_regular(task.input, source.size);
    if (!source.file) {
        source.whole =
            from_stdin ? read_standard_input() : read_input_file(task.input.c_str(), UINT64_MAX);
        if (source.whole.status != input_status::read)
            return from_stdin ? "standard input cannot be read"
                              : input_failure_text(task.input, source.whole.status);
        source.size = source.whole.size;
    }
    result.input_size = static_cast<size_t>(source.size);
    if (source.size == 0)
        return "empty: no coded data";
    if (!task.naming_error.empty())
        return task.naming_error;
    if (indexed) {
        std::string problem = read_index_file(settings.index_file, job.index);
        if (problem.empty())
            problem = index_mismatch(job.index, source.size, job.params);
        return problem.empty() ? "" : "index " + settings.index_file + ": " + problem;
    }
    zerik_report walk{};
    const int status = make_index(source.whole.bytes, static_cast<size_t>(source.size), job.params,
                                  job.index, walk);
    if (status == ZERIK_E_NO_MEMORY)
        return "no memory for its index";
    if (status != ZERIK_OK)
        return std::string("not decoded: ") + zerik_status_text(status);
    const std::string problem = index_problem(job.index);
    return problem.empty() ? ""
                           : "not decoded by its intervals: " + problem + " (a damaged stream)";
}

// Which samples are wanted, and where the last piece lies. "" or why none.
std::string plan_samples(interval_job &job)
{
    const run_settings &settings = job.settings;
    const uint64_t length = job.interval_samples;
    const uint64_t samples = job.index.samples;
    const uint64_t capacity = settings.coding.capacity;
    if (settings.range_given) {
        const uint64_t available = samples < capacity ? samples : capacity;
        const uint64_t end = settings.range_first + settings.range_count;
        if (end > available)
            return "--range " + std::to_string(settings.range_first) + ":" +
                   std::to_string(settings.range_count) + " reaches past the stream's " +
                   std::to_string(available) + " samples";
        job.first = settings.range_first;
        job.last_first = std::max(job.first, (end - 1) / length * length);
        job.last_room = static_cast<size_t>(end - job.last_first);
        return "";
    }
    // The whole stream, up to the capacity: the last piece is the interval
    // where the walk stops, with room past the stream's end (the serial
    // road's room) so that it ends as that walk does.
    const uint64_t wanted = samples < capacity ? samples : capacity;
    job.first = 0;
    job.last_first = wanted ? (wanted - 1) / length * length : 0;
    const uint64_t room_end = samples < capacity ? std::min(capacity, samples + length) : capacity;
    job.last_room = static_cast<size_t>(room_end - job.last_first);
    return "";
}

} // namespace

bool takes_interval_road(const run_settings &settings, const file_task &)
{
    return !settings.narrate && (settings.range_given || !settings.index_file.empty());
}

job_result run_interval_job(const run_settings &settings, const file_task &task)
{
    job_result result;
    interval_job job(settings);
    job.params = settings.coding.params;
    // Big-endian output is the decoder's most-significant-first layout.
    if (settings.format == output_format::raw_be)
        job.params.flags |= ZERIK_MSB;
    job.width = zerik_sample_bytes(&job.params);
    job.interval_samples = uint64_t{job.params.block_size} * job.params.ref_interval;
    // Several inputs are decoded side by side already.
    const unsigned cores = std::thread::hardware_concurrency();
    job.threads = settings.inputs.size() != 1 || settings.recursive ? 1
                  : settings.threads                                ? settings.threads
                                                                    : (cores ? cores : 1);

    std::string problem = open_stream(job, task, result);
    if (problem.empty())
        problem = plan_samples(job);
    if (!problem.empty())
        return failure(std::move(result), std::move(problem));

    piece last;
    if (!prepare(job, last, job.last_first, job.last_room, true))
        return failure(std::move(result),
                       "no memory for " + std::to_string(job.last_room) + " samples");
    decode_piece(job, last);
    if (last.status == READ_FAILED)
        return failure(std::move(result), "a read failed");
    if (last.status != ZERIK_OK)
        return failure(std::move(result),
                       std::string("not decoded: ") + zerik_status_text(last.status));
    // A stream that goes on past the samples its index holds (its index
    // walk stopped early, or the index is another stream's) is decoded
    // without the index, before anything is written.
    if (!settings.range_given && job.index.samples < settings.coding.capacity &&
        job.last_first + last.report.samples > job.index.samples) {
        job_result serial;
        serial.fall_back = true;
        return serial;
    }
    result.decoded = true;

    // How the walk ends is known now: the outputs' size, the warnings.
    zerik_report &report = result.report;
    const size_t before = static_cast<size_t>(job.last_first - job.first);
    report.samples = before + last.report.samples;
    report.complete_samples = before + last.report.complete_samples;
    report.end = last.report.end;
    std::string warning;
    if (!settings.range_given || report.end == ZERIK_END_TRUNCATED)
        warning = end_problem(settings.coding, report);
    sample_sink out;
    out.format = settings.format;
    out.layout = sample_layout{job.width, (job.params.flags & ZERIK_SIGNED) != 0,
                               (job.params.flags & ZERIK_MSB) != 0};
    out.count = settings.keep_partial ? report.samples : report.complete_samples;
    std::string error = end_failure(settings, warning);
    const bool fails = !error.empty();
    // A whole stream whose walk leaves the index (a damaged stream's can run
    // a zero run past its interval's end; another stream's index) is
    // decoded without it, as long as nothing has gone out: a range cannot.
    const auto give_up = [&](const std::string &why) {
        return !settings.range_given && why.rfind(MISMATCH, 0) == 0;
    };
    job_result serial;
    serial.fall_back = true;
    if (settings.command != command_kind::decode || fails) {
        problem = run_all(job, last, sample_sink{}, report);
        if (give_up(problem))
            return serial;
        if (!problem.empty())
            return failure(std::move(result), std::move(problem));
        if (fails)
            return failure(std::move(result), std::move(error));
        result.warning = std::move(warning);
        return result;
    }
    note_dropped_samples(warning, report.samples, out.count);
    result.warning = std::move(warning);

    if (task.to_stdout) {
        counted_stream stream{stdout, false};
        out.sink = &to_stream;
        out.context = &stream;
        problem = run_all(job, last, out, report);
        if (give_up(problem) && !stream.wrote)
            return serial;
        if (problem == "write" || (problem.empty() && std::fflush(stdout) != 0))
            return failure(std::move(result), "cannot write the samples to standard output");
        if (!problem.empty())
            return failure(std::move(result), std::move(problem));
        return result;
    }
    out.sink = &to_output;
    file_content content{job, last, out, report, ""};
    const output_status written =
        write_output_file(task.output.c_str(), &to_file, &content, settings.force);
    if (give_up(content.problem))
        return serial;
    if (!content.problem.empty() && content.problem != "write")
        return failure(std::move(result), content.problem);
    if (written != output_status::written)
        return failure(std::move(result),
                       "cannot write " + task.output + ": " + output_failure_text(written));
    return result;
}

} // namespace zerik_tool
