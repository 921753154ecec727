// Quenby: decodes one coded packet into its 16-bit samples.
//
//   Quenby PATH LCI [IGNORED]
//
// Reads PATH whole, has Zerik reconstruct the samples and writes them to PATH
// less its last three characters followed by ".dec". Exit status 0 on
// success, -1 on any failure, after a message on standard error. A failure
// leaves no output behind and an earlier output as it was.
#include "console_stream.h"
#include "file_io.h"
#include "quenby_texts.h"
#include "utf8_arguments.h"
#include "utf8_text.h"
#include "zerik.h"

#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace
{

constexpr size_t PATH_BUFFER_SIZE = 2048;
constexpr size_t REMOVED_SUFFIX = 3; // characters of the input path replaced by ".dec"
constexpr const char OUTPUT_SUFFIX[] = ".dec";
constexpr size_t MAX_INPUT_PATH =
    PATH_BUFFER_SIZE - 1 - (sizeof OUTPUT_SUFFIX - 1) + REMOVED_SUFFIX;
constexpr int FAILURE = -1;

#if defined(__GNUC__)
#    define QUENBY_PRINTF(fmt_index, first_arg)                                                    \
        __attribute__((format(printf, fmt_index, first_arg)))
#else
#    define QUENBY_PRINTF(fmt_index, first_arg)
#endif

zerik_tool::console_stream standard_output{1, false, 0, {}};
zerik_tool::console_stream standard_error{2, true, 0, {}};

QUENBY_PRINTF(1, 2) void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    zerik_tool::print(standard_output, format, args);
    va_end(args);
}

// Standard output goes first, so that a log merging both streams keeps the
// order of events.
QUENBY_PRINTF(1, 2) void complain(const char *format, ...)
{
    zerik_tool::flush(standard_output);
    va_list args;
    va_start(args, format);
    zerik_tool::print(standard_error, format, args);
    va_end(args);
}

// The LCI as written in decimal, like strtol (leading blanks, a sign, digits
// up to the first other character, none giving 0), but only its low 8 bits
// are kept, computed from the digits themselves: every platform agrees and
// no length of number overflows. "300" gives 44, "-1" gives 255.
uint32_t parse_lci(const char *text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint32_t low_bits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        low_bits = (low_bits * 10u + static_cast<uint32_t>(*text - '0')) & 0xFFu;
    return negative ? (0u - low_bits) & 0xFFu : low_bits;
}

// A console shows the lines as they come. Anything else (a file, a pipe, the
// null device) gets them in few writes.
void show_lines_as_they_come_on_a_console()
{
    standard_output.line_by_line = zerik_tool::is_console(1);
}

// In the unit of the bound it breaks: characters below, bytes above (the
// path buffer's unit); the two agree for ASCII paths.
void complain_of_path_length(size_t length)
{
    complain(quenby_text::PATH_LENGTH_ERROR, static_cast<unsigned long>(length),
             static_cast<unsigned long>(REMOVED_SUFFIX),
             static_cast<unsigned long>(MAX_INPUT_PATH));
}

// The samples are the product and the narration comes second: a reader of
// the log that goes away (`Quenby ... | head`) must not end the run before
// the output is written. Failed log writes are then only failed writes.
void survive_a_closed_log()
{
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int run(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        complain(quenby_text::USAGE);
        return FAILURE;
    }
    say(quenby_text::BANNER, static_cast<unsigned long>(MAX_DISTRIBUTION_SIZE));

    const char *input_path = argv[1];
    const uint32_t lci = parse_lci(argv[2]);

    // The last three characters make way for ".dec": characters, not bytes,
    // in a UTF-8 path, so that the output's name stays UTF-8 too. The output
    // path must fit the path buffer, terminator included; refuse before any
    // work is done.
    const size_t input_length = std::strlen(input_path);
    const size_t input_characters = zerik_tool::character_count(input_path, input_length);
    if (input_characters < REMOVED_SUFFIX) {
        complain_of_path_length(input_characters);
        return FAILURE;
    }
    const size_t kept_length =
        input_length - zerik_tool::trailing_bytes(input_path, input_length, REMOVED_SUFFIX);
    if (kept_length + sizeof OUTPUT_SUFFIX > PATH_BUFFER_SIZE) {
        complain_of_path_length(input_length);
        return FAILURE;
    }

    zerik_tool::input_file input = zerik_tool::read_input_file(input_path, INT32_MAX);
    switch (input.status) {
    case zerik_tool::input_status::cannot_open:
        complain(quenby_text::OPEN_ERROR, input_path);
        return FAILURE;
    case zerik_tool::input_status::not_regular:
        // A directory, a FIFO or a device has no size to read whole.
        complain(quenby_text::NOT_REGULAR_ERROR, input_path);
        return FAILURE;
    default:
        break;
    }
    say(quenby_text::IMPORTING, input_path);
    if (input.status == zerik_tool::input_status::cannot_measure ||
        input.status == zerik_tool::input_status::too_large) {
        complain(quenby_text::SIZE_ERROR, input_path);
        return FAILURE;
    }
    const auto size = static_cast<int32_t>(input.size);
    say(quenby_text::INPUT_SIZE, size);
    if (input.status == zerik_tool::input_status::no_memory) {
        complain(quenby_text::MEMORY_ERROR, size, input_path);
        return FAILURE;
    }
    // The file arrives as one item of its size, or not at all.
    say(quenby_text::ITEMS_READ, input.status == zerik_tool::input_status::read ? 1 : 0);
    if (input.status != zerik_tool::input_status::read) {
        complain(quenby_text::READ_ERROR, input_path, size);
        return FAILURE;
    }

    say(quenby_text::DECODING);
    // Aligned, so that the library decodes straight into it.
    alignas(16) static uint8_t samples[MAX_DISTRIBUTION_SIZE];
    int32_t output_size = 0;
    zerik_tool::flush(standard_output); // before the library's narration
    const int decoded =
        uncompress_data(input.bytes, static_cast<uint32_t>(size), lci, samples, &output_size);
    zerik_tool::release_input_file(input);
    if (decoded != 0) {
        complain(quenby_text::UNCOMPRESS_ERROR);
        return FAILURE;
    }
    say(quenby_text::PREPARING);
    say(quenby_text::OUTPUT_SIZE, output_size);

    char output_path[PATH_BUFFER_SIZE] = {};
    std::memcpy(output_path, input_path, kept_length);
    std::memcpy(output_path + kept_length, OUTPUT_SUFFIX, sizeof OUTPUT_SUFFIX);

    // The samples go to a new file that takes the output's name only when
    // complete: an earlier output, or a link's target, is never written.
    const zerik_tool::output_status written =
        zerik_tool::write_output_bytes(output_path, samples, static_cast<size_t>(output_size));
    if (written == zerik_tool::output_status::cannot_create) {
        complain(quenby_text::OPEN_ERROR, output_path);
        return FAILURE;
    }
    say(quenby_text::EXPORTING, output_path);
    say(quenby_text::CLOSING);
    if (written == zerik_tool::output_status::cannot_write) {
        complain(quenby_text::WRITE_ERROR, output_path);
        return FAILURE;
    }
    // A directory at the name is refused before any work, and told as the
    // rename that it would have defeated.
    if (written == zerik_tool::output_status::cannot_rename ||
        written == zerik_tool::output_status::is_directory) {
        complain(quenby_text::RENAME_ERROR, output_path);
        return FAILURE;
    }
    return 0;
}

int quenby(int argc, char **argv)
{
    survive_a_closed_log();
    show_lines_as_they_come_on_a_console();
    const int status = run(argc, argv);
    zerik_tool::flush(standard_output);
    return status;
}

} // namespace

#if defined(_WIN32)
// Wide arguments: the narrow ones come in the ANSI code page, which cannot
// spell most names.
int wmain(int argc, wchar_t **system_argv)
#else
int main(int argc, char **system_argv)
#endif
{
    zerik_tool::open_closed_standard_streams();
    zerik_tool::show_utf8_on_console();
    char **argv = zerik_tool::utf8_arguments(argc, system_argv);
    if (!argv) {
        complain(quenby_text::ARGUMENTS_MEMORY_ERROR);
        return FAILURE;
    }
    return quenby(argc, argv);
}
