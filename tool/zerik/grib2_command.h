// zerik grib2 FILE... [--json] [--format npy|csv -o OUT]: what each GRIB2
// message of template 5.42 holds, as a text line or a JSON object a field,
// and with -o the values of them all: float64, (R + X * 2^E) * 10^-D as
// ecCodes computes them, NaN where the bitmap has no point or the stream
// gave no value.
#ifndef ZERIK_TOOL_GRIB2_COMMAND_H
#define ZERIK_TOOL_GRIB2_COMMAND_H

#include "settings.h"

#include <string>

namespace zerik_tool
{

// The refusals that come before any work: an output over an input, npy on
// a terminal. False with the reason: a usage error.
[[nodiscard]] bool plan_grib2(const run_settings &settings, std::string &error);

// Prints what each file holds; returns the exit status: 0, or 1 when a
// file could not be read whole (named on standard error, the others go on)
// or the values could not be written.
int run_grib2_command(const run_settings &settings);

} // namespace zerik_tool

#endif
