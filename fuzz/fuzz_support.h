// What the fuzz harnesses share: the narration goes to a null sink or is
// captured, an invariant that does not hold stops the run at once, and the
// rule by which a cut packet keeps the samples of its whole, and the
// parameters that an input's first bytes choose.
#pragma once

#include "zerik_core.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#    include <fcntl.h>
#    include <io.h>
#    define ZERIK_NULL_DEVICE "NUL"
#else
#    include <unistd.h>
#    define ZERIK_NULL_DEVICE "/dev/null"
#endif
#if defined(__linux__)
#    include <sys/syscall.h>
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

// An array of 16-bit values, zero-filled or filled with canary bytes, that
// the C library fills and compares: the loops of a vector of them would be
// traced compare by compare by the fuzzer's instrumentation, and take most
// of the run.
class word_array
{
  public:
    static constexpr uint8_t CANARY = 0xA5;

    explicit word_array(size_t count, bool canaries = false)
        : values_(new uint16_t[count]), count_(count)
    {
        std::memset(values_.get(), canaries ? CANARY : 0, 2 * count);
    }
    uint16_t *data() const { return values_.get(); }
    size_t size() const { return count_; }

    // Whether the first `count` values are those of `other`.
    bool same_start(const word_array &other, size_t count) const
    {
        return count <= count_ && count <= other.count_ &&
               std::memcmp(values_.get(), other.values_.get(), 2 * count) == 0;
    }
    bool operator==(const word_array &other) const
    {
        return count_ == other.count_ && same_start(other, count_);
    }
    // Whether every value from `from` on still holds the canary bytes.
    bool untouched_from(size_t from) const
    {
        static const std::vector<uint8_t> canaries(1 << 16, CANARY);
        const auto *bytes = reinterpret_cast<const uint8_t *>(values_.get());
        for (size_t at = 2 * from; at < 2 * count_; at += canaries.size())
            if (std::memcmp(bytes + at, canaries.data(),
                            std::min(canaries.size(), 2 * count_ - at)) != 0)
                return false;
        return true;
    }

  private:
    std::unique_ptr<uint16_t[]> values_;
    size_t count_;
};

// What `body` writes to standard output, taken at the descriptor so that no
// way of writing escapes it.
template <class Body> std::string captured_stdout(Body &&body)
{
#if defined(_WIN32)
    const auto dup_ = _dup;
    const auto dup2_ = _dup2;
    const auto seek_ = [](int fd, long offset) { return static_cast<long>(_lseek(fd, offset, 0)); };
    const auto read_ = [](int fd, char *into, size_t length) {
        return static_cast<long>(_read(fd, into, static_cast<unsigned>(length)));
    };
    const auto empty_ = [](int fd) { return _chsize(fd, 0); };
#else
    const auto dup_ = dup;
    const auto dup2_ = dup2;
    const auto seek_ = [](int fd, long offset) { return static_cast<long>(lseek(fd, offset, 0)); };
    const auto read_ = [](int fd, char *into, size_t length) {
        return static_cast<long>(read(fd, into, length));
    };
    const auto empty_ = [](int fd) { return ftruncate(fd, 0); };
#endif
    silence_standard_output();
    static const int sink = [] {
#if defined(__linux__)
        // In memory: a file on disk would make each run wait for it.
        const int in_memory = static_cast<int>(syscall(SYS_memfd_create, "stdout", 0u));
        if (in_memory >= 0)
            return in_memory;
#endif
        std::FILE *const file = std::tmpfile();
        require(file != nullptr, "a temporary file for standard output");
        return fileno(file);
    }();
    static const int null_sink = dup_(1);

    std::fflush(stdout);
    dup2_(sink, 1); // shares the sink's offset: it ends where the text ends
#if defined(_WIN32)
    _setmode(1, _O_BINARY);
#endif
    body();
    std::fflush(stdout);
    dup2_(null_sink, 1);

    std::string text;
    char chunk[1 << 14];
    seek_(sink, 0);
    for (long got; (got = read_(sink, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    seek_(sink, 0);
    require(empty_(sink) == 0, "the temporary file emptied");
    return text;
}

// Where each block line of a narration says its block began, the samples
// decoded before it, and whether it took a reference sample.
struct block_start {
    uint64_t byte_mark;
    uint64_t samples_before;
    bool with_reference;
};

inline std::vector<block_start> block_starts(const std::string &narration)
{
    std::vector<block_start> starts;
    for (size_t at = narration.find("[byte:"); at != std::string::npos;) {
        const size_t rel = narration.find("[REL:", at);
        require(rel != std::string::npos, "a block line has its REL");
        const size_t next = narration.find("[byte:", at + 1);
        const size_t reference = narration.find("with ref sample", at);
        starts.push_back({std::strtoull(narration.c_str() + at + 6, nullptr, 10),
                          std::strtoull(narration.c_str() + rel + 5, nullptr, 10),
                          reference < next});
        at = next;
    }
    return starts;
}

// The samples whose interval starts with the reference sample read there.
// A zero run that passes over the start of an interval takes no reference
// there; the inversion then gives that interval the next reference read,
// from further on in the stream, and the samples from there on depend on
// what follows.
inline uint64_t samples_in_step(const std::vector<block_start> &starts, uint64_t period)
{
    uint64_t next = 0; // where the next reference is due
    for (const auto &start : starts) {
        if (!start.with_reference)
            continue;
        if (start.samples_before != next)
            break;
        next += period;
    }
    return next;
}

// The samples that the packet cut to `length` bytes must share with the
// whole one. A block's byte mark is one past the last byte its predecessor
// read: every block before a mark at or below the cut lies in the cut
// packet and decodes as in the whole one.
inline uint64_t samples_kept_by_cut(const std::vector<block_start> &starts, size_t length)
{
    uint64_t kept = 0;
    for (const auto &start : starts)
        if (start.byte_mark <= length && start.samples_before > kept)
            kept = start.samples_before;
    return kept;
}

// A place to cut a packet that moves with its contents.
inline size_t cut_point(const uint8_t *data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return size == 0 ? 0 : hash % (size + 1);
}

// Parameters of every kind, in and out of range, from an input's first five
// bytes: block size, interval, segment, resolution, flags.
inline zerik_params params_from(const uint8_t *header)
{
    zerik_params params{};
    params.block_size = header[0] % 67u;
    params.ref_interval = header[1];
    params.segment_size = header[2];
    params.resolution = header[3] % 35u;
    params.flags = header[4];
    return params;
}

} // namespace zerik_fuzz
