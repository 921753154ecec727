/*
 * Shows the state of a batch on one line of standard error, redrawing it in place after a carriage
 * return. A progress_line from start_progress carries the totals and the clock through the later
 * calls. The width recorded by each draw lets the next one blank out leftovers and lets
 * clear_progress erase just what is there. Call clear_progress before writing other text to the
 * same terminal.
 */
#include "progress.h"

#include <cstdio>
#include <cstring>

namespace zerik_tool
{
namespace
{

constexpr size_t BAR_WIDTH = 24;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

void put_time(char *into, size_t room, double seconds)
{
    // Rounds to the nearest second: 59.6 becomes 60 and prints as 1:00, and 3725 prints as
    // 1:02:05.
    const auto whole = static_cast<unsigned long>(seconds + 0.5);
    if (whole >= 3600)
        std::snprintf(into, room, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(into, room, "%lu:%02lu", whole / 60, whole % 60);
}

} // namespace

progress_line start_progress(bool enabled, size_t total)
{
    progress_line line;
    line.enabled = enabled;
    line.total = total;
    line.start = std::chrono::steady_clock::now();
    return line;
}

void update_progress(progress_line &line, size_t done, uint64_t bytes)
{
    if (!line.enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw and the one where done reaches the total skip the time limit, so the finished
    // state is shown.
    if (line.drawn_width != 0 && now - line.drawn_at < REDRAW_INTERVAL && done < line.total)
        return;
    line.drawn_at = now;
    const double elapsed = std::chrono::duration<double>(now - line.start).count();

    char bar[BAR_WIDTH + 1];
    // Rounds down: 5 of 7 files fill 5 * 24 / 7 = 17 cells. `done` must not pass a nonzero total,
    // or the unsigned subtraction below wraps.
    const size_t filled = line.total ? done * BAR_WIDTH / line.total : BAR_WIDTH;
    std::memset(bar, '#', filled);
    std::memset(bar + filled, '.', BAR_WIDTH - filled);
    bar[BAR_WIDTH] = '\0';
    char left[32] = "--:--";
    // Assumes the remaining files take the average time so far: 3 of 12 done in 6 s leaves 6 * 9 /
    // 3 = 18 s. With none done there is no average, and the dashes stay.
    if (done > 0)
        put_time(left, sizeof left,
                 elapsed * static_cast<double>(line.total - done) / static_cast<double>(done));
    const double rate = elapsed > 0 ? static_cast<double>(bytes) / 1e6 / elapsed : 0.0;
    char text[160];
    int width = std::snprintf(text, sizeof text, "zerik: [%s] %zu/%zu files, %.1f MB/s, %s left",
                              bar, done, line.total, rate, left);
    if (width < 0)
        return;
    // Blanks over whatever a longer line before left behind.
    const auto length = static_cast<size_t>(width);
    const size_t pad = line.drawn_width > length ? line.drawn_width - length : 0;
    std::fprintf(stderr, "\r%s%*s", text, static_cast<int>(pad), "");
    std::fflush(stderr);
    // The padding isn't counted, because blanks need no erasing later.
    line.drawn_width = length;
}

void clear_progress(progress_line &line)
{
    if (line.drawn_width == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(line.drawn_width), "");
    std::fflush(stderr);
    line.drawn_width = 0;
}

} // namespace zerik_tool
