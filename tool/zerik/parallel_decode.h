// The interval road of zerik decode, info and test: a stream decoded from
// the index of its reference sample intervals (--index, or one made in the
// run), in pieces of whole intervals, so that any part of it can be had
// (--range) and its pieces decoded on several threads (-T) while the samples
// go out in order.
//
// The pieces are 256 KiB to 1 MiB of samples each; at most two a thread are
// held at a time, decoded or being decoded, and written in order as they
// come, so memory does not follow the stream's size. The stream's last
// piece (the interval where its end, or the end of the range, lies) is
// decoded first, on its own: it says how the stream ends, what the outputs'
// headers need, and a stream that fails --strict fails before anything is
// written. Threads start only when one input is decoded (several inputs are
// decoded side by side instead) and it has two pieces or more before its
// last: a packet of 32768 samples never starts one. The output, the report
// and the diagnosis are the serial road's, byte for byte.
#ifndef ZERIK_TOOL_PARALLEL_DECODE_H
#define ZERIK_TOOL_PARALLEL_DECODE_H

#include "file_job.h"
#include "naming.h"
#include "settings.h"

namespace zerik_tool
{

// Whether the file's job takes the interval road: --range or --index.
[[nodiscard]] bool takes_interval_road(const run_settings &settings, const file_task &task);

// The file's job on that road: run_file_job's result, or one marked
// fall_back when the stream's walk does not follow its index (the serial
// road then decodes it, having written nothing).
job_result run_interval_job(const run_settings &settings, const file_task &task);

} // namespace zerik_tool

#endif
