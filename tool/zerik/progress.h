// The progress line of a batch on standard error: files done, the input
// read per second, the time left. Drawn only where standard error is a
// terminal; at most ten times a second.
#ifndef ZERIK_TOOL_PROGRESS_H
#define ZERIK_TOOL_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zerik_tool
{

struct progress_line {
    bool enabled = false;
    size_t total = 0;
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point drawn_at{};
    size_t drawn_width = 0; // 0: nothing on the terminal's line
};

progress_line start_progress(bool enabled, size_t total);

// Draws the line for `done` files and `bytes` of input, unless it was drawn
// less than a tenth of a second ago.
void update_progress(progress_line &line, size_t done, uint64_t bytes);

// Blanks the line, so that a message or the shell's prompt can take it.
void clear_progress(progress_line &line);

} // namespace zerik_tool

#endif
