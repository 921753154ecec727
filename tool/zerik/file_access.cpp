/*
 * Asks the operating system about paths, folders and the standard streams, with a Windows branch
 * and a POSIX branch behind each answer that differs between them. Nothing is kept between calls.
 * Failures come back as values: a status, a false, an identity whose exists stays false, or a
 * reason in words, where make_directory uses the empty string for success. On Windows paths go
 * through wide_path, and its null text is handled before the system sees it. The two functions
 * that switch a standard stream to bytes have to run before data passes through that stream.
 */
#include "file_access.h"

#include "utf8_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#    include <fcntl.h>
#    include <io.h>
#    include <windows.h>
#else
#    include <dirent.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace zerik_tool
{
namespace
{

#if defined(_WIN32)
// A wide path the system takes, however long: the shared module's.
struct wide_path {
    // Owned here and released with free. It can be null, so users of this struct test it before
    // the system call.
    wchar_t *text;
    explicit wide_path(const std::string &path) : text(system_path(path.c_str())) {}
    ~wide_path() { std::free(text); }
    // A copy would free the same pointer twice.
    wide_path(const wide_path &) = delete;
    wide_path &operator=(const wide_path &) = delete;
};

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}
#else
// Here a backslash is an ordinary character of a name, so only the slash splits a path.
bool is_separator(char c)
{
    return c == '/';
}
#endif

size_t last_separator(const std::string &path)
{
    // i stays one past the character looked at, so the unsigned count stops at 0 without wrapping.
    // For "a/b/c", i = 4 finds the slash and 3 is returned.
    for (size_t i = path.size(); i > 0; --i)
        if (is_separator(path[i - 1]))
            return i - 1;
    return std::string::npos;
}

} // namespace

std::string input_failure_text(const std::string &path, input_status status)
{
    switch (status) {
    case input_status::read:
        return "read";
    case input_status::not_regular: {
#if defined(_WIN32)
        const wide_path name(path);
        const DWORD attributes =
            name.text ? GetFileAttributesW(name.text) : INVALID_FILE_ATTRIBUTES;
        // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit too, so it must be ruled
        // out before that bit is tested.
        const bool directory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
        struct stat info;
        const bool directory = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
        return directory ? "is a directory" : "not a regular file";
    }
    case input_status::cannot_open: {
#if defined(_WIN32)
        const wide_path name(path);
        const bool missing = !name.text || GetFileAttributesW(name.text) == INVALID_FILE_ATTRIBUTES;
        if (missing)
            return "no such file";
#else
        struct stat info;
        // A failed stat gives its own reason, such as a parent folder that may not be searched.
        // The checks below run only for a path that is there.
        if (::stat(path.c_str(), &info) != 0)
            return errno == ENOENT ? "no such file" : std::strerror(errno);
        // errno means something only once access has failed, hence the order of the two tests.
        if (::access(path.c_str(), R_OK) != 0 && errno == EACCES)
            return "permission denied";
#endif
        return "cannot be opened";
    }
    case input_status::cannot_measure:
        return "its size cannot be measured";
    case input_status::too_large:
        return "too large";
    case input_status::no_memory:
        return "too large: not enough memory";
    case input_status::short_read:
        return "fewer bytes arrived than the file held";
    }
    return "cannot be read";
}

// Fills a malloc buffer that doubles when full. For 100000 bytes, the first read fills 65536, the
// room becomes 131072, and the second read adds 34464 and stops short, which ends the loop. An
// input of exactly 65536 bytes takes one more read, of nothing, to show its end.
input_file read_standard_input()
{
    size_t room = size_t{1} << 16;
    size_t size = 0;
    auto *bytes = static_cast<uint8_t *>(std::malloc(room));
    while (bytes) {
        size += std::fread(bytes + size, 1, room - size, stdin);
        if (size < room)
            break;
        // Past half of SIZE_MAX doubling would wrap around, so that counts as a failed allocation.
        // A failed realloc leaves the old block alive, which is why it is freed below; the null
        // then ends the loop.
        uint8_t *grown =
            room <= SIZE_MAX / 2 ? static_cast<uint8_t *>(std::realloc(bytes, room * 2)) : nullptr;
        if (!grown)
            std::free(bytes);
        bytes = grown;
        room *= 2;
    }
    if (!bytes)
        return {input_status::no_memory, 0, nullptr};
    // A short read looks the same at the end of the input and at an error; only ferror tells them
    // apart. On an error the bytes are dropped, but their count is still reported.
    if (std::ferror(stdin)) {
        std::free(bytes);
        return {input_status::short_read, size, nullptr};
    }
    return {input_status::read, size, bytes};
}

std::string output_failure_text(output_status status)
{
    switch (status) {
    case output_status::written:
        return "written";
    case output_status::cannot_create:
        return "no new file can be made in its folder";
    case output_status::cannot_write:
        return "the write failed (a full disk?); nothing was left behind";
    case output_status::cannot_rename:
        return "the complete file could not be given this name (a folder there?)";
    case output_status::exists:
        return "it exists: not replaced (give -f to replace it)";
    case output_status::is_directory:
        return "a directory stands there";
    }
    return "cannot be written";
}

// Compare device and inode only when exists is true on both sides: two missing paths both hold
// zeros and would pass for one file.
file_identity identity_of(const std::string &path, bool follow_links)
{
    file_identity identity;
#if defined(_WIN32)
    const wide_path name(path);
    if (!name.text)
        return identity;
    // Windows opens a directory only with the backup flag. The reparse flag opens a link itself
    // instead of its target.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // An access of 0 asks for the file's information only, and sharing everything lets the open
    // succeed beside other users of the file.
    const HANDLE handle =
        CreateFileW(name.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) {
        identity.device = information.dwVolumeSerialNumber;
        // The high half is widened before the shift, since shifting 32 bits by 32 is undefined.
        // High 1 and low 5 give 4294967301.
        identity.inode = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
        identity.exists = true;
    }
    CloseHandle(handle);
#else
    struct stat info;
    if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return identity;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.exists = true;
#endif
    return identity;
}

std::string directory_of(const std::string &path)
{
    const size_t separator = last_separator(path);
    if (separator == std::string::npos)
        return ".";
    // A separator at index 0 is the root and is kept, or "/a" would give an empty directory.
    // "out/a" gives "out".
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::string base_name_of(const std::string &path)
{
    const size_t separator = last_separator(path);
    // A path that ends in a separator has an empty base name.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string entry_name_key(const std::string &name)
{
#if defined(_WIN32)
    // NTFS tells names apart by their upper case, as the invariant locale
    // maps it.
    wchar_t *wide = wide_from_utf8(name.c_str());
    if (!wide)
        return name;
    // The length leaves out the closing zero. Upper-casing in place keeps the number of
    // characters, so that zero still ends the string for the conversion back.
    const int length = static_cast<int>(std::wcslen(wide));
    (void)LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide, length, wide, length, nullptr,
                        nullptr, 0);
    char *folded = utf8_from_wide(wide);
    std::free(wide);
    std::string key = folded ? folded : name;
    std::free(folded);
    return key;
#else
    return name;
#endif
}

std::string make_directory(const std::string &path)
{
    // Each missing parent first, as mkdir -p does; failures there show in
    // the last step.
    for (size_t i = 1; i < path.size(); ++i) {
        // Cuts at the first separator of a run and skips a leading one. "a//b/c" makes "a", then
        // "a//b"; the whole path is left to the last step.
        if (!is_separator(path[i]) || is_separator(path[i - 1]))
            continue;
        const std::string parent = path.substr(0, i);
#if defined(_WIN32)
        const wide_path name(parent);
        if (name.text)
            (void)CreateDirectoryW(name.text, nullptr);
#else
        (void)::mkdir(parent.c_str(), 0777);
#endif
    }
#if defined(_WIN32)
    const wide_path name(path);
    if (!name.text)
        return "not a name the system takes";
    if (CreateDirectoryW(name.text, nullptr))
        return "";
    // Read at once, because the next system call may overwrite it.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(name.text);
    // A directory that is already there counts as success, even if another process made it a
    // moment ago; a file of that name does not.
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "";
    return error == ERROR_ALREADY_EXISTS   ? "a file of that name is there"
           : error == ERROR_PATH_NOT_FOUND ? "its parent is not a directory"
           : error == ERROR_ACCESS_DENIED  ? "permission denied"
                                           : "cannot be made";
#else
    if (::mkdir(path.c_str(), 0777) == 0)
        return "";
    // Saved before stat, which may change errno. stat follows links, so a link to a directory is
    // accepted as one.
    const int code = errno;
    struct stat info;
    if (code == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "";
    return code == EEXIST    ? "a file of that name is there"
           : code == ENOTDIR ? "its parent is not a directory"
           : code == EACCES  ? "permission denied"
                             : std::strerror(code);
#endif
}

bool list_files_below(const std::string &path, std::vector<std::string> &files)
{
    std::vector<std::string> names;
    // Runs parallel to names: folders[i] tells whether names[i] is to be descended into.
    std::vector<bool> folders;
    const std::string prefix = !path.empty() && is_separator(path.back()) ? path : path + "/";
#if defined(_WIN32)
    const wide_path pattern(prefix + "*");
    WIN32_FIND_DATAW found;
    const HANDLE search =
        pattern.text ? FindFirstFileW(pattern.text, &found) : INVALID_HANDLE_VALUE;
    // Searching for "*" below something that is not a directory fails, so this doubles as the test
    // for a directory.
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        char *name = utf8_from_wide(found.cFileName);
        if (name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            names.emplace_back(name);
            // Links and junctions to folders count as plain entries, which keeps the recursion out
            // of cycles.
            folders.push_back((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
        }
        std::free(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
#else
    DIR *directory = ::opendir(path.c_str());
    if (!directory)
        return false;
    while (const dirent *entry = ::readdir(directory)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        struct stat info;
        // d_name is relative to the folder listed, not to the working directory, so lstat needs
        // the prefix.
        const std::string name = prefix + entry->d_name;
        names.emplace_back(entry->d_name);
        folders.push_back(::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    }
    ::closedir(directory);
#endif
    // Sorts indices rather than names, so that folders stays aligned. The search is already closed
    // here, so deep trees do not pile up open handles.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    // A folder's files take the folder's place in the order: "a", "b/x", "c". A folder that cannot
    // be listed is appended under its own name, so it is not lost silently; an empty one adds
    // nothing.
    for (const size_t i : order)
        if (!folders[i] || !list_files_below(prefix + names[i], files))
            files.push_back(prefix + names[i]);
    return true;
}

void expand_wildcards(std::vector<std::string> &names)
{
#if defined(_WIN32)
    std::vector<std::string> expanded;
    for (std::string &name : names) {
        const size_t separator = last_separator(name);
        // Where the last part begins. Wildcards in the folders before it are not expanded.
        const size_t part = separator == std::string::npos ? 0 : separator + 1;
        if (name == "-" || name.find_first_of("*?", part) == std::string::npos) {
            expanded.push_back(std::move(name));
            continue;
        }
        // Keeps its separator, since the search returns bare names: "in\*.bin" gives the folder
        // "in\" and matches such as "in\a.bin".
        const std::string folder = name.substr(0, part);
        std::vector<std::string> matches;
        const wide_path pattern(name);
        WIN32_FIND_DATAW found;
        const HANDLE search =
            pattern.text ? FindFirstFileW(pattern.text, &found) : INVALID_HANDLE_VALUE;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                char *match = utf8_from_wide(found.cFileName);
                if (match && (match[0] != '.' || name[part] == '.') &&
                    std::strcmp(match, ".") != 0 && std::strcmp(match, "..") != 0)
                    matches.push_back(folder + match);
                std::free(match);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (matches.empty()) {
            expanded.push_back(std::move(name));
            continue;
        }
        // Sorted within one pattern only: the order of the arguments stays, and a file matched by
        // two of them appears twice.
        std::sort(matches.begin(), matches.end());
        for (std::string &match : matches)
            expanded.push_back(std::move(match));
    }
    names = std::move(expanded);
#else
    (void)names;
#endif
}

bool stderr_is_terminal()
{
#if defined(_WIN32)
    DWORD mode;
    // The call fails on a handle that is not a console, such as a file or a pipe. Only its success
    // matters; the mode is not used.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

bool stdout_is_terminal()
{
#if defined(_WIN32)
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// Call it before the first write, as bytes already written went out in the former mode. POSIX
// streams have no text mode, so nothing is done there.
void set_stdout_binary()
{
#if defined(_WIN32)
    (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
}

// read_standard_input does not set the mode itself, so this has to come before it.
void set_stdin_binary()
{
#if defined(_WIN32)
    (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
}

} // namespace zerik_tool
