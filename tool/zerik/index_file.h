// The index of a stream's reference sample intervals as a file, to keep
// beside the stream (an HDF5 dataset's chunk, a zarr chunk, a libaec file)
// and to decode any part of it from: the coding parameters it was made
// for, the stream's size and sample count, and where each interval begins,
// in bits from the start of the stream (zerik_index's offsets, the same
// numbers as libaec's aec_decode_get_offsets).
//
// The binary form, every number little-endian:
//
//   offset   size  field
//   0        8     magic: 89 5A 49 58 0D 0A 1A 0A ("\x89ZIX\r\n\x1a\n")
//   8        4     version: 1
//   12       4     block size J
//   16       4     reference interval r, in blocks
//   20       4     segment size, in blocks (as the walk used it: never 0)
//   24       4     bits per sample n
//   28       4     flags: zerik_params.flags, libaec's bits
//   32       8     the stream's size in bytes
//   40       8     the samples it holds (a walk of the whole stream)
//   48       8     C, the number of intervals
//   56       8*C   the bit offsets, offsets[0] = 0, never decreasing
//   56+8*C   4     CRC-32 (zlib's crc32) of every byte before it
//
// The JSON form holds the same fields by name, on one line.
#ifndef ZERIK_TOOL_INDEX_FILE_H
#define ZERIK_TOOL_INDEX_FILE_H

#include "zerik_core.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zerik_tool
{

constexpr uint32_t INDEX_VERSION = 1;

// The flags that change where the intervals begin; the others (signed,
// the byte order and width of the output) only change the samples' layout.
constexpr uint32_t INDEX_WALK_FLAGS = ZERIK_PREPROCESS | ZERIK_RESTRICTED | ZERIK_PAD_RSI;

// An index: its offsets in memory from malloc, freed with the record.
struct stream_index {
    zerik_params params{}; // segment_size and resolution as the walk used them
    uint64_t stream_bytes = 0;
    uint64_t samples = 0;
    uint64_t count = 0;
    uint64_t *offsets = nullptr;
    stream_index() = default;
    ~stream_index();
    stream_index(const stream_index &) = delete;
    stream_index &operator=(const stream_index &) = delete;
};

// Indexes the stream with zerik_index. Returns ZERIK_OK with the index and
// the whole walk's report, or the library's status (ZERIK_E_NO_MEMORY when
// the offsets find no room).
[[nodiscard]] int make_index(const uint8_t *data, size_t size, const zerik_params &params,
                             stream_index &index, zerik_report &report);

// Bytes of the binary form.
[[nodiscard]] size_t index_file_bytes(const stream_index &index);
// The binary form into `bytes`, index_file_bytes long.
void put_index_file(const stream_index &index, uint8_t *bytes);
// The JSON form, ending in a line feed.
std::string index_json(const stream_index &index);

// Reads the binary form at `path`. Returns "" with the index, or why it is
// no index: not one, another version, damaged.
std::string read_index_file(const std::string &path, stream_index &index);

// What is wrong with an index, or "": offsets that do not begin at 0, go
// back or past the stream, or intervals that cannot hold its samples (as
// the walk of a damaged stream can make them, should a zero run go on past
// its interval).
std::string index_problem(const stream_index &index);

// Whether an index belongs to a stream of `stream_bytes` bytes coded with
// `params`: "" when it does, else what differs.
std::string index_mismatch(const stream_index &index, uint64_t stream_bytes,
                           const zerik_params &params);

} // namespace zerik_tool

#endif
