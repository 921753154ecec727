// Packets at and beyond the largest size uncompress_data accepts, 2^31 - 1
// bytes, each followed by an inaccessible page: the walk's counters pass
// 2^31 and 2^32 without wrapping, no read leaves the packet, and every line
// keeps its exact text.
//
// Each packet is a few bytes at its start and end with zeros between, which
// the first block reads as one long codeword and keeps to 16 bits (or meets
// the end inside). So a twin with 65536 times m fewer zero bits decodes to
// the same samples and prints the same lines, save the packet's size and the
// byte marks behind the zeros: the twin is small enough for what the other
// tests show, and the large packet must match it.
#include "support/console_capture.h"
#include "support/guarded_buffer.h"
#include "zerik.h"
#include "zerik_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zerik_test;

namespace
{

constexpr uint64_t TWIN_STEP = 65536 / 8; // bytes of zeros that leave a long codeword's 16 bits

// A packet of `size` bytes: `head` first, `tail` last, zeros between.
struct sparse_packet {
    guarded_buffer bytes;
    sparse_packet(uint64_t size, const std::vector<uint8_t> &head, const std::vector<uint8_t> &tail)
        : bytes(static_cast<size_t>(size))
    {
        if (!bytes.data())
            return;
        if (!head.empty())
            std::memcpy(bytes.data(), head.data(), head.size());
        if (!tail.empty())
            std::memcpy(bytes.data() + size - tail.size(), tail.data(), tail.size());
    }
};

struct narrating_run {
    int32_t status = -2;
    int32_t out_bytes = -7;
    std::vector<uint8_t> out = std::vector<uint8_t>(MAX_DISTRIBUTION_SIZE, 0xEE);
    transcript console;
};

narrating_run uncompress(const uint8_t *data, uint32_t size, uint32_t lci)
{
    narrating_run run;
    run.console = capture_console(
        [&] { run.status = uncompress_data(data, size, lci, run.out.data(), &run.out_bytes); });
    return run;
}

// The twin's console text as the large packet's: the number after each
// "Input File Size: " and "|sz:" becomes the large size, and every byte mark
// but the first block's moves by the difference.
std::string as_large(const std::string &text, uint64_t twin_size, uint64_t size)
{
    std::string moved;
    size_t at = 0;
    while (at < text.size()) {
        size_t next = std::string::npos;
        const char *found = nullptr;
        for (const char *marker : {"Input File Size: ", "|sz:", "[byte:"}) {
            const size_t where = text.find(marker, at);
            if (where < next) {
                next = where;
                found = marker;
            }
        }
        if (!found) {
            moved += text.substr(at);
            break;
        }
        const size_t digits = next + std::strlen(found);
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const uint64_t value = std::stoull(text.substr(digits, end - digits));
        uint64_t replaced = value;
        if (std::strcmp(found, "[byte:") == 0) {
            if (value > 0)
                replaced = value + (size - twin_size);
        } else {
            EXPECT_EQ(value, twin_size) << "in " << text.substr(next, 40);
            replaced = size;
        }
        moved += text.substr(at, digits - at) + std::to_string(replaced);
        at = end;
    }
    return moved;
}

uint64_t twin_size_of(uint64_t size)
{
    return size % TWIN_STEP + TWIN_STEP;
}

class SizeLimit : public testing::Test
{
  protected:
    void SetUp() override
    {
#if defined(ZERIK_TEST_UNDER_WRAPPER)
        GTEST_SKIP() << "reads gigabytes: too slow under a wrapper";
#endif
    }

    // uncompress_data on the large packet and on its twin: the same status,
    // samples and error lines, and the same standard output but for the
    // size and the byte marks.
    static narrating_run expect_as_its_twin(uint64_t size, const std::vector<uint8_t> &head,
                                            const std::vector<uint8_t> &tail, uint32_t lci)
    {
        sparse_packet large(size, head, tail);
        if (!large.bytes.data())
            ADD_FAILURE() << "no mapping of " << size << " bytes";
        const uint64_t twin_size = twin_size_of(size);
        sparse_packet twin(twin_size, head, tail);
        const auto expected = uncompress(twin.bytes.data(), static_cast<uint32_t>(twin_size), lci);
        if (!large.bytes.data())
            return expected;
        const auto got = uncompress(large.bytes.data(), static_cast<uint32_t>(size), lci);
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.out_bytes, expected.out_bytes);
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.console.err, expected.console.err);
        EXPECT_EQ(got.console.out, as_large(expected.console.out, twin_size, size));
        return got;
    }
};

TEST_F(SizeLimit, ZerosOfTheLargestSize)
{
    // The first block, a zero block, takes its reference and meets the end
    // inside its run's codeword: no samples, and the walk ends there.
    const auto run = expect_as_its_twin(INT32_MAX, {}, {}, 17);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out_bytes, 0);
    EXPECT_EQ(run.console.err, "");
    const std::string end =
        "Input File Size: 2147483647\n\n\n"
        "[byte:0|sz:2147483647][REL:0|SNU:32768] BLOCK-ID(): 1  OPTION-ID(): 0\n"
        "\n\tPacket Decompressed: decoded 0 samples\n";
    ASSERT_GE(run.console.out.size(), end.size());
    EXPECT_EQ(run.console.out.substr(run.console.out.size() - end.size()), end);
}

TEST_F(SizeLimit, SecondExtensionRunningPastTheEndJustBelowTheLimit)
{
    // A second extension (identifier 0, extension bit 1) whose 32 codewords
    // all meet the end: 32 failed fetches past the end of the data.
    const auto run = expect_as_its_twin(INT32_MAX - 1, {0x08}, {}, 24);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out_bytes, 128);
}

TEST_F(SizeLimit, TheCrashReproducerDecodes)
{
    // 2147483637 bytes, 0x08 first and FF FF FF FF F0 last, LCI 24: a
    // second extension whose first codeword spans the packet, then a
    // no-compression block whose 64 reads all fail; it used to crash after
    // its eleventh failed fetch.
    const auto run = expect_as_its_twin(2147483637, {0x08}, {0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, 24);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out_bytes, 256);
    EXPECT_NE(run.console.out.find("[byte:2147483636|sz:2147483637][REL:64|SNU:32768] BLOCK-ID(): "
                                   "2  OPTION-ID(): 15\n"),
              std::string::npos);
}

void collect(void *context, const char *text, size_t length)
{
    static_cast<std::string *>(context)->append(text, length);
}

TEST_F(SizeLimit, BeyondTheNarratingDoorOnlyTheQuietDoorDecodes)
{
    const uint64_t size = (uint64_t{1} << 32) + 5;
    const std::vector<uint8_t> head{0x08}, tail{0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    sparse_packet large(size, head, tail);
    if (!large.bytes.data())
        GTEST_SKIP() << "no mapping of " << size << " bytes here";

    // One byte over the limit, and the largest size a uint32_t holds, are
    // refused before anything is read.
    for (uint32_t refused : {uint32_t{INT32_MAX} + 1, UINT32_MAX}) {
        const auto run = uncompress(large.bytes.data(), refused, 24);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.out_bytes, -7);
        EXPECT_EQ(run.out[0], 0xEE);
        EXPECT_EQ(run.console.err, "\nError: packet of " + std::to_string(refused) +
                                       " bytes is too large: at most 2147483647 bytes can be "
                                       "decoded\n");
        EXPECT_EQ(run.console.out.find("Input File Size: " + std::to_string(refused) + "\n\n\n"),
                  std::string::npos);
    }

    // The quiet door takes any size: what it narrates is what the narrating
    // door prints for the twin, moved to the large size.
    const uint64_t twin_size = twin_size_of(size);
    sparse_packet twin(twin_size, head, tail);
    const auto expected = uncompress(twin.bytes.data(), static_cast<uint32_t>(twin_size), 24);
    ASSERT_EQ(expected.status, 0);

    zerik_params params{};
    ASSERT_EQ(zerik_params_from_lci(24, &params), ZERIK_OK);
    std::vector<uint16_t> samples(SAMPLE_CAPACITY);
    zerik_report report{};
    std::string narrated;
    const auto console = capture_console([&] {
        EXPECT_EQ(zerik_narrate_lci(24, static_cast<size_t>(size), collect, &narrated), ZERIK_OK);
        EXPECT_EQ(zerik_decode_narrated(large.bytes.data(), static_cast<size_t>(size), &params,
                                        samples.data(), samples.size(), &report, collect,
                                        &narrated),
                  ZERIK_OK);
    });
    EXPECT_EQ(console.out + console.err, "");
    EXPECT_EQ(narrated, as_large(expected.console.out, twin_size, size));
    ASSERT_EQ(report.samples * 2, static_cast<size_t>(expected.out_bytes));
    EXPECT_EQ(std::memcmp(samples.data(), expected.out.data(), report.samples * 2), 0);
    EXPECT_EQ(report.blocks, 2u);
    EXPECT_EQ(report.end, ZERIK_END_TRUNCATED);
    // The first block ends where its codewords have used the tail's 32 ones.
    EXPECT_EQ(report.bits_used, 8 * (size - 5) + 32);
    EXPECT_EQ(report.bits_used + report.bits_left, 8 * size);
}

} // namespace
