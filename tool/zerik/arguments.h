// The command line of zerik, read into run_settings.
#ifndef ZERIK_TOOL_ARGUMENTS_H
#define ZERIK_TOOL_ARGUMENTS_H

#include "settings.h"

#include <string>

namespace zerik_tool
{

// Reads argv (UTF-8) into settings. Returns true, or false with a one-line
// reason in error: a usage error, for which nothing has been done.
[[nodiscard]] bool parse_arguments(int argc, const char *const *argv, run_settings &settings,
                                   std::string &error);

// Reads an LCI as the tool takes it: decimal, or hexadecimal after "0x",
// nothing else around it, 0 to 255. Returns true, or false with the reason.
[[nodiscard]] bool parse_lci_text(const char *text, uint32_t &lci, std::string &error);

} // namespace zerik_tool

#endif
