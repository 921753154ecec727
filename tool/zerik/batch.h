// The batch: every file's job on a pool of threads, their results written
// out in the order of the inputs, each file's whole, never interleaved.
#ifndef ZERIK_TOOL_BATCH_H
#define ZERIK_TOOL_BATCH_H

#include "naming.h"
#include "settings.h"

#include <vector>

namespace zerik_tool
{

// Runs the tasks; returns the exit status: 0 when every file succeeded, 1
// when any failed.
int run_batch(const run_settings &settings, const std::vector<file_task> &tasks);

} // namespace zerik_tool

#endif
