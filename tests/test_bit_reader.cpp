#include "support/console_capture.h"
#include "zerik_internal.h"

#include <gtest/gtest.h>

#include <vector>

using zerik::bit_cursor;
using zerik::read_bits;
using zerik::read_fs_codeword;
using zerik_test::capture_console;

namespace
{

TEST(BitReader, FieldsCrossByteBoundariesAndTheEndIsReturned)
{
    // The careful reader returns where the end cut a field, and prints
    // nothing: telling it is for the walk's sinks.
    const std::vector<uint8_t> data{0xA5, 0x0F};
    const auto size = data.size();
    bit_cursor cursor;
    zerik::careful_reader bits(data.data(), size, cursor);
    uint32_t fields[4] = {};
    zerik::field_read past_end{};
    uint32_t further = 0;
    const auto console = capture_console([&] {
        for (auto &field : fields)
            field = bits.field(4);
        past_end = bits.read(1);
        further = bits.field(3);
    });
    EXPECT_EQ(fields[0], 10u);
    EXPECT_EQ(fields[1], 5u);
    EXPECT_EQ(fields[2], 0u);
    EXPECT_EQ(fields[3], 15u);
    EXPECT_EQ(past_end.bits_wanted, 1u);
    EXPECT_EQ(past_end.value, 0u);
    EXPECT_EQ(further, END_OF_DATA);
    EXPECT_EQ(cursor.next_byte, 4u);
    EXPECT_EQ(console.out + console.err, "");
}

TEST(BitReader, FailedReadReportsTheBitsStillWantedAndThePartialValue)
{
    // 0xB7 = 1011 0111: after 5 bits, three bits "111" remain; a 16-bit read
    // takes them and then wants 13 more.
    const std::vector<uint8_t> data{0xB7};
    bit_cursor cursor;
    const auto console = capture_console([&] {
        EXPECT_EQ(read_bits(data.data(), 5, cursor, 1), 0x16u);
        const zerik::field_read cut = zerik::read_field(data.data(), 16, cursor, 1);
        EXPECT_EQ(cut.bits_wanted, 13u);
        EXPECT_EQ(cut.value, 0x7u);
    });
    EXPECT_EQ(console.out + console.err, "") << "the reads print nothing";
    // The failed fetch gives up nothing: the three bits are still there.
    EXPECT_EQ(cursor.bits_left, 3);
    EXPECT_EQ(cursor.next_byte, 2u);
    EXPECT_EQ(read_fs_codeword(data.data(), cursor, 1), 0u);
    EXPECT_EQ(cursor.bits_left, 2);
}

TEST(BitReader, SixteenBitsSpanThreeBytes)
{
    // 1011 0111 | 1100 0011 | 1010 0101: skip 5 bits, then read 16:
    // 111 11000011 10100 = 0xF874
    const std::vector<uint8_t> data{0xB7, 0xC3, 0xA5};
    bit_cursor cursor;
    EXPECT_EQ(read_bits(data.data(), 5, cursor, 3), 0x16u);
    ASSERT_EQ(cursor.bits_left, 3);
    EXPECT_EQ(read_bits(data.data(), 16, cursor, 3), 0xF874u);
    EXPECT_EQ(cursor.bits_left, 3);
    EXPECT_EQ(cursor.next_byte, 3u);
}

TEST(BitReader, ReadsNeverFetchBeforeTheyNeedTo)
{
    const std::vector<uint8_t> data{0x5A, 0xFF};
    bit_cursor cursor;
    EXPECT_EQ(read_bits(data.data(), 8, cursor, 2), 0x5Au);
    EXPECT_EQ(cursor.next_byte, 1u);
    EXPECT_EQ(cursor.bits_left, 0);
    EXPECT_EQ(read_bits(data.data(), 0, cursor, 2), 0u);
    EXPECT_EQ(cursor.next_byte, 1u);
    EXPECT_EQ(read_bits(data.data(), 1, cursor, 2), 1u);
    EXPECT_EQ(cursor.next_byte, 2u);
    // With bits_left 8, an 8-bit read is served from the current byte.
    bit_cursor full{0xC3, 8, 1};
    EXPECT_EQ(read_bits(data.data(), 8, full, 2), 0xC3u);
    EXPECT_EQ(full.next_byte, 1u);
    EXPECT_EQ(full.bits_left, 0);
}

TEST(BitReader, FundamentalSequenceCodewords)
{
    const std::vector<uint8_t> data{0x10};
    bit_cursor cursor;
    const auto console = capture_console([&] {
        EXPECT_EQ(read_fs_codeword(data.data(), cursor, 1), 3u);
        EXPECT_EQ(cursor.bits_left, 4);
        // The four remaining bits are zeros, and then the data ends.
        EXPECT_EQ(read_fs_codeword(data.data(), cursor, 1), END_OF_DATA);
    });
    EXPECT_EQ(cursor.next_byte, 2u);
    EXPECT_EQ(console.err, ""); // the codeword read ends silently

    // A long codeword across several bytes: 20 zeros, a one, then "1".
    const std::vector<uint8_t> longer{0x00, 0x00, 0x0C};
    bit_cursor c2;
    EXPECT_EQ(read_fs_codeword(longer.data(), c2, 3), 20u);
    EXPECT_EQ(read_fs_codeword(longer.data(), c2, 3), 0u);
    EXPECT_EQ(c2.bits_left, 2);
}

TEST(BitReader, EmptyAndExhaustedPackets)
{
    bit_cursor cursor;
    const uint8_t *nothing = nullptr;
    const auto console = capture_console([&] {
        EXPECT_EQ(read_bits(nothing, 0, cursor, 0), 0u);
        EXPECT_EQ(cursor.next_byte, 0u);
        EXPECT_EQ(read_bits(nothing, 4, cursor, 0), END_OF_DATA);
        EXPECT_EQ(cursor.next_byte, 1u);
        // Every further attempt counts too, and a width-0 read still succeeds.
        EXPECT_EQ(read_fs_codeword(nothing, cursor, 0), END_OF_DATA);
        EXPECT_EQ(cursor.next_byte, 2u);
        EXPECT_EQ(read_bits(nothing, 0, cursor, 0), 0u);
        EXPECT_EQ(cursor.next_byte, 2u);
    });
    EXPECT_EQ(console.err, "");
}

} // namespace

TEST(BitReader, ThirtyTwoBitFieldsOnBothReaders)
{
    // Three bits, then 32 ones (a value that is also END_OF_DATA's pattern:
    // only bits_wanted tells an end), then 32 bits of 0x12345678.
    std::vector<uint8_t> data{0xBF, 0xFF, 0xFF, 0xFF, 0xE2, 0x46, 0x8A, 0xCF, 0x00};
    data.resize(data.size() + 16, 0); // room for the fast reader's loads
    bit_cursor cursor;
    EXPECT_EQ(read_bits(data.data(), 3, cursor, data.size()), 5u);
    const zerik::field_read ones = zerik::read_field(data.data(), 32, cursor, data.size());
    EXPECT_EQ(ones.value, 0xFFFFFFFFu);
    EXPECT_EQ(ones.bits_wanted, 0u);
    EXPECT_EQ(read_bits(data.data(), 32, cursor, data.size()), 0x12345678u);

    zerik::fast_reader fast(data.data(), data.size(), 0);
    EXPECT_EQ(fast.field(3), 5u);
    EXPECT_EQ(fast.field(32), 0xFFFFFFFFu);
    EXPECT_EQ(fast.field(32), 0x12345678u);
    EXPECT_FALSE(fast.stalled());
    EXPECT_EQ(fast.position(), 67u);
}
