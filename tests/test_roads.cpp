// The walk's roads give one result: the fast road with the processor's
// extensions, the fast road on the baseline instructions, and the careful
// road alone decode every packet to the same residuals, references, report
// and console transcript, wherever the packet ends and wherever the room
// does; and the doors write nothing where no sample ends up.
#include "narration.h"
#include "support/block_encoder.h"
#include "support/console_capture.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace zerik_test;

namespace
{

// Under a test wrapper such as valgrind only every STRIDE-th case runs.
#if defined(ZERIK_TEST_UNDER_WRAPPER)
constexpr size_t STRIDE = 37;
#else
constexpr size_t STRIDE = 1;
#endif

constexpr uint16_t UNTOUCHED = 0xEEEE;

struct road {
    const char *name;
    zerik::walk_roads roads;
};

// The careful road on the baseline instructions is the definition.
const road DEFINITION{"careful, baseline", {false, false}};
const road OTHER_ROADS[] = {
    {"fast, extensions", {true, true}},
    {"fast, baseline", {true, false}},
    {"careful, extensions", {false, true}},
};

// A walk's whole result, down to the entries it left untouched, as one
// number: count, residuals, references and report.
class digest
{
  public:
    template <class T> void add(const T &value)
    {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        for (size_t i = 0; i < sizeof value; ++i)
            hash_ = (hash_ ^ bytes[i]) * 0x100000001B3u;
    }
    template <class T> void add(const std::vector<T> &values)
    {
        for (const auto &value : values)
            add(value);
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325u;
};

struct walk_case {
    size_t length;
    size_t snu;
};

// One walk per case, all on one road, narrated to the console: a digest of
// each result, what the console received (both streams merged in the order
// they arrived), and the first case that wrote past its count.
struct road_run {
    std::vector<uint64_t> digests;
    std::string console;
    std::string wrote_past_count;
};

road_run run_road(const std::vector<uint8_t> &packet, const coding_config &config,
                  const std::vector<walk_case> &cases, zerik::walk_roads roads)
{
    road_run run;
    const auto walk_all = [&] {
        for (const auto &c : cases) {
            // Exactly the packet's bytes: the fast road's reads stay inside.
            const std::vector<uint8_t> bytes(packet.begin(),
                                             packet.begin() + static_cast<ptrdiff_t>(c.length));
            std::vector<uint16_t> residuals(c.snu, UNTOUCHED);
            const size_t room = zerik::reference_room_for(c.snu, c.length, config);
            std::vector<uint16_t> references(room, UNTOUCHED);
            zerik::narration log(zerik::write_to_stdout, nullptr, true);
            zerik_report report{};
            const int64_t count =
                zerik::walk_blocks(bytes.data(), bytes.size(), c.snu, residuals.data(),
                                   references.data(), room, config, &log, report, roads);
            for (size_t p = count < 0 ? 0 : static_cast<size_t>(count); p < c.snu; ++p)
                if (residuals[p] != UNTOUCHED && run.wrote_past_count.empty())
                    run.wrote_past_count = "length " + std::to_string(c.length) + " snu " +
                                           std::to_string(c.snu) + " position " + std::to_string(p);
            digest result;
            result.add(count);
            result.add(residuals);
            result.add(references);
            result.add(report.samples);
            result.add(report.blocks);
            result.add(report.references);
            for (const size_t blocks : report.option_blocks)
                result.add(blocks);
            result.add(report.bits_used);
            result.add(report.bits_left);
            result.add(report.end);
            run.digests.push_back(result.value());
        }
    };
    run.console = capture_console(walk_all, /*merged=*/true).out;
    return run;
}

// Where two transcripts part, with the text around it; empty when they agree.
std::string first_difference(const std::string &got, const std::string &expected)
{
    const auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (parted.first == got.end() && parted.second == expected.end())
        return "";
    const auto at = static_cast<size_t>(parted.first - got.begin());
    const size_t from = at < 200 ? 0 : at - 200;
    return "at byte " + std::to_string(at) + ", got:\n" + got.substr(from, 300) + "\nexpected:\n" +
           expected.substr(from, 300);
}

void expect_one_result(const std::vector<uint8_t> &packet, const coding_config &config,
                       const std::vector<walk_case> &cases)
{
    const road_run definition = run_road(packet, config, cases, DEFINITION.roads);
    EXPECT_EQ(definition.wrote_past_count, "");
    for (const auto &other : OTHER_ROADS) {
        if (other.roads.cpu_extensions && !zerik::cpu_extensions_available())
            continue;
        SCOPED_TRACE(other.name);
        const road_run run = run_road(packet, config, cases, other.roads);
        EXPECT_EQ(run.wrote_past_count, "");
        for (size_t i = 0; i < cases.size(); ++i)
            ASSERT_EQ(run.digests[i], definition.digests[i])
                << "length " << cases[i].length << " snu " << cases[i].snu;
        ASSERT_EQ(first_difference(run.console, definition.console), "");
    }
}

// A packet of every option and every k, with runs of every kind, some
// codewords longer than a window, and a reference sample now and then.
std::vector<uint8_t> mixed_packet(uint32_t J, uint32_t r, uint32_t blocks, uint32_t seed)
{
    std::mt19937 random(seed);
    const auto below = [&random](uint32_t bound) {
        return static_cast<uint32_t>(random() % bound);
    };
    std::vector<coded_block> coded;
    uint32_t block_count = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        coded_block block{};
        block.residuals.resize(J);
        block.reference = static_cast<uint16_t>(below(65536));
        switch (below(8)) {
        case 0:
            block.kind = option_kind::zero_run;
            block.remainder_of_segment = below(4) == 0;
            block.run = block.remainder_of_segment ? r - block_count % r : 1 + below(6);
            break;
        case 1:
            block.kind = option_kind::second_extension;
            for (auto &v : block.residuals)
                v = static_cast<uint16_t>(below(4));
            break;
        case 2:
            block.kind = option_kind::no_compression;
            for (auto &v : block.residuals)
                v = static_cast<uint16_t>(below(65536));
            break;
        default: {
            block.kind = option_kind::split;
            block.k = below(14);
            // Mostly short codewords; now and then one longer than a window.
            const uint32_t longest = below(16) == 0 ? 200 : 5;
            for (auto &v : block.residuals)
                v = static_cast<uint16_t>(
                    std::min(below(longest + 1) << block.k | below(1u << block.k), 0xFFFFu));
            break;
        }
        }
        block_count += block.kind == option_kind::zero_run ? block.run : 1;
        coded.push_back(block);
    }
    decoded_stream unused;
    return encode_blocks(coded, J, r, &unused);
}

std::vector<walk_case> every_length(size_t size, size_t snu)
{
    std::vector<walk_case> cases;
    for (size_t length = 0; length <= size; length += STRIDE)
        cases.push_back({length, snu});
    return cases;
}

TEST(Roads, EveryEndOfThePacketGivesOneResult)
{
    // The packet cut at every byte ends in every part of a block: inside an
    // identifier, a reference, a codeword, a field, and between blocks. Its
    // zero padding, as of a packet of fixed length, reads as a zero-block
    // codeword that runs into the end.
    const uint32_t configs[][2] = {{2, 2}, {8, 32}, {16, 64}, {32, 2}, {64, 128}};
    for (const auto &c : configs) {
        SCOPED_TRACE(testing::Message() << "J " << c[0] << " r " << c[1]);
        const coding_config config{c[0], 16, c[1], c[1], 0};
        auto packet = mixed_packet(c[0], c[1], 24, c[0] + c[1]);
        packet.resize(packet.size() + 24);
        // Room for all the packet holds, and then some.
        expect_one_result(packet, config, every_length(packet.size(), 400 * c[0]));
    }
}

TEST(Roads, EveryRoomGivesOneResult)
{
    // Rooms that end inside blocks of every option, and zero-block runs
    // that pass them.
    const coding_config config{16, 16, 4, 4, 0};
    const auto packet = mixed_packet(16, 4, 60, 5);
    std::vector<walk_case> cases;
    for (size_t snu = 0; snu < 60 * 16 + 40; snu += STRIDE)
        cases.push_back({packet.size(), snu});
    expect_one_result(packet, config, cases);
}

TEST(Roads, OddParametersGiveOneResult)
{
    // Block sizes, resolutions and segments that only Zerik_decoder's callers
    // pass, on random bytes: whatever the stream holds.
    std::mt19937 random(17);
    // Blocks of one to three samples with narrow fields: a block of them
    // fits where a stalled reader's position lies (found by fuzzing).
    const coding_config configs[] = {{7, 16, 3, 3, 0},     {1, 16, 1, 1, 0}, {1, 14, 2, 1, 0},
                                     {2, 9, 3, 3, 0},      {3, 12, 2, 2, 0}, {64, 9, 5, 2, 0},
                                     {33, 12, 128, 64, 0}, {8, 1, 32, 32, 0}};
    for (const auto &config : configs) {
        SCOPED_TRACE(testing::Message() << "J " << config.block_size << " n " << config.resolution);
        std::vector<uint8_t> packet(300);
        for (auto &byte : packet)
            byte = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        std::vector<walk_case> cases;
        for (size_t length = 0; length <= packet.size(); length += 7 * STRIDE)
            cases.push_back({length, 1000});
        expect_one_result(packet, config, cases);
    }
}

TEST(Roads, RandomBytesGiveOneResultForEveryLci)
{
    std::mt19937 random(23);
    for (uint32_t lci = 0; lci < 256; lci += STRIDE) {
        const coding_config config = zerik::config_from_lci(lci);
        if (!zerik::config_is_decodable(config))
            continue;
        SCOPED_TRACE(testing::Message() << "LCI " << lci);
        std::vector<uint8_t> packet(20 + random() % 300);
        for (auto &byte : packet)
            byte = static_cast<uint8_t>(random());
        expect_one_result(packet, config, {{packet.size(), SAMPLE_CAPACITY}});
    }
}

// The narrating door into an output buffer at `offset` from an aligned one:
// the same bytes anywhere, and none written past them.
std::vector<uint8_t> uncompress_at(const std::vector<uint8_t> &packet, uint32_t lci, size_t offset,
                                   int32_t &status)
{
    std::vector<uint8_t> buffer(MAX_DISTRIBUTION_SIZE + 8, 0xEE);
    int32_t out_bytes = -1;
    capture_console([&] {
        status = uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), lci,
                                 buffer.data() + offset, &out_bytes);
    });
    for (size_t i = 0; i < buffer.size(); ++i) {
        if (i < offset || i >= offset + static_cast<size_t>(out_bytes)) {
            EXPECT_EQ(buffer[i], 0xEE) << "offset " << offset << " byte " << i;
        }
    }
    return {buffer.begin() + static_cast<ptrdiff_t>(offset),
            buffer.begin() + static_cast<ptrdiff_t>(offset) + out_bytes};
}

TEST(Doors, OutputAtAnyAlignmentAndNothingPastTheSamples)
{
    const auto packet = mixed_packet(16, 32, 300, 29);
    int32_t status = -1;
    const auto aligned = uncompress_at(packet, 0x12, 0, status);
    ASSERT_EQ(status, 0);
    ASSERT_GT(aligned.size(), 1000u);
    for (size_t offset = 1; offset < 4; ++offset) {
        EXPECT_EQ(uncompress_at(packet, 0x12, offset, status), aligned);
        EXPECT_EQ(status, 0);
    }
    // A packet cut short, or padded with zeros, still writes only its samples,
    // straight into the caller's buffer or through a buffer of its own.
    std::vector<uint8_t> padded(packet.begin(), packet.begin() + 200);
    padded.resize(padded.size() + 40);
    for (size_t length = 190; length <= padded.size(); ++length) {
        const std::vector<uint8_t> cut(padded.begin(),
                                       padded.begin() + static_cast<ptrdiff_t>(length));
        for (size_t offset = 0; offset < 2; ++offset) {
            uncompress_at(cut, 0x12, offset, status);
            EXPECT_EQ(status, 0);
        }
    }
}

// Leaves the stack below the caller dirty, deeper than a door's frame
// reaches, so that a buffer a door forgets to fill shows what was there.
[[gnu::noinline]] void dirty_the_stack()
{
    volatile uint8_t junk[1 << 17];
    for (auto &byte : junk)
        byte = 0xA5;
}

TEST(Doors, ARunOverAnIntervalStartTakesZeroThere)
{
    // J = 8, r = 32: a block with its reference, then a run of 40 zero blocks
    // that passes block 32, where a reference would be due, without stopping
    // on it; the inversion finds 0 there and counts from it.
    std::vector<coded_block> blocks;
    blocks.push_back({option_kind::split, 2, 1, false, 1000, {0, 1, 2, 3, 4, 5, 6, 7}});
    blocks.push_back({option_kind::zero_run, 0, 40, false, 0, {}});
    blocks.push_back({option_kind::split, 0, 1, false, 0, {2, 2, 2, 2, 2, 2, 2, 2}});
    decoded_stream unused;
    const auto packet = encode_blocks(blocks, 8, 32, &unused);

    int32_t status = -1;
    dirty_the_stack();
    const auto bytes = uncompress_at(packet, 17, 0, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(bytes.size(), 2u * 42 * 8);
    EXPECT_EQ(bytes[2 * 256] | bytes[2 * 256 + 1] << 8, 0);

    zerik_params params{};
    ASSERT_EQ(zerik_params_from_lci(17, &params), ZERIK_OK);
    std::vector<uint16_t> samples(SAMPLE_CAPACITY);
    zerik_report report{};
    dirty_the_stack();
    ASSERT_EQ(zerik_decode(packet.data(), packet.size(), &params, samples.data(), samples.size(),
                           &report),
              ZERIK_OK);
    ASSERT_EQ(report.samples, 42u * 8);
    for (size_t i = 0; i < report.samples; ++i)
        ASSERT_EQ(samples[i], bytes[2 * i] | bytes[2 * i + 1] << 8) << i;
}

} // namespace
