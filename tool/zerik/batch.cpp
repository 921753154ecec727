#include "batch.h"

#include "file_access.h"
#include "file_job.h"
#include "progress.h"
#include "report_text.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#if !defined(_WIN32)
#    include <pthread.h>
#endif

namespace zerik_tool
{
namespace
{

// What the workers and the writer share. Workers take tasks in the order
// of `order`, but no task `window` or more after the next result to tell,
// so that results waiting for a slow file before them cannot pile up
// without bound. The window is wide: a worker that the system sets aside
// for a moment holds up the writer, and a narrow window would then hold up
// every other worker too.
//
// Without a progress line to draw, there is no writer thread: the worker
// whose result is the next to be told tells it, and those after it that
// are in; the others go on to their next task. A thread woken for each
// result would cost two thread switches a file.
struct batch_state {
    std::mutex lock;
    std::condition_variable result_ready; // to the writer
    std::condition_variable room_made;    // to the workers
    std::vector<std::unique_ptr<job_result>> results;
    std::vector<size_t> order; // the tasks in the order they are taken
    size_t next_task = 0;      // in `order`
    size_t written = 0;        // results the writer has taken
    size_t done = 0;
    uint64_t bytes_done = 0;
    size_t window = 0;
    bool workers_write = false;
    bool writing = false; // a worker is telling results
    bool any_failed = false;
};

void write_result(const run_settings &settings, const file_task &task, const job_result &result,
                  progress_line &progress);

// Tells the results in order from the next one on, while they are in; the
// lock is held on entry and on return, not while telling.
void write_ready(const run_settings &settings, const std::vector<file_task> &tasks,
                 batch_state &state, std::unique_lock<std::mutex> &hold)
{
    progress_line none = start_progress(false, 0);
    state.writing = true;
    while (state.written < tasks.size() && state.results[state.written]) {
        const std::unique_ptr<job_result> result = std::move(state.results[state.written]);
        const size_t index = state.written;
        hold.unlock();
        write_result(settings, tasks[index], *result, none);
        hold.lock();
        state.any_failed |= result->failed;
        ++state.written;
        state.room_made.notify_all();
    }
    state.writing = false;
}

void work(const run_settings &settings, const std::vector<file_task> &tasks, batch_state &state)
{
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> hold(state.lock);
            state.room_made.wait(hold, [&] {
                return state.next_task >= tasks.size() ||
                       state.order[state.next_task] < state.written + state.window;
            });
            if (state.next_task >= tasks.size())
                return;
            index = state.order[state.next_task++];
        }
        auto result = std::make_unique<job_result>(run_file_job(settings, tasks[index]));
        bool awaited = false;
        {
            std::unique_lock<std::mutex> hold(state.lock);
            state.bytes_done += result->input_size;
            state.results[index] = std::move(result);
            ++state.done;
            // The writer waits for the next result in order only: those
            // after it it finds there when it comes to them.
            awaited = index == state.written;
            if (state.workers_write) {
                if (awaited && !state.writing)
                    write_ready(settings, tasks, state, hold);
                continue;
            }
        }
        if (awaited)
            state.result_ready.notify_one();
    }
}

// The order in which the workers take the tasks. A folder takes one new
// entry at a time (the kernel holds its lock while it links a name), so
// where the outputs go to several folders, as they do beside inputs that
// lie in a folder each, the tasks are taken in turn from each folder's:
// in pieces of half the window, the next result to tell never more than a
// window behind.
std::vector<size_t> task_order(const std::vector<file_task> &tasks, size_t window)
{
    std::vector<size_t> order(tasks.size());
    const size_t piece = window / 2 > 0 ? window / 2 : 1;
    std::unordered_map<std::string, size_t> folder_of;
    std::vector<std::vector<size_t>> folders;
    for (size_t start = 0; start < tasks.size(); start += piece) {
        const size_t end = std::min(tasks.size(), start + piece);
        folder_of.clear();
        folders.clear();
        for (size_t i = start; i < end; ++i) {
            const std::string folder = tasks[i].output.empty() || tasks[i].to_stdout
                                           ? std::string()
                                           : directory_of(tasks[i].output);
            const auto [at, fresh] = folder_of.emplace(folder, folders.size());
            if (fresh)
                folders.emplace_back();
            folders[at->second].push_back(i);
        }
        size_t taken = start;
        for (size_t turn = 0; taken < end; ++turn)
            for (const std::vector<size_t> &folder : folders)
                if (turn < folder.size())
                    order[taken++] = folder[turn];
    }
    return order;
}

// Writes one file's results: its narration or JSON or diagnosis on
// standard output, then (after it, as Quenby does) its messages on standard
// error.
void write_result(const run_settings &settings, const file_task &task, const job_result &result,
                  progress_line &progress)
{
    std::string out;
    if (settings.narrate)
        out = result.narration;
    else if (settings.json)
        out = json_line(settings, task, result);
    else if (settings.command == command_kind::info && result.decoded && !result.failed)
        out = info_text(settings, task, result);
    const std::string messages = message_lines(settings, task, result);
    if (!out.empty() || !messages.empty())
        clear_progress(progress);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!messages.empty()) {
        std::fflush(stdout);
        std::fputs(messages.c_str(), stderr);
    }
}

// Holds SIGINT, SIGTERM and SIGHUP back from this thread, and from the
// threads it starts, while it lives.
struct signals_held_back {
#if !defined(_WIN32)
    sigset_t before;
    signals_held_back()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal_number);
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~signals_held_back()
    {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
#else
    signals_held_back() {} // the C runtime runs a handler on a thread of its own
#endif
    signals_held_back(const signals_held_back &) = delete;
    signals_held_back &operator=(const signals_held_back &) = delete;
};

} // namespace

int run_batch(const run_settings &settings, const std::vector<file_task> &tasks)
{
    unsigned threads = settings.threads ? settings.threads : std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;
    if (threads > tasks.size())
        threads = static_cast<unsigned>(tasks.size());
    progress_line progress =
        start_progress(tasks.size() > 1 && !settings.quiet && stderr_is_terminal(), tasks.size());

    batch_state state;
    state.results.resize(tasks.size());
    // A result is some hundred bytes, a narration some hundreds of kilobytes.
    state.window = settings.narrate ? 64 + 8 * static_cast<size_t>(threads) : 1 << 16;
    state.order = task_order(tasks, state.window);
    state.workers_write = !progress.enabled;

    if (state.workers_write) {
        // This thread is a worker too, and starts at once: a thread of its
        // own makes the others (on a virtual machine each can take a
        // millisecond to start), holding the signals back from them. This
        // thread takes the signals, and the handler that interrupts it
        // removes even the file that it was making itself.
        std::vector<std::thread> others;
        std::thread maker;
        if (threads > 1) {
            others.reserve(threads - 2);
            const signals_held_back held;
            maker = std::thread([&] {
                for (unsigned i = 2; i < threads; ++i)
                    others.emplace_back(work, std::cref(settings), std::cref(tasks),
                                        std::ref(state));
                work(settings, tasks, state);
            });
        }
        work(settings, tasks, state);
        if (maker.joinable())
            maker.join();
        for (std::thread &worker : others)
            worker.join();
        return state.any_failed ? 1 : 0;
    }

    std::vector<std::thread> workers;
    workers.reserve(threads);
    {
        // The workers make the files; an interruption is handled on this
        // thread, which makes none, so that its handler can wait for them.
        const signals_held_back held;
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back(work, std::cref(settings), std::cref(tasks), std::ref(state));
    }

    bool any_failed = false;
    while (state.written < tasks.size()) {
        std::unique_ptr<job_result> result;
        size_t done = 0;
        uint64_t bytes = 0;
        {
            std::unique_lock<std::mutex> hold(state.lock);
            state.result_ready.wait_for(hold, std::chrono::milliseconds(100),
                                        [&] { return state.results[state.written] != nullptr; });
            result = std::move(state.results[state.written]);
            done = state.done;
            bytes = state.bytes_done;
        }
        if (result) {
            write_result(settings, tasks[state.written], *result, progress);
            any_failed |= result->failed;
            {
                const std::lock_guard<std::mutex> hold(state.lock);
                ++state.written;
            }
            state.room_made.notify_all();
        }
        update_progress(progress, done, bytes);
    }
    for (std::thread &worker : workers)
        worker.join();
    clear_progress(progress);
    return any_failed ? 1 : 0;
}

} // namespace zerik_tool
