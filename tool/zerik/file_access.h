// The file system as the tool uses it: inputs read whole from regular files
// only, outputs written beside their target and renamed into place, and the
// identities that tell whether two names are one file.
#ifndef ZERIK_TOOL_FILE_ACCESS_H
#define ZERIK_TOOL_FILE_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zerik_tool
{

enum class file_error {
    none,
    missing,     // no such file
    directory,   // a directory where a file was wanted
    not_regular, // a FIFO, a device, a socket
    denied,      // permission denied
    no_memory,   // the bytes do not fit in memory
    shrank,      // fewer bytes arrived than the file held when opened
    other,       // anything else: see the error code
};

// The bytes of one input, read whole. The buffer is malloc'ed so that a
// failure to get it is a message, not an abort.
struct input_bytes {
    std::unique_ptr<uint8_t, void (*)(void *)> data{nullptr, &std::free};
    size_t size = 0;
};

// How far reading an input got, for messages and for Quenby's log (which
// says what it did step by step): opened, then measured, then read.
struct read_outcome {
    file_error error = file_error::none;
    int code = 0; // errno, when error is other
    bool opened = false;
    bool measured = false;
};

// Reads a regular file whole. The file is opened first, without blocking on
// a FIFO, and the opened file itself is then checked and measured, so that
// nothing can be swapped in between.
read_outcome read_input_file(const std::string &path, input_bytes &bytes);

// Reads standard input to its end (a pipe, a file, anything).
read_outcome read_standard_input(input_bytes &bytes);

// A message for a file error: "no such file", "permission denied", ...
std::string file_error_text(file_error error, int code);

// An output being written: a temporary file beside the target (on Linux, a
// file without a name in the target's directory), which commit_output puts
// in place. The target is never opened, so a link there is replaced, never
// followed.
struct pending_output {
    int fd = -1;
    std::string temporary; // empty: the file has no name yet
    std::string target;
    int error = 0; // errno of a failed write
};

// Creates the temporary file beside target. Returns true, or false with the
// error.
bool open_output(const std::string &target, pending_output &output, read_outcome &outcome);
bool write_output(pending_output &output, const void *bytes, size_t count);
// Closes and puts the file in place; on any failure removes the temporary
// file and leaves the target as it was. Returns the errno, 0 on success.
int commit_output(pending_output &output);
// Closes and removes the temporary file.
void abandon_output(pending_output &output);

// A file's identity: the same for two names of one file.
struct file_identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool exists = false;
};
// The identity of what the path names, following links (an input) or not
// (an output, whose own directory entry is what gets replaced).
file_identity identity_of(const std::string &path, bool follow_links);

// The directory part of a path ("." when none) and the rest.
std::string directory_of(const std::string &path);
std::string base_name_of(const std::string &path);
// A base name as its directory tells entries apart: as it is, or on Windows
// without letter case.
std::string entry_name_key(const std::string &name);

// Makes a directory and its missing parents, unless it is there. Returns 0
// or the errno.
int make_directory(const std::string &path);

// Whether standard error / output is a terminal (a console on Windows).
bool stderr_is_terminal();
bool stdout_is_terminal();
// Standard output carries bytes as they are (Windows' text mode would
// add carriage returns).
void set_stdout_binary();
void set_stdin_binary();

} // namespace zerik_tool

#endif
