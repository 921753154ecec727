// GRIB edition 2 messages whose data are packed with CCSDS 121.0 (data
// representation template 5.42), found in a file's bytes: where each field's
// coded stream lies and what sections 3, 5 and 6 say of it. Decodes nothing
// and copies nothing: the fields point into the bytes given.
#ifndef ZERIK_TOOL_GRIB2_FILE_H
#define ZERIK_TOOL_GRIB2_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zerik_tool
{

// GRIB2's coded streams are libaec's: the standard's segment.
constexpr uint32_t GRIB2_SEGMENT = 64;

// One field: one section 7, with the sections before it that describe it.
struct grib2_field {
    size_t message = 0;              // its message's number in the file, from 1
    size_t field = 0;                // its number in the message, from 1
    size_t offset = 0;               // where its message begins in the file
    uint32_t points = 0;             // section 3: grid points
    uint32_t coded_values = 0;       // section 5: values coded, one per point with data
    uint32_t bits_per_value = 0;     // n; 0 is a constant field whose value is R
    uint32_t ccsds_flags = 0;        // libaec's flags, which are zerik_params.flags
    uint32_t block_size = 0;         // J
    uint32_t rsi = 0;                // r: blocks per reference sample interval
    float reference_value = 0;       // R
    int binary_scale = 0;            // E
    int decimal_scale = 0;           // D
    const uint8_t *bitmap = nullptr; // section 6: a bit a point, first point highest; or null
    const uint8_t *stream = nullptr; // section 7's coded stream
    size_t stream_size = 0;
};

// The first message of a file that could not be read, and why.
struct grib2_problem {
    size_t message = 0; // 0: none
    size_t offset = 0;
    std::string reason;
    // "message N at byte B: " and the reason
    std::string text() const;
};

// Appends the fields of every message in data[0, size), in order; bytes
// between messages are skipped, as ecCodes skips them. Stops at the first
// message that is not edition 2 of template 5.42 or that is cut short, and
// says why (the fields before it stay appended).
grib2_problem find_grib2_fields(const uint8_t *data, size_t size, std::vector<grib2_field> &fields);

} // namespace zerik_tool

#endif
