// Quenby's formatter against printf, on the conversions its texts use and
// past the stream's holding, and every Quenby text held to those
// conversions. On Windows the streams write through stdio's standard
// streams, which a pipe cannot stand in for: the CLI cases cover them there.
#if !defined(_WIN32)
#    include "console_stream.h"
#    include "quenby_texts.h"

#    include <gtest/gtest.h>

#    include <climits>
#    include <cstdarg>
#    include <cstdio>
#    include <string>
#    include <unistd.h>

namespace
{

// Returns what the formatter sends through a pipe. Nothing is read until all of it is written, so
// a text larger than the pipe's buffer would block this single thread for good.
std::string printed(const char *format, ...)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    zerik_tool::console_stream stream{ends[1], false, 0, {}};
    va_list args;
    va_start(args, format);
    zerik_tool::print(stream, format, args);
    va_end(args);
    // The flush must come before the close, or text still held by the stream would not reach the
    // pipe.
    zerik_tool::flush(stream);
    // Reading ends only when no write end is open; without this close the loop below would wait
    // forever.
    close(ends[1]);
    std::string text;
    char piece[4096];
    // One read may return just part of the text, and the piece has no terminating zero, so the
    // count is passed on to append.
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<size_t>(got));
    close(ends[0]);
    return text;
}

std::string by_printf(const char *format, ...)
{
    // Longer results would be truncated by vsnprintf, so a test text has to stay below this size.
    char text[16384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

TEST(ConsoleStream, WritesWhatPrintfWrites)
{
    const std::string path(5000, 'p'); // longer than the stream holds at once
    EXPECT_EQ(printed("a%db", 0), by_printf("a%db", 0));
    // INT_MIN has no positive counterpart in an int, which makes it the edge case for printing a
    // sign and then digits.
    EXPECT_EQ(printed("%d|%d|%d", -7, INT_MAX, INT_MIN),
              by_printf("%d|%d|%d", -7, INT_MAX, INT_MIN));
    EXPECT_EQ(printed("[%lu]%lu", 65536ul, ULONG_MAX), by_printf("[%lu]%lu", 65536ul, ULONG_MAX));
    EXPECT_EQ(printed("from: %s \n", path.c_str()), by_printf("from: %s \n", path.c_str()));
    EXPECT_EQ(printed("%s%s", "", "x"), "x");
    EXPECT_EQ(printed(quenby_text::PATH_LENGTH_ERROR, 2ul, 3ul, 2046ul),
              by_printf(quenby_text::PATH_LENGTH_ERROR, 2ul, 3ul, 2046ul));
}

TEST(ConsoleStream, QuenbysTextsUseOnlyTheConversionsItKnows)
{
    // The list is kept by hand: a text added to quenby_text is checked only once it is named here
    // too.
    const char *const texts[] = {quenby_text::BANNER,
                                 quenby_text::IMPORTING,
                                 quenby_text::INPUT_SIZE,
                                 quenby_text::ITEMS_READ,
                                 quenby_text::DECODING,
                                 quenby_text::PREPARING,
                                 quenby_text::OUTPUT_SIZE,
                                 quenby_text::EXPORTING,
                                 quenby_text::CLOSING,
                                 quenby_text::USAGE,
                                 quenby_text::PATH_LENGTH_ERROR,
                                 quenby_text::NOT_REGULAR_ERROR,
                                 quenby_text::OPEN_ERROR,
                                 quenby_text::SIZE_ERROR,
                                 quenby_text::MEMORY_ERROR,
                                 quenby_text::READ_ERROR,
                                 quenby_text::UNCOMPRESS_ERROR,
                                 quenby_text::WRITE_ERROR,
                                 quenby_text::RENAME_ERROR,
                                 quenby_text::ARGUMENTS_MEMORY_ERROR};
    for (const std::string text : texts)
        for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
            // Anything but "%lu" is cut to two characters, so a width such as "%5d" yields "%5"
            // and fails, as does "%%". A lone percent sign at the end yields just "%" and fails
            // too.
            const std::string conversion = text.substr(at, text.compare(at, 3, "%lu") == 0 ? 3 : 2);
            EXPECT_TRUE(conversion == "%s" || conversion == "%d" || conversion == "%lu")
                << conversion << " in: " << text;
        }
}

} // namespace
#endif
