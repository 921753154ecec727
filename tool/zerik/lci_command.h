// zerik lci: what an LCI selects, or the LCI of a configuration.
#ifndef ZERIK_TOOL_LCI_COMMAND_H
#define ZERIK_TOOL_LCI_COMMAND_H

#include "settings.h"

namespace zerik_tool
{

// Prints the answer on standard output; returns the exit status: 0, or 1
// (with the reason on standard error) when the LCI is refused or no LCI
// selects the configuration.
int run_lci_command(const run_settings &settings);

} // namespace zerik_tool

#endif
