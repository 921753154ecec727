// zerik index PACKET... [-o INDEX] [--json]: writes the index of each
// stream's reference sample intervals (index_file.h), from which
// zerik decode --range --index decodes any part of it, and -T its
// intervals on several threads.
#ifndef ZERIK_TOOL_INDEX_COMMAND_H
#define ZERIK_TOOL_INDEX_COMMAND_H

#include "settings.h"

#include <string>

namespace zerik_tool
{

// The refusals that come before any work: a binary index for a terminal.
// False with the reason: a usage error.
[[nodiscard]] bool plan_index(const run_settings &settings, std::string &error);

// Indexes each input; returns the exit status: 0, or 1 when an input could
// not be read, indexed or its index written (named on standard error, the
// others go on).
int run_index_command(const run_settings &settings);

} // namespace zerik_tool

#endif
