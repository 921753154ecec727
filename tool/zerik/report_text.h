// A file's result as text: the JSON object of --json, the diagnosis of
// zerik info, the line of -v, the messages of standard error.
#ifndef ZERIK_TOOL_REPORT_TEXT_H
#define ZERIK_TOOL_REPORT_TEXT_H

#include "file_job.h"
#include "naming.h"
#include "settings.h"

#include <string>

namespace zerik_tool
{

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 become U+FFFD, so that every line stays valid JSON.
std::string json_string(const std::string &text);

// One line: a JSON object ending in a line feed.
std::string json_line(const run_settings &settings, const file_task &task,
                      const job_result &result);

// zerik info's lines for a file that was decoded.
std::string info_text(const run_settings &settings, const file_task &task,
                      const job_result &result);

// Standard error's lines for a file: its error or warning, and with -v a
// line saying what was done.
std::string message_lines(const run_settings &settings, const file_task &task,
                          const job_result &result);

} // namespace zerik_tool

#endif
