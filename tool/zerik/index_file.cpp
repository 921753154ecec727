/*
 * Builds, writes, reads back and checks the table of bit offsets at which a stream's intervals
 * begin. make_index fills a stream_index from the library's walk, and put_index_file or index_json
 * turns it into bytes or text. read_index_file does the reverse for the binary form, testing size,
 * version and checksum before it trusts a field, and ends with index_problem, the same consistency
 * check that the index command applies to a fresh index. index_mismatch then ties an index to one
 * stream and its parameters. The parameters are kept with their defaults filled in, so comparisons
 * need no special case for a stored 0.
 */
#include "index_file.h"

#include "file_io.h"

#include <cstdlib>
#include <cstring>

namespace zerik_tool
{
namespace
{

// The line-ending bytes make a copy whose line endings were translated fail the comparison at
// once.
constexpr uint8_t MAGIC[8] = {0x89, 'Z', 'I', 'X', '\r', '\n', 0x1A, '\n'};
// 8 bytes of magic, six 4-byte fields and three 8-byte fields: 8 + 24 + 24 = 56. The offsets begin
// here, so a new header field moves them and needs a new INDEX_VERSION.
constexpr size_t HEADER_BYTES = 56;
constexpr size_t CHECK_BYTES = 4;
// No stream of this tool's reach has more intervals: 2^40 bytes of offsets.
constexpr uint64_t MAX_INTERVALS = uint64_t{1} << 37;

// zlib's CRC-32 (reflected 0xEDB88320), so that a reader anywhere can check a
// file with the crc32 its language has at hand.
uint32_t crc32_of(const uint8_t *bytes, size_t size)
{
    // Built once, on the first call. Each entry is what eight single-bit steps make of one byte
    // value, so the loop below can take a byte at a time.
    static const auto table = [] {
        struct {
            uint32_t entries[256];
        } made{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = value & 1 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            made.entries[i] = value;
        }
        return made;
    }();
    // Starting from all ones and inverting at the end are both part of zlib's definition. No bytes
    // give 0, and the ASCII digits "123456789" give 0xCBF43926.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Shifts make the result independent of the machine's byte order: 0x1234 in 4 bytes is 34 12 00
// 00. Bits above the given width are dropped.
void put_le(uint8_t *at, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Goes from the last byte to the first, so the byte at the lowest address ends lowest. At most 8
// bytes fit the result.
uint64_t get_le(const uint8_t *at, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

// A segment size of 0 stands for the whole reference interval: with ref_interval 128 it becomes
// 128. make_index and index_mismatch both resolve it here, so a caller's 0 equals an explicit 128.
uint32_t segment_of(const zerik_params &params)
{
    return params.segment_size ? params.segment_size : params.ref_interval;
}

uint32_t resolution_of(const zerik_params &params)
{
    return params.resolution ? params.resolution : 16;
}

// Shows only the flags that index_mismatch compares, so that the message does not point at a
// difference that does not matter.
std::string params_text(const zerik_params &params)
{
    return "block size " + std::to_string(params.block_size) + ", reference interval " +
           std::to_string(params.ref_interval) + ", segment " + std::to_string(segment_of(params)) +
           ", " + std::to_string(resolution_of(params)) + " bits, flags " +
           std::to_string(params.flags & INDEX_WALK_FLAGS);
}

// Drops the old offsets and sets the count to 0 first, so a failure leaves an empty index that can
// still be destroyed.
bool allocate_offsets(stream_index &index, uint64_t count)
{
    std::free(index.offsets);
    index.offsets = nullptr;
    index.count = 0;
    // Keeps count * 8 at 2^40 or less, so the product below cannot wrap in 64 bits.
    if (count > MAX_INTERVALS)
        return false;
    // malloc(0) may return null, which would look like a lack of memory; an empty index asks for 1
    // byte instead.
    index.offsets = static_cast<uint64_t *>(std::malloc(count ? count * sizeof(uint64_t) : 1));
    index.count = index.offsets ? count : 0;
    return index.offsets != nullptr;
}

} // namespace

stream_index::~stream_index()
{
    std::free(offsets);
}

// Walks the stream twice with the same parameters: first with no buffer, to learn the count, then
// into an array of that size. On any status but ZERIK_OK the parameters and sizes have not been
// stored, so the index must not be used.
int make_index(const uint8_t *data, size_t size, const zerik_params &params, stream_index &index,
               zerik_report &report)
{
    size_t count = 0;
    int status = zerik_index(data, size, &params, nullptr, 0, &count, &report);
    if (status != ZERIK_OK)
        return status;
    if (!allocate_offsets(index, count))
        return ZERIK_E_NO_MEMORY;
    status = zerik_index(data, size, &params, index.offsets, count, &count, &report);
    if (status != ZERIK_OK)
        return status;
    // Stores what the walk used in place of zeros. compression_mode is cleared because neither
    // written form carries it, and read_index_file leaves it 0 as well.
    index.params = params;
    index.params.segment_size = segment_of(params);
    index.params.resolution = resolution_of(params);
    index.params.compression_mode = 0;
    index.stream_bytes = size;
    index.samples = report.samples;
    return ZERIK_OK;
}

// Three intervals take 56 + 24 + 4 = 84 bytes. put_index_file fills exactly this many, so a caller
// must allocate by this function.
size_t index_file_bytes(const stream_index &index)
{
    return HEADER_BYTES + 8 * static_cast<size_t>(index.count) + CHECK_BYTES;
}

void put_index_file(const stream_index &index, uint8_t *bytes)
{
    std::memcpy(bytes, MAGIC, sizeof MAGIC);
    put_le(bytes + 8, INDEX_VERSION, 4);
    put_le(bytes + 12, index.params.block_size, 4);
    put_le(bytes + 16, index.params.ref_interval, 4);
    put_le(bytes + 20, index.params.segment_size, 4);
    put_le(bytes + 24, index.params.resolution, 4);
    put_le(bytes + 28, index.params.flags, 4);
    put_le(bytes + 32, index.stream_bytes, 8);
    put_le(bytes + 40, index.samples, 8);
    put_le(bytes + 48, index.count, 8);
    for (uint64_t i = 0; i < index.count; ++i)
        put_le(bytes + HEADER_BYTES + 8 * i, index.offsets[i], 8);
    // The checksum comes last because it covers the header and all the offsets, but not its own 4
    // bytes.
    const size_t checked = index_file_bytes(index) - CHECK_BYTES;
    put_le(bytes + checked, crc32_of(bytes, checked), 4);
}

// Put together by hand without escaping, since each value is a number. No intervals give an empty
// array.
std::string index_json(const stream_index &index)
{
    const zerik_params &params = index.params;
    std::string text = "{\"format\":\"zerik-index\",\"version\":" + std::to_string(INDEX_VERSION);
    text += ",\"block_size\":" + std::to_string(params.block_size);
    text += ",\"ref_interval\":" + std::to_string(params.ref_interval);
    text += ",\"segment_size\":" + std::to_string(params.segment_size);
    text += ",\"resolution\":" + std::to_string(params.resolution);
    text += ",\"flags\":" + std::to_string(params.flags);
    text += ",\"bytes\":" + std::to_string(index.stream_bytes);
    text += ",\"samples\":" + std::to_string(index.samples);
    text += ",\"intervals\":" + std::to_string(index.count);
    text += ",\"offsets\":[";
    for (uint64_t i = 0; i < index.count; ++i) {
        if (i)
            text += ',';
        text += std::to_string(index.offsets[i]);
    }
    return text + "]}\n";
}

std::string read_index_file(const std::string &path, stream_index &index)
{
    // The second argument is the size of the largest file this form allows.
    input_file file = read_input_file(path.c_str(), HEADER_BYTES + 8 * MAX_INTERVALS + CHECK_BYTES);
    struct releasing {
        input_file &held;
        ~releasing() { release_input_file(held); }
    } release{file};
    if (file.status != input_status::read)
        return file.status == input_status::no_memory ? "no memory to read it" : "cannot be read";
    const uint8_t *bytes = file.bytes;
    const uint64_t size = file.size;
    // The size is tested first: 60 bytes is the smallest possible file, and having them keeps the
    // header reads below inside the buffer.
    if (size < HEADER_BYTES + CHECK_BYTES || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0)
        return "not a zerik index";
    if (get_le(bytes + 8, 4) != INDEX_VERSION)
        return "an index of version " + std::to_string(get_le(bytes + 8, 4)) + ", not " +
               std::to_string(INDEX_VERSION);
    const uint64_t count = get_le(bytes + 48, 8);
    // The cap is tested before the multiplication. A count of 2^61 would make 8 * count wrap to 0,
    // and a 60-byte file would seem to have the right size.
    if (count > MAX_INTERVALS || size != HEADER_BYTES + 8 * count + CHECK_BYTES)
        return "damaged: " + std::to_string(size) + " bytes, which is not what its " +
               std::to_string(count) + " intervals take";
    const auto checked = static_cast<size_t>(size - CHECK_BYTES);
    if (get_le(bytes + checked, 4) != crc32_of(bytes, checked))
        return "damaged: its checksum does not match";
    if (!allocate_offsets(index, count))
        return "no memory for its offsets";
    // Starting from an empty record leaves at zero what the file does not hold.
    index.params = zerik_params{};
    index.params.block_size = static_cast<uint32_t>(get_le(bytes + 12, 4));
    index.params.ref_interval = static_cast<uint32_t>(get_le(bytes + 16, 4));
    index.params.segment_size = static_cast<uint32_t>(get_le(bytes + 20, 4));
    index.params.resolution = static_cast<uint32_t>(get_le(bytes + 24, 4));
    index.params.flags = static_cast<uint32_t>(get_le(bytes + 28, 4));
    index.stream_bytes = get_le(bytes + 32, 8);
    index.samples = get_le(bytes + 40, 8);
    for (uint64_t i = 0; i < count; ++i)
        index.offsets[i] = get_le(bytes + HEADER_BYTES + 8 * i, 8);
    // A matching checksum only shows that the bytes are as they were written, not that the offsets
    // make sense. On failure the index is already filled, so callers must go by the returned text.
    const std::string problem = index_problem(index);
    return problem.empty() ? "" : "damaged: " + problem;
}

std::string index_problem(const stream_index &index)
{
    // Samples in one full interval. Both factors are widened first, so the product cannot
    // overflow.
    const uint64_t interval =
        uint64_t{index.params.block_size} * uint64_t{index.params.ref_interval};
    if (index.count == 0)
        return "no intervals";
    if (index.offsets[0] != 0)
        return "its first interval does not begin at bit 0";
    for (uint64_t i = 1; i < index.count; ++i)
        if (index.offsets[i] < index.offsets[i - 1])
            return "interval " + std::to_string(i) + " begins before the one before it";
    // The division guards the multiplication by 8 from wrapping. Since the offsets never decrease,
    // testing the last one covers them all; it may equal the stream's end.
    if (index.stream_bytes > UINT64_MAX / 8 ||
        index.offsets[index.count - 1] > index.stream_bytes * 8)
        return "its last interval begins past the stream's end";
    // Each interval but the last must be full, and the last may hold anything from nothing to a
    // full one. With J = 16 and r = 128 an interval is 2048 samples, so 3 intervals accept 4096 to
    // 6144. An interval of 0 is refused below without being divided by.
    const uint64_t whole = interval ? index.samples / interval : 0;
    if (interval == 0 || whole + 1 < index.count || whole > index.count ||
        (whole == index.count && index.samples % interval != 0))
        return std::to_string(index.count) + " intervals cannot hold " +
               std::to_string(index.samples) + " samples";
    return "";
}

// The index side is compared as stored and the caller's side with its defaults filled in. Flags
// outside INDEX_WALK_FLAGS may differ, so one index serves decodes that only lay out the samples
// differently.
std::string index_mismatch(const stream_index &index, uint64_t stream_bytes,
                           const zerik_params &params)
{
    if (index.stream_bytes != stream_bytes)
        return "made for a stream of " + std::to_string(index.stream_bytes) + " bytes, not " +
               std::to_string(stream_bytes);
    const zerik_params &made = index.params;
    if (made.block_size != params.block_size || made.ref_interval != params.ref_interval ||
        made.segment_size != segment_of(params) || made.resolution != resolution_of(params) ||
        (made.flags & INDEX_WALK_FLAGS) != (params.flags & INDEX_WALK_FLAGS))
        return "made for " + params_text(made) + ", not " + params_text(params);
    return "";
}

} // namespace zerik_tool
