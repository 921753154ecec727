// What zerik asks of the file system beyond reading an input whole and
// writing an output safely (file_io.h, shared with Quenby): the wording of a
// failed read, standard input, the identities that tell whether two names
// are one file, folders for the outputs, and terminals.
#ifndef ZERIK_TOOL_FILE_ACCESS_H
#define ZERIK_TOOL_FILE_ACCESS_H

#include "file_io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zerik_tool
{

// Why a file that read_input_file did not read was not read: "no such
// file", "permission denied", "is a directory", ... The file is looked at
// again for the wording only.
std::string input_failure_text(const std::string &path, input_status status);

// Reads standard input to its end (a pipe, a file, anything), in binary
// mode. The bytes as read_input_file gives them, to release with
// release_input_file; status read, no_memory or short_read (a read error).
input_file read_standard_input();

// What an output status says, for a message.
std::string output_failure_text(output_status status);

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

// Makes a directory and its missing parents, unless it is there. Returns ""
// or the reason it could not.
std::string make_directory(const std::string &path);

// When `path` is a directory, appends the files below it (every level; the
// entries of each folder in byte order of their names, links to folders not
// followed) and returns true; false, appending nothing, for anything else.
bool list_files_below(const std::string &path, std::vector<std::string> &files);

// On Windows, where the shell hands "*.bin" over as it is, replaces each
// name whose last part holds a * or ? by the names of the entries it
// matches (in the order of their names; those beginning with a dot only for
// a pattern that does), or leaves it when nothing matches, as a POSIX shell
// would. Elsewhere the shell has done it, and nothing changes.
void expand_wildcards(std::vector<std::string> &names);

// Whether standard error / output is a terminal (a console on Windows).
bool stderr_is_terminal();
bool stdout_is_terminal();
// Standard input and output carry bytes as they are (Windows' text mode
// would turn line feeds into CR LF, and stop at a ^Z).
void set_stdout_binary();
void set_stdin_binary();

} // namespace zerik_tool

#endif
