// What both fuzz harnesses share: the narration goes to a null sink, and an
// invariant that does not hold stops the run at once.
#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#    define ZERIK_NULL_DEVICE "NUL"
#else
#    define ZERIK_NULL_DEVICE "/dev/null"
#endif

namespace zerik_fuzz
{

// A fully buffered null sink keeps the per-block narration from dominating
// the run; error lines still reach standard error.
inline void silence_standard_output()
{
    static bool done = false;
    if (!done) {
        if (!std::freopen(ZERIK_NULL_DEVICE, "w", stdout))
            std::abort();
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        done = true;
    }
}

inline void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace zerik_fuzz
