/*
 * Walks a buffer for GRIB2 messages and lists the data fields packed with template 5.42, without
 * decoding them. find_grib2_fields checks a message's header and hands its sections to
 * message_reader, which carries the grid, packing and bitmap forward until a data section
 * completes a field. The walk ends at the first message it cannot accept and returns what was
 * wrong, with the fields found before that left in the list. The fields hold pointers into the
 * buffer rather than copies, so it must outlive them.
 */
#include "grib2_file.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace zerik_tool
{
namespace
{

constexpr uint32_t CCSDS_TEMPLATE = 42;
constexpr size_t SECTION0_SIZE = 16;
constexpr size_t TEMPLATE_42_SIZE = 25; // section 5 of template 5.42, in bytes

// Takes at most 4 bytes, since earlier ones would be shifted out. Reading them singly needs no
// alignment; 01 02 gives 258.
uint32_t big_endian(const uint8_t *at, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

// E and D are stored as a sign bit and a magnitude, not two's complement.
int sign_magnitude(uint32_t raw)
{
    // 0x8003 gives -3, where two's complement would give -32765. The result stays within 32767
    // either way, so a caller can negate it without overflow.
    const int magnitude = static_cast<int>(raw & 0x7FFF);
    return raw & 0x8000 ? -magnitude : magnitude;
}

std::string template_name(uint32_t number)
{
    static constexpr struct {
        uint32_t number;
        const char *name;
    } NAMES[] = {
        {0, "grid point simple packing"},
        {1, "matrix values simple packing"},
        {2, "grid point complex packing"},
        {3, "complex packing and spatial differencing"},
        {4, "IEEE floating point"},
        {40, "JPEG 2000"},
        {41, "PNG"},
        {50, "spectral simple packing"},
        {51, "spectral complex packing"},
        {61, "simple packing with logarithmic preprocessing"},
        {200, "run length packing"},
    };
    std::string text = "5." + std::to_string(number);
    for (const auto &known : NAMES)
        if (known.number == number)
            return text + " (" + known.name + ")";
    return text;
}

size_t count_set_bits(const uint8_t *bits, uint32_t count)
{
    size_t set = 0;
    for (uint32_t i = 0; i < count / 8; ++i)
        set += static_cast<size_t>(std::popcount(bits[i]));
    // The low bits of the last byte lie past the count and may be set, so they are shifted away: a
    // count of 10 takes the top two bits of the second byte, shifted by 6.
    if (count % 8)
        set += static_cast<size_t>(
            std::popcount(static_cast<uint8_t>(bits[count / 8] >> (8 - count % 8))));
    return set;
}

// One message's walk through its sections; `fail` words what is wrong.
struct message_reader {
    const uint8_t *data;
    size_t start;  // the message's first byte ("GRIB") in data
    size_t number; // from 1
    grib2_problem problem{};

    // Returns false so that a check can record its reason and leave in one statement. The reason
    // is worded to follow the number and offset that text() puts before it.
    bool fail(const std::string &reason)
    {
        problem = {number, start, reason};
        return false;
    }

    // bitmap is the one in force, null where every point has a value; previous is the last one
    // defined. Indicator 255 clears the first but not the second, so a later 254 can still bring
    // it back. The section must have at least 6 bytes, which the caller checks.
    bool read_bitmap(size_t body, size_t body_end, uint32_t points, const uint8_t *&bitmap,
                     const uint8_t *&previous)
    {
        const uint8_t indicator = data[body + 5];
        if (indicator == 255) {
            bitmap = nullptr;
            return true;
        }
        if (indicator == 254) {
            if (!previous)
                return fail("section 6 reuses a bitmap that no earlier field defined");
            bitmap = previous;
            return true;
        }
        if (indicator != 0)
            return fail("section 6 names predefined bitmap " + std::to_string(indicator) +
                        ", which is not read");
        // A section of 8 bytes leaves 2 after its header, 16 bits, enough for 16 points. Bits
        // beyond the points are accepted as padding.
        const size_t bits = 8 * (body_end - body - 6);
        if (bits < points)
            return fail("section 6 holds " + std::to_string(bits) + " bits for " +
                        std::to_string(points) + " points");
        bitmap = previous = data + body + 6;
        return true;
    }

    // Runs when the data section is reached, not at section 5, because the bitmap may come between
    // the two and the number of coded values is checked against it.
    bool read_field(size_t section5, size_t section5_end, size_t section7, size_t section7_end,
                    grib2_field &field)
    {
        if (section5_end - section5 < TEMPLATE_42_SIZE)
            return fail("section 5 of template 5.42 has " +
                        std::to_string(section5_end - section5) + " bytes, not 25");
        const uint8_t *at = data + section5;
        field.coded_values = big_endian(at + 5, 4);
        const uint32_t reference = big_endian(at + 11, 4);
        std::memcpy(&field.reference_value, &reference, sizeof reference);
        field.binary_scale = sign_magnitude(big_endian(at + 15, 2));
        field.decimal_scale = sign_magnitude(big_endian(at + 17, 2));
        field.bits_per_value = at[19];
        field.ccsds_flags = at[21];
        field.block_size = at[22];
        field.rsi = big_endian(at + 23, 2);
        // The values are later dealt out in turn to the points whose bit is set, so a differing
        // count would leave points without a value or values without a point.
        const size_t present =
            field.bitmap ? count_set_bits(field.bitmap, field.points) : field.points;
        if (field.coded_values != present)
            return fail("section 5 codes " + std::to_string(field.coded_values) + " values for " +
                        std::to_string(present) + " points with data");
        // The stream starts after the section's 4 length bytes and its number. read_sections has
        // made sure of those 5, so the size may be 0 but cannot wrap.
        field.stream = data + section7 + 5;
        field.stream_size = section7_end - section7 - 5;
        return true;
    }

    // The fields of the message of `length` bytes, appended.
    bool read_sections(size_t length, std::vector<grib2_field> &fields)
    {
        const size_t end = start + length;
        bool have_points = false, have_section5 = false;
        uint32_t points = 0;
        size_t section5 = 0, section5_end = 0;
        const uint8_t *bitmap = nullptr;
        const uint8_t *previous_bitmap = nullptr;
        size_t found = 0;
        for (size_t position = start + SECTION0_SIZE;;) {
            // The end mark carries no length, so it is looked for before 4 bytes are read as one.
            if (end - position >= 4 && std::memcmp(data + position, "7777", 4) == 0)
                break;
            if (end - position < 5)
                return fail("ends without its end section 7777");
            const size_t section_length = big_endian(data + position, 4);
            const uint32_t section = data[position + 4];
            // The lower limit keeps the walk moving forward; the upper one keeps position from
            // passing end, on which the subtractions above rely.
            if (section_length < 5 || section_length > end - position)
                return fail("section " + std::to_string(section) + " of " +
                            std::to_string(section_length) + " bytes does not fit the message");
            const size_t body = position, body_end = position + section_length;
            position = body_end;
            if (section == 3) {
                if (body_end - body < 10)
                    return fail("section 3 is too short");
                points = big_endian(data + body + 6, 4);
                have_points = true;
            } else if (section == 5) {
                if (body_end - body < 11)
                    return fail("section 5 is too short");
                const uint32_t template_number = big_endian(data + body + 9, 2);
                if (template_number != CCSDS_TEMPLATE)
                    return fail("data representation template " + template_name(template_number) +
                                "; only 5.42 (CCSDS) is read");
                section5 = body;
                section5_end = body_end;
                have_section5 = true;
            } else if (section == 6) {
                if (body_end - body < 6 || !have_points)
                    return fail("section 6 comes without a grid (section 3) before it");
                if (!read_bitmap(body, body_end, points, bitmap, previous_bitmap))
                    return false;
            } else if (section == 7) {
                if (!have_section5 || !have_points)
                    return fail("section 7 comes without sections 3 and 5 before it");
                grib2_field field;
                field.message = number;
                field.field = ++found;
                field.offset = start;
                field.points = points;
                field.bitmap = bitmap;
                if (!read_field(section5, section5_end, body, body_end, field))
                    return false;
                fields.push_back(field);
                // A data section uses up its section 5, so the next one needs its own, while the
                // grid and the bitmap stay in force for later fields.
                have_section5 = false;
            }
        }
        if (found == 0)
            return fail("holds no data (section 7)");
        return true;
    }
};

} // namespace

std::string grib2_problem::text() const
{
    return "message " + std::to_string(message) + " at byte " + std::to_string(offset) + ": " +
           reason;
}

grib2_problem find_grib2_fields(const uint8_t *data, size_t size, std::vector<grib2_field> &fields)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    size_t number = 0;
    for (size_t position = 0;;) {
        const size_t start = bytes.find("GRIB", position);
        if (start == std::string_view::npos)
            return {};
        message_reader message{data, start, ++number, {}};
        if (size - start < SECTION0_SIZE) {
            message.fail("is cut short in section 0");
            return message.problem;
        }
        const uint32_t edition = data[start + 7];
        if (edition != 2) {
            message.fail("GRIB edition " + std::to_string(edition) + "; only edition 2 is read");
            return message.problem;
        }
        const uint64_t length =
            uint64_t{big_endian(data + start + 8, 4)} << 32 | big_endian(data + start + 12, 4);
        // The smallest message is 16 bytes of section 0 and 4 of end mark. The upper limit also
        // makes the casts to size_t below lossless.
        if (length < 20 || length > size - start) {
            message.fail("its length " + std::to_string(length) + " passes the end of the file");
            return message.problem;
        }
        if (!message.read_sections(static_cast<size_t>(length), fields))
            return message.problem;
        // Resumes after the message, so the letters GRIB inside its data are not taken for a
        // start. Bytes between messages are passed over by the search.
        position = start + static_cast<size_t>(length);
    }
}

} // namespace zerik_tool
