// One file's job: read it, decode it, check how its stream ended, write its
// samples (decode) or only diagnose it (info). Runs on any thread; touches
// nothing but its own input and output, and standard input or output when
// the task says so.
#ifndef ZERIK_TOOL_FILE_JOB_H
#define ZERIK_TOOL_FILE_JOB_H

#include "naming.h"
#include "settings.h"

#include <cstddef>
#include <string>

namespace zerik_tool
{

struct job_result {
    bool failed = false;
    bool decoded = false; // the decoder ran: report holds its diagnosis
    zerik_report report{};
    size_t input_size = 0;
    std::string error;     // why the file failed
    std::string warning;   // what is wrong with a file that did not fail
    std::string narration; // --narrate: Quenby's console log of the file

    // The interval road (parallel_decode.h) gave the file up to the serial one.
    bool fall_back = false;
};

// What is wrong with how the stream ended, or "" when nothing is.
std::string end_problem(const coding_settings &coding, const zerik_report &report);
// The error that such a problem fails the file with (--strict, or zerik
// test, which is for finding them), or "" where it is only a warning.
std::string end_failure(const run_settings &settings, const std::string &problem);
// The warning told that `written` of the walk's `samples` go out: the rest
// are the samples of a cut block.
void note_dropped_samples(std::string &warning, size_t samples, size_t written);

job_result run_file_job(const run_settings &settings, const file_task &task);

} // namespace zerik_tool

#endif
