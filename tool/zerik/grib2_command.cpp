/*
 * Lists the CCSDS-packed fields of GRIB2 files as text or JSON and, when an output is named, turns
 * their integer samples into doubles and writes those as npy or CSV. plan_grib2 comes first and
 * refuses a bad output; run_grib2_command then takes the inputs in turn through run_file, where
 * find_grib2_fields locates the fields and decode_field unpacks and scales them. The files share
 * one run_state: its rows gather the values until the last input is done, and any_failed, once
 * set, fixes the exit status and keeps write_values from writing. The fields point into the
 * input's bytes, so these are released after the last use of them.
 */
#include "grib2_command.h"

#include "file_access.h"
#include "grib2_file.h"
#include "report_text.h"
#include "sample_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__linux__)
#    include <dlfcn.h>
#endif

namespace zerik_tool
{
namespace
{

// Memory from malloc, so that a field too large fails its file with a
// message rather than the whole run.
template <typename T> struct heap_array {
    T *items = nullptr;
    size_t count = 0;
    heap_array() = default;
    ~heap_array() { std::free(items); }
    // The vector of rows moves its elements as it grows. The source is left null, or both
    // destructors would free the same block.
    heap_array(heap_array &&other) noexcept : items(other.items), count(other.count)
    {
        other.items = nullptr;
        other.count = 0;
    }
    heap_array(const heap_array &) = delete;
    heap_array &operator=(const heap_array &) = delete;
    heap_array &operator=(heap_array &&) = delete;
    // Replaces the block rather than growing it: the old contents are gone even when this fails,
    // and then items is null and count 0. The old block is freed before the new one is asked for,
    // so the two are never held together.
    bool allocate(size_t wanted)
    {
        std::free(items);
        // The division keeps wanted * sizeof(T) from wrapping to a small size. A count of 0 still
        // asks for one byte, because malloc(0) may return null, which would read as a failure.
        items = wanted <= SIZE_MAX / sizeof(T)
                    ? static_cast<T *>(std::malloc(wanted ? wanted * sizeof(T) : 1))
                    : nullptr;
        count = items ? wanted : 0;
        return items != nullptr;
    }
};

// The values of one field, for the output, with the names of its error
// texts.
struct value_row {
    std::string name; // "message 2 of a.grib2"
    heap_array<double> values;
};

// One field decoded: its report, and its values when they are wanted.
struct decoded_field {
    bool constant = false; // bits 0: no stream, every value R
    zerik_report report{};
    std::string error; // the stream could not be decoded at all
};

// Builds the number from its most significant byte down, whichever end the flags put first: the
// bytes 34 12 without ZERIK_MSB are read from the last one and give 0x1234. A signed sample must
// be 1 to 7 bytes wide, since the sign step shifts by 8 * width.
int64_t sample_at(const uint8_t *at, size_t width, uint32_t flags)
{
    uint64_t value = 0;
    const bool msb = (flags & ZERIK_MSB) != 0;
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | at[msb ? i : width - 1 - i];
    const unsigned bits = static_cast<unsigned>(8 * width);
    // The top bit of the stored bytes is taken as the sign, so a negative sample must already be
    // sign-extended to the full width. One byte FF is 255, less 1 << 8, which is -1.
    if ((flags & ZERIK_SIGNED) && (value >> (bits - 1) & 1))
        return static_cast<int64_t>(value) - (int64_t{1} << bits);
    return static_cast<int64_t>(value);
}

using pow_function = double (*)(double, double);

#if defined(__linux__)
// The base is ignored, as power_of_ten passes 10 and nothing else. Even the longest int, as in
// 1e-2147483648, fits the 16 bytes with its terminator. strtod gives infinity for an exponent far
// too large and 0 for one far too small.
double pow_by_conversion(double, double exponent)
{
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", static_cast<int>(exponent));
    return std::strtod(text, nullptr);
}
#endif

// The C library's pow. On Linux the maths library that holds it is loaded
// for the first field that needs it, not for every run (where it would
// take a third of a megabyte); should it not load, the decimal conversion's
// power, rounded once, stands in.
pow_function maths_pow()
{
#if defined(__linux__)
    // A static local is initialised once, even when several threads ask first. The library is not
    // closed again, since the pointer kept here leads into it.
    static const pow_function loaded = [] {
        void *library = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
        void *found = library ? dlsym(library, "pow") : nullptr;
        return found ? reinterpret_cast<pow_function>(found) : &pow_by_conversion;
    }();
    return loaded;
#else
    return [](double base, double exponent) { return std::pow(base, exponent); };
#endif
}

// 10^exponent, rounded once: the powers up to 10^22 are exact, and the
// quotient of one is the nearest double to its inverse, as a correctly
// rounded pow gives it (glibc's, whose results ecCodes' users hold) and as
// not every C library's pow does (mingw-w64's is off by a bit at 10^-3).
double power_of_ten(int exponent)
{
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // 10^22 is 2^22 * 5^22, and 5^22 is below 2^53, so the loop's products fit a double without
    // rounding; 5^23 no longer does. For exponent -2 the loop gives 100 and the result is 1 / 100,
    // a single rounding.
    if (magnitude > 22)
        return maths_pow()(10.0, exponent);
    double power = 1.0;
    for (int i = 0; i < magnitude; ++i)
        power *= 10.0;
    return exponent < 0 ? 1.0 / power : power;
}

// 2^exponent, as ldexp(1, exponent) gives it: doubling and halving are
// exact down to the smallest subnormal, and round to 0 or infinity past
// them.
double power_of_two(int exponent)
{
    double power = 1.0;
    // The tests on power end both loops early: E may be as far out as 32767 either way, yet after
    // 1024 doublings the power is already infinite, and after 1075 halvings it is 0.
    for (; exponent > 0 && power <= std::numeric_limits<double>::max(); --exponent)
        power *= 2.0;
    for (; exponent < 0 && power > 0.0; ++exponent)
        power *= 0.5;
    return power;
}

// The field's values at every grid point. The arithmetic is ecCodes', step
// by step: X * 2^E (exact, so a fused multiply-add rounds the sum as the
// plain one does), plus R, then times 10^-D (a product, not a division by
// 10^D: its users compare to the last bit). A constant field's value is R
// itself, D not applied, as ecCodes both writes and reads it.
void compute_values(const grib2_field &field, const uint8_t *samples, size_t width,
                    const decoded_field &decoded, double *values)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double reference = field.reference_value;
    const double scale = power_of_two(field.binary_scale);
    const double tenths = power_of_ten(-field.decimal_scale);
    const size_t good = decoded.constant ? field.coded_values : decoded.report.complete_samples;
    size_t coded = 0; // the next coded value
    for (uint32_t point = 0; point < field.points; ++point) {
        // The bitmap has one bit a point, highest bit first. With a first byte of A0 (1010 0000),
        // points 0 and 2 take coded values 0 and 1, while points 1 and 3 become NaN without using
        // one up, so coded falls behind point.
        if (field.bitmap && !(field.bitmap[point / 8] >> (7 - point % 8) & 1)) {
            values[point] = nan;
            continue;
        }
        double value = nan;
        if (decoded.constant) {
            value = reference;
        } else if (coded < good) {
            // With X 5, E 1, R 100 and D -1 the steps give 10, then 110, then 1100. Past the last
            // complete sample this is skipped and the point stays NaN.
            value =
                static_cast<double>(sample_at(samples + coded * width, width, field.ccsds_flags)) *
                scale;
            value += reference;
            if (field.decimal_scale != 0)
                value *= tenths;
        }
        values[point] = value;
        ++coded;
    }
}

// Shortest text that reads back as the same double; "nan", "inf".
std::string number_text(double value)
{
    // to_chars writes no terminator, hence the length taken from result.ptr. The longest such text
    // has 24 characters, as -2.2250738585072014e-308 does, so 32 cannot run out.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string json_number(double value)
{
    return std::isfinite(value) ? number_text(value) : "null";
}

std::string field_label(const grib2_field &field, size_t fields_in_message)
{
    std::string label = "message " + std::to_string(field.message);
    if (fields_in_message > 1)
        label +=
            " field " + std::to_string(field.field) + " of " + std::to_string(fields_in_message);
    return label + " at byte " + std::to_string(field.offset);
}

std::string field_line(const std::string &path, const grib2_field &field, size_t fields_in_message,
                       const decoded_field &decoded)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  ": %u points, %u bits, ccsds flags %u, block size %u, rsi %u, R %s, E %d, D %d, "
                  "%s, ",
                  field.points, field.bits_per_value, field.ccsds_flags, field.block_size,
                  field.rsi, number_text(field.reference_value).c_str(), field.binary_scale,
                  field.decimal_scale, field.bitmap ? "bitmap" : "no bitmap");
    std::string line = path + ": " + field_label(field, fields_in_message) + text;
    if (decoded.constant)
        return line + "constant (no coded stream)\n";
    const zerik_report &report = decoded.report;
    std::snprintf(text, sizeof text,
                  "end %s: %zu samples (%zu complete), %zu blocks, %zu references, %llu bits "
                  "used, %llu left\n",
                  zerik_end_text(report.end), report.samples, report.complete_samples,
                  report.blocks, report.references,
                  static_cast<unsigned long long>(report.bits_used),
                  static_cast<unsigned long long>(report.bits_left));
    return line + text;
}

// Both arguments are evaluated before the call, so callers guard a null pointer a second time
// inside value: present alone would not stop the dereference.
std::string or_null(bool present, const std::string &value)
{
    return present ? value : "null";
}

// One JSON object a field, or for a file or message that failed (field
// null); every object has every key.
std::string field_json(const std::string &path, const grib2_field *field,
                       const decoded_field *decoded, const grib2_problem *problem,
                       const std::string &error, const std::string &warning)
{
    // A constant field counts as uncoded here: its keys from points to bytes are filled, and those
    // from samples to end are null.
    const bool coded = field && decoded && !decoded->constant;
    const zerik_report *report = coded ? &decoded->report : nullptr;
    // Messages are numbered from 1, so 0 stands for a failure of the file as a whole and turns
    // both message and offset into null. A failure within a message passes no field but a problem,
    // which supplies the two.
    const size_t message = field ? field->message : problem ? problem->message : 0;
    const size_t offset = field ? field->offset : problem ? problem->offset : 0;
    std::string line = "{\"path\":" + json_string(path);
    line += ",\"message\":" + or_null(message != 0, std::to_string(message));
    line += ",\"field\":" + or_null(field != nullptr, field ? std::to_string(field->field) : "");
    line += ",\"offset\":" + or_null(message != 0, std::to_string(offset));
    line += ",\"status\":" + std::string(error.empty() ? "\"ok\"" : "\"failed\"");
    line += ",\"error\":" + or_null(!error.empty(), json_string(error));
    line += ",\"warning\":" + or_null(!warning.empty(), json_string(warning));
    const auto number = [&](const char *key, bool present, const std::string &value) {
        line += std::string(",\"") + key + "\":" + or_null(present, value);
    };
    const bool f = field != nullptr;
    number("points", f, f ? std::to_string(field->points) : "");
    number("coded_values", f, f ? std::to_string(field->coded_values) : "");
    number("bits_per_value", f, f ? std::to_string(field->bits_per_value) : "");
    number("ccsds_flags", f, f ? std::to_string(field->ccsds_flags) : "");
    number("block_size", f, f ? std::to_string(field->block_size) : "");
    number("rsi", f, f ? std::to_string(field->rsi) : "");
    number("reference_value", f, f ? json_number(field->reference_value) : "");
    number("binary_scale_factor", f, f ? std::to_string(field->binary_scale) : "");
    number("decimal_scale_factor", f, f ? std::to_string(field->decimal_scale) : "");
    number("bitmap", f, f ? (field->bitmap ? "true" : "false") : "");
    number("bytes", f, f ? std::to_string(field->stream_size) : "");
    const bool r = report != nullptr;
    number("samples", r, r ? std::to_string(report->samples) : "");
    number("complete_samples", r, r ? std::to_string(report->complete_samples) : "");
    number("blocks", r, r ? std::to_string(report->blocks) : "");
    number("references", r, r ? std::to_string(report->references) : "");
    number("bits_used", r, r ? std::to_string(report->bits_used) : "");
    number("bits_left", r, r ? std::to_string(report->bits_left) : "");
    number("end", r, r ? "\"" + std::string(zerik_end_text(report->end)) + "\"" : "");
    return line + "}\n";
}

// What is wrong with how a field's stream ended, or "".
std::string end_warning(const grib2_field &field, const zerik_report &report)
{
    const size_t lost = field.coded_values - report.complete_samples;
    // The end is tested before the count, because a truncated stream can lose values too and would
    // otherwise get the vaguer text further down. With 1000 values coded and 960 complete, 40 are
    // lost.
    if (report.end == ZERIK_END_TRUNCATED)
        return "the stream ends inside a block: truncated or damaged; its last " +
               std::to_string(lost) + " values are NaN";
    if (report.end == ZERIK_END_CAPACITY)
        return "coded blocks go on after its " + std::to_string(field.coded_values) + " values";
    if (lost != 0)
        return "the stream holds " + std::to_string(report.complete_samples) + " values, not " +
               std::to_string(field.coded_values) + "; the rest are NaN";
    return "";
}

// Decodes a field's stream; with `values`, fills them too.
decoded_field decode_field(const grib2_field &field, heap_array<uint8_t> &samples, double *values)
{
    decoded_field decoded;
    decoded.constant = field.bits_per_value == 0;
    size_t width = 0;
    if (!decoded.constant) {
        zerik_params params{};
        params.block_size = field.block_size;
        params.ref_interval = field.rsi;
        params.segment_size = GRIB2_SEGMENT;
        params.resolution = field.bits_per_value;
        params.flags = field.ccsds_flags;
        width = zerik_sample_bytes(&params);
        // The buffer belongs to the caller and is replaced for each field that has a stream, at
        // width bytes a coded value: 500 values of 2 bytes make 1000 bytes. Its size is also the
        // decoder's limit, which is how ZERIK_END_CAPACITY can come about.
        if (!samples.allocate(size_t{field.coded_values} * width)) {
            decoded.error = "no memory for " + std::to_string(field.coded_values) + " samples";
            return decoded;
        }
        const int status = zerik_decode_bytes(field.stream, field.stream_size, &params,
                                              samples.items, samples.count, &decoded.report);
        if (status != ZERIK_OK) {
            decoded.error = std::string("not decoded: ") + zerik_status_text(status);
            return decoded;
        }
    }
    // For a constant field, samples may be null or hold an earlier field's data; compute_values
    // does not look at them then.
    if (values)
        compute_values(field, samples.items, width, decoded, values);
    return decoded;
}

struct run_state {
    const run_settings &settings;
    bool keep_values; // -o: every field's values are kept for the output
    std::vector<value_row> rows;
    bool any_failed = false;
};

// The one place that sets any_failed. With --json the failure also becomes an object on standard
// output, so a reader of that stream alone still learns of it.
void report_failure(run_state &run, const std::string &path, const grib2_problem *problem,
                    const std::string &error)
{
    run.any_failed = true;
    std::fflush(stdout); // what came before it, first
    std::fprintf(stderr, "zerik: %s: %s\n", path.c_str(), error.c_str());
    if (run.settings.json)
        std::fputs(field_json(path, nullptr, nullptr, problem, error, "").c_str(), stdout);
}

void run_file(run_state &run, const std::string &path)
{
    const bool from_stdin = path == "-";
    input_file input =
        from_stdin ? read_standard_input() : read_input_file(path.c_str(), UINT64_MAX);
    if (input.status != input_status::read) {
        release_input_file(input);
        report_failure(run, path, nullptr,
                       from_stdin ? "standard input cannot be read"
                                  : input_failure_text(path, input.status));
        return;
    }
    std::vector<grib2_field> fields;
    // A problem is held back until the loop is done, since the fields found before it are still
    // decoded and shown.
    const grib2_problem problem =
        find_grib2_fields(input.bytes, static_cast<size_t>(input.size), fields);
    heap_array<uint8_t> samples;
    const bool text = !run.settings.json && run.settings.output_file != "-";
    size_t in_message = 0; // the fields of the message of fields[i]
    for (size_t i = 0; i < fields.size(); ++i) {
        const grib2_field &field = fields[i];
        // Counts the fields of a message when its first one comes up, by looking ahead to the next
        // field numbered 1. Field numbers 1, 1, 2, 3 give a count of 1 for the first message and 3
        // for the second, which then holds for its later fields.
        if (field.field == 1) {
            in_message = 1;
            while (i + in_message < fields.size() && fields[i + in_message].field != 1)
                ++in_message;
        }
        value_row row;
        // Sized by points, not coded_values, since the points that the bitmap leaves out get a NaN
        // of their own. Without -o the row stays empty, and its null items tells decode_field to
        // skip the values.
        if (run.keep_values && !row.values.allocate(field.points)) {
            grib2_problem failed{field.message, field.offset, ""};
            report_failure(run, path, &failed,
                           field_label(field, in_message) + ": no memory for " +
                               std::to_string(field.points) + " values");
            release_input_file(input);
            return;
        }
        const decoded_field decoded = decode_field(field, samples, row.values.items);
        if (!decoded.error.empty()) {
            grib2_problem failed{field.message, field.offset, ""};
            report_failure(run, path, &failed,
                           field_label(field, in_message) + ": " + decoded.error);
            release_input_file(input);
            return;
        }
        // A constant field must not reach end_warning: its zeroed report would read as the loss of
        // every value.
        const std::string warning = decoded.constant ? "" : end_warning(field, decoded.report);
        // quiet drops the line on standard error, but the warning still goes into the JSON object.
        // A warning leaves any_failed alone, so it neither withholds the values nor changes the
        // exit status.
        if (!warning.empty() && !run.settings.quiet) {
            std::fflush(stdout);
            std::fprintf(stderr, "zerik: %s: %s: warning: %s\n", path.c_str(),
                         field_label(field, in_message).c_str(), warning.c_str());
        }
        if (run.settings.json)
            std::fputs(field_json(path, &field, &decoded, nullptr, "", warning).c_str(), stdout);
        else if (text)
            std::fputs(field_line(path, field, in_message, decoded).c_str(), stdout);
        if (run.keep_values) {
            row.name = "message " + std::to_string(field.message) +
                       (in_message > 1 ? " field " + std::to_string(field.field) : "") + " of " +
                       path;
            run.rows.push_back(std::move(row));
        }
    }
    release_input_file(input);
    // A message number of 0 means that the walk met no problem. An input with no message in it
    // gives none either, and is told by its empty list.
    if (problem.message != 0)
        report_failure(run, path, &problem, problem.text());
    else if (fields.empty())
        report_failure(run, path, nullptr, "no GRIB message in it");
}

// The output's bytes, a piece at a time.
struct value_writer {
    const std::vector<value_row> &rows;
    output_format format;
    byte_sink sink;
    void *context;

    bool write_npy() const
    {
        // Reads rows[0], so there must be at least one row. A file that yields none is marked as
        // failed, and write_values stops on that before it comes here.
        char shape[64];
        // The shape is a Python tuple, and one of a single element needs its comma: one field of
        // 1000 points gives (1000,), three give (3, 1000).
        if (rows.size() == 1)
            std::snprintf(shape, sizeof shape, "(%zu,)", rows[0].values.count);
        else
            std::snprintf(shape, sizeof shape, "(%zu, %zu)", rows.size(), rows[0].values.count);
        if (!write_npy_header("<f8", shape, sink, context))
            return false;
        unsigned char chunk[1 << 15];
        for (const value_row &row : rows)
            for (size_t begin = 0; begin < row.values.count;) {
                const size_t piece = std::min(row.values.count - begin, sizeof chunk / 8);
                for (size_t i = 0; i < piece; ++i) {
                    // The bytes are shifted out lowest first, as <f8 in the header promises,
                    // whatever the byte order of the machine.
                    uint64_t bits = 0;
                    std::memcpy(&bits, &row.values.items[begin + i], 8);
                    for (size_t k = 0; k < 8; ++k)
                        chunk[8 * i + k] = static_cast<unsigned char>(bits >> (8 * k));
                }
                if (!sink(context, chunk, 8 * piece))
                    return false;
                begin += piece;
            }
        return true;
    }

    bool write_csv() const
    {
        constexpr size_t LONGEST = 32; // a double's shortest text and its separator
        char chunk[1 << 15];
        size_t used = 0;
        for (const value_row &row : rows) {
            for (size_t i = 0; i < row.values.count; ++i) {
                // Empties the chunk before fewer than 32 bytes are free. After this test used is
                // at most 32736, so the comma and the number below, 25 characters at the longest,
                // fit.
                if (used > sizeof chunk - LONGEST) {
                    if (!sink(context, chunk, used))
                        return false;
                    used = 0;
                }
                if (i != 0)
                    chunk[used++] = ',';
                const auto result =
                    std::to_chars(chunk + used, chunk + sizeof chunk, row.values.items[i]);
                used = static_cast<size_t>(result.ptr - chunk);
            }
            // The newline needs the same test, as the last number may have used up the room. A row
            // without values becomes an empty line.
            if (used > sizeof chunk - LONGEST) {
                if (!sink(context, chunk, used))
                    return false;
                used = 0;
            }
            chunk[used++] = '\n';
        }
        return used == 0 || sink(context, chunk, used);
    }

    bool write() const { return format == output_format::npy ? write_npy() : write_csv(); }
};

// A short count is a failure. Bytes still in the stream's buffer are not yet proven written, which
// is why write_values flushes at the end.
bool to_stream(void *stream, const void *bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, static_cast<std::FILE *>(stream)) == count;
}

bool to_output(void *file, const void *bytes, size_t count)
{
    return write_to(*static_cast<output_file *>(file), bytes, count);
}

// The callback for write_output_file. The writer comes in as const, so a copy is pointed at the
// file, and the stdout sink that write_values built it with goes unused.
bool to_file(output_file &file, void *context)
{
    value_writer writer = *static_cast<const value_writer *>(context);
    writer.sink = &to_output;
    writer.context = &file;
    return writer.write();
}

// Writes every field's values to -o; returns the exit status.
int write_values(const run_state &run)
{
    const std::string &output = run.settings.output_file;
    const char *name = output == "-" ? "standard output" : output.c_str();
    if (run.any_failed) {
        std::fprintf(stderr, "zerik: %s: not written, since not every message was read\n", name);
        return 1;
    }
    // Checked before anything is written, because the npy header states one shape for all the
    // rows. Fields of 100 and 200 points are refused here, but make two CSV lines of different
    // length.
    if (run.settings.format == output_format::npy)
        for (const value_row &row : run.rows)
            if (row.values.count != run.rows[0].values.count) {
                std::fprintf(stderr,
                             "zerik: %s: not written: %s has %zu points, %s has %zu (an npy array "
                             "takes one count; --format csv takes any)\n",
                             name, row.name.c_str(), row.values.count, run.rows[0].name.c_str(),
                             run.rows[0].values.count);
                return 1;
            }
    value_writer writer{run.rows, run.settings.format, &to_stream, stdout};
    if (output == "-") {
        // A full disk may show only when the buffer is flushed, so the flush counts as part of the
        // write.
        if (!writer.write() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "zerik: cannot write the values to standard output\n");
            return 1;
        }
        return 0;
    }
    const output_status written =
        write_output_file(output.c_str(), &to_file, &writer, run.settings.force);
    if (written != output_status::written) {
        std::fprintf(stderr, "zerik: cannot write %s: %s\n", name,
                     output_failure_text(written).c_str());
        return 1;
    }
    return 0;
}

} // namespace

bool plan_grib2(const run_settings &settings, std::string &error)
{
    const std::string &output = settings.output_file;
    if (output.empty())
        return true;
    if (output == "-") {
        if (settings.format == output_format::npy && stdout_is_terminal()) {
            error = "standard output is a terminal: not writing npy to it (redirect it, or give "
                    "-o FILE)";
            return false;
        }
        return true;
    }
    // An output that does not exist yet cannot be one of the inputs. Device and inode are compared
    // rather than names, so another spelling of the path or a hard link to an input is recognised
    // too.
    const file_identity target = identity_of(output, false);
    if (!target.exists)
        return true;
    for (const std::string &input : settings.inputs) {
        const file_identity source = identity_of(input, true);
        if (input != "-" && source.exists && source.device == target.device &&
            source.inode == target.inode) {
            error = "-o " + output + " would write the values over the input " + input;
            return false;
        }
    }
    return true;
}

int run_grib2_command(const run_settings &settings)
{
    run_state run{settings, !settings.output_file.empty(), {}, false};
    // Has to come before the first output: on Windows, text mode would put a carriage return
    // before each 0A byte of the values.
    if (settings.output_file == "-")
        set_stdout_binary();
    for (const std::string &input : settings.inputs) {
        if (input == "-")
            set_stdin_binary();
        run_file(run, input);
    }
    int status = run.any_failed ? 1 : 0;
    // write_values is called after a failed file too, and then says that the output was not
    // written. Without -o it is not called.
    if (run.keep_values && write_values(run) != 0)
        status = 1;
    return status;
}

} // namespace zerik_tool
