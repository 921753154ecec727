// Quenby's two console streams, formatted and written without printf.
//
// Its texts (quenby_texts.h) use three conversions, %s, %d and %lu, and a run
// prints a few of them around the library's narration: printf's machinery
// would cost a run more time and memory than the lines are worth. A stream
// holds its text until it is flushed, or the holding is full, then writes it
// to its descriptor (on Windows through stdio, whose text mode gives each
// line feed its carriage return).
//
// Not for several threads: Quenby has one.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace zerik_tool
{

struct console_stream {
    static constexpr size_t HOLDING = 4096;
    int descriptor;    // 1 or 2
    bool line_by_line; // flush at the end of every print: a console shows it as it comes
    size_t length = 0; // bytes held
    char held[HOLDING];
};

// Appends `format` with its %s, %d and %lu replaced by the arguments, as
// printf writes them; any other '%' stands as it is.
void print(console_stream &stream, const char *format, va_list arguments);

// Writes what the stream holds. A failed write drops the text: the log is
// second to the program's output.
void flush(console_stream &stream);

// Whether the descriptor is a console (a terminal, a Windows console).
[[nodiscard]] bool is_console(int descriptor);

} // namespace zerik_tool
