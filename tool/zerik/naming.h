// Where each input's samples go, and the refusals that come before any work:
// two inputs bound for one output, an output that would replace an input.
#ifndef ZERIK_TOOL_NAMING_H
#define ZERIK_TOOL_NAMING_H

#include "settings.h"

#include <string>
#include <vector>

namespace zerik_tool
{

// One input and where its samples go.
struct file_task {
    std::string input;        // "-": standard input
    std::string output;       // empty when there is none (see naming_error) or for info
    bool to_stdout = false;   // the samples go to standard output
    std::string naming_error; // why the input has no output name; the file then fails
};

// Quenby's rule: the path less its last three characters (characters of
// UTF-8 when the path is valid UTF-8, else bytes: utf8_text.h, as Quenby
// counts them), then suffix. False when the path has fewer than three.
bool quenby_output_name(const std::string &input, const char *suffix, std::string &output);

// ".dec", ".be.dec", ".csv", ".npy": the formats of one input never take
// one name.
const char *format_suffix(output_format format);

// The tasks of a decode, info or test run, in the order of the inputs (with
// -R, a folder's files in the place of the folder, in the order of their
// names). For decode,
// false with the reason when two inputs would write one output or an output
// would replace an input: nothing may be done then.
[[nodiscard]] bool plan_tasks(const run_settings &settings, std::vector<file_task> &tasks,
                              std::string &error);

} // namespace zerik_tool

#endif
