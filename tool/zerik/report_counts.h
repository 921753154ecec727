// Reports of the walks over consecutive parts of one stream, summed: the
// counts add up, and the samples before a part were all complete.
#ifndef ZERIK_TOOL_REPORT_COUNTS_H
#define ZERIK_TOOL_REPORT_COUNTS_H

#include "zerik_core.h"

#include <cstddef>

namespace zerik_tool
{

inline void add_counts(zerik_report &total, const zerik_report &part)
{
    total.samples += part.samples;
    total.complete_samples += part.samples;
    total.blocks += part.blocks;
    total.references += part.references;
    for (size_t option = 0; option < ZERIK_OPTION_COUNT; ++option)
        total.option_blocks[option] += part.option_blocks[option];
}

} // namespace zerik_tool

#endif
