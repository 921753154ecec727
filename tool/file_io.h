// Reading a program's input whole and writing its output safely.
//
// Paths are UTF-8 on every platform (WTF-8 on Windows, see utf8_text.h and
// utf8_arguments.h); on Windows they may be of any length the file system
// takes, past the 260 characters of MAX_PATH. The functions print nothing:
// each says what happened as a status, and the program words the message.
// They keep no state and throw nothing; several threads may use them at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zerik_tool
{

#if defined(_WIN32)
// path (UTF-8, WTF-8 on Windows) as the system's wide functions take it:
// made absolute and in the \\?\ form when it is too long for them
// otherwise. Null when it is no WTF-8 or there is no memory. Free with
// std::free.
[[nodiscard]] wchar_t *system_path(const char *path);
#endif

enum class input_status {
    read,           // the whole file arrived
    cannot_open,    // missing, unreadable, or a name the system cannot take
    not_regular,    // a directory, FIFO, device or socket: nothing to read whole
    cannot_measure, // its size could not be had
    too_large,      // larger than the limit asked for
    no_memory,      // no buffer of its size could be had
    short_read,     // fewer bytes arrived than it measured, or a read failed
};

struct input_file {
    input_status status;
    uint64_t size;  // the size measured: set from too_large on, else 0
    uint8_t *bytes; // with read, `size` bytes (heap memory); else null
};

// Reads the file at `path` whole, checking the file it opened: it opens first
// (a FIFO does not block the open), then looks at what it opened (only a
// regular file is read) and measures that same open file, so a path swapped
// for something else in between changes nothing. Release the bytes with
// release_input_file.
[[nodiscard]] input_file read_input_file(const char *path, uint64_t size_limit);

void release_input_file(input_file &file);

// An input read in pieces, for a decoder that keeps memory constant whatever
// the input's size: a file opened and checked as read_input_file does
// (`size` its measured length, of which no more is read), or standard input
// (`size` unknown, read to its end).
struct input_stream {
    input_status status; // read once open; otherwise why it is not
    uint64_t size;       // a file's measured length; UINT64_MAX for standard input
    uint64_t arrived;    // the bytes read so far
    intptr_t handle;     // the system's handle or descriptor; -1 when none
    bool borrowed;       // standard input's: not closed here
};

[[nodiscard]] input_stream open_input_stream(const char *path);
// Standard input (binary mode is the caller's to set on Windows).
[[nodiscard]] input_stream standard_input_stream();
// Reads up to `room` bytes. Returns the count, 0 at the end; a read that
// fails, or a file that ends before its measured size, sets status
// short_read and returns 0.
[[nodiscard]] size_t read_input_piece(input_stream &stream, uint8_t *into, size_t room);
void close_input_stream(input_stream &stream);

enum class output_status {
    written,       // the file stands complete under its name
    cannot_create, // no new file could be made in the output's directory
    cannot_write,  // writing or closing failed (a full disk, an I/O error), or
                   // the writer gave up: nothing was renamed
    cannot_rename, // complete, but it could not be given the output's name
    exists,        // something stands at the name and replacing was not asked for
    is_directory,  // a directory stands at the name: refused before any work
};

// Writes bytes[0, count) to the descriptor, all of them, or returns false
// when a write fails (or writes nothing). On Windows, the descriptor is the C
// runtime's: in text mode, it writes a carriage return before each line feed.
[[nodiscard]] bool write_all(int descriptor, const void *bytes, size_t count);

// An output file open for writing, in binary mode: a descriptor written
// straight through, with no holding of its own (the writers hand over
// large pieces).
struct output_file {
    int descriptor;
    bool failed;   // a write failed: the output is not complete
    bool seekable; // a file of its own, begun at offset 0 (not a device or FIFO)
};

// Writes bytes[0, count) to the file, all of them or, returning false, with
// the file marked failed. The result may go unchecked: the file's mark is
// checked before it is named.
bool write_to(output_file &file, const void *bytes, size_t count);

// Writes bytes[0, count) over the seekable file's bytes from `offset` on, the
// file's position left at its end (a header known only once the rest is
// written); false, the file marked failed, when it cannot.
bool write_over(output_file &file, uint64_t offset, const void *bytes, size_t count);

// Writes the whole content of the output to `file` with write_to, and
// returns false when it cannot.
using output_writer = bool (*)(output_file &file, void *context);

// Writes an output file so that its name shows either what stood there
// before or the whole new content, never a part. The content goes to a new
// file beside it (same directory, so that the rename is atomic), named
// ".NAME.incomplete-XXXXXX" after the output's name NAME, created
// exclusively; it is written, checked and closed, and only then
// renamed onto `path`. On every failure the new file is removed and whatever
// stood at `path` is left as it was. A symbolic link at `path` is replaced by
// the file; its target is never written. An existing file of the name is
// replaced, not rewritten: it gets the new file's owner and the mode that the
// umask gives, and other hard links to it keep the old content. Without
// `replace`, a file or link at the name is left alone instead (exists), and
// the name is taken atomically, so that of two writers one gets it.
//
// Only regular files and links are replaced this way. A device or a FIFO at
// the name (the null device, a pipe to a reader) is written through, as the
// shell's ">" would, whatever `replace` says; a directory is refused.
//
// On Linux, an output whose name is free is written as a file without a
// name in its directory (O_TMPFILE) and named once complete: the same
// guarantees with one change to the directory instead of two, and nothing
// for a kill to leave behind. The writer may then run twice, should another
// file take the name meanwhile: it must write the same content each time.
//
// The content is not forced to the disk (no fsync): a system crash may lose
// the newest output, as with any program that does not sync. A process that
// is killed may leave its ".incomplete" file behind, and never a partial
// output under the real name; remove_temporaries removes them on the way
// out of a signal.
//
// A writer that cannot run twice (it consumes a stream) is `once`: its
// output takes the way of a temporary name, after a look at what stands at
// the name, and the writer runs once whatever happens meanwhile.
[[nodiscard]] output_status write_output_file(const char *path, output_writer writer, void *context,
                                              bool replace = true, bool once = false);

// write_output_file with the content `bytes[0, size)`.
[[nodiscard]] output_status write_output_bytes(const char *path, const void *bytes, size_t size);

// Removes the temporary files that write_output_file calls of this process
// have open at this moment. Safe in a signal handler (POSIX: it only
// unlinks); the calls that made them then find them gone.
void remove_temporaries();

// Points any of the standard descriptors 0 to 2 that is closed at the null
// device, so that the first file the program opens cannot take its number
// and receive what was meant for the console. Call first thing.
void open_closed_standard_streams();

} // namespace zerik_tool
