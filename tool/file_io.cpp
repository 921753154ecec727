#include "file_io.h"

#include "decimal_digits.h"
#include "utf8_text.h"

#if defined(_WIN32)
#    include <fcntl.h>
#    include <io.h>
#    include <sys/stat.h>
#    include <windows.h>
#else
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <time.h>
#    include <unistd.h>
#    if defined(__linux__)
#        include <sys/syscall.h>
#    endif
#    if defined(__APPLE__)
#        include <sys/random.h>
#    endif
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace zerik_tool
{
namespace
{

// One read or write call asks for at most this much: Linux moves no more
// than about 2 GiB per call, Windows counts in 32 bits.
constexpr size_t IO_CHUNK = size_t{1} << 30;

// A name component holds at most 255 bytes (NAME_MAX on Linux, 255 UTF-16
// units on Windows, never more than the UTF-8 bytes).
constexpr size_t NAME_MAX_BYTES = 255;
constexpr char TEMPORARY_MARK[] = ".incomplete-";
constexpr size_t RANDOM_CHARACTERS = 6;
constexpr int CREATE_ATTEMPTS = 100;

#if defined(_WIN32)
// The \\?\ prefix lifts the MAX_PATH limit of 260 characters, terminator
// included; directories have 12 fewer (room for an 8.3 name). The prefix
// takes only absolute paths, in which the system changes nothing more (no
// "..", no "/", no trailing dots), so a long path is first made absolute the
// way the system would.
constexpr size_t LONGEST_PLAIN_PATH = 247;

} // namespace

wchar_t *system_path(const char *path)
{
    wchar_t *wide = wide_from_utf8(path);
    if (!wide || std::wcsncmp(wide, L"\\\\?\\", 4) == 0 || std::wcsncmp(wide, L"\\\\.\\", 4) == 0)
        return wide;
    const DWORD needed = GetFullPathNameW(wide, 0, nullptr, nullptr);
    auto *full = static_cast<wchar_t *>(std::malloc((needed + 1) * sizeof(wchar_t)));
    const DWORD length = full && needed ? GetFullPathNameW(wide, needed + 1, full, nullptr) : 0;
    if (length == 0 || length > needed || length <= LONGEST_PLAIN_PATH) {
        std::free(full);
        return wide; // short enough as it is, or left to the system to judge
    }
    std::free(wide);
    // \\server\share\... becomes \\?\UNC\server\share\...
    const bool unc = std::wcsncmp(full, L"\\\\", 2) == 0;
    const wchar_t *prefix = unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
    const wchar_t *rest = unc ? full + 2 : full;
    const size_t prefix_length = std::wcslen(prefix);
    const size_t rest_length = std::wcslen(rest);
    auto *prefixed =
        static_cast<wchar_t *>(std::malloc((prefix_length + rest_length + 1) * sizeof(wchar_t)));
    if (prefixed) {
        std::memcpy(prefixed, prefix, prefix_length * sizeof(wchar_t));
        std::memcpy(prefixed + prefix_length, rest, (rest_length + 1) * sizeof(wchar_t));
    }
    std::free(full);
    return prefixed;
}

namespace
{

struct open_input {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~open_input()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

input_status open_and_measure(const char *path, open_input &input, uint64_t &size)
{
    wchar_t *name = system_path(path);
    if (!name)
        return input_status::cannot_open;
    // Backup semantics let a directory open too, so that it is told apart
    // from a missing file; sharing everything keeps others' work undisturbed.
    input.handle =
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::free(name);
    if (input.handle == INVALID_HANDLE_VALUE)
        return input_status::cannot_open;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(input.handle) != FILE_TYPE_DISK)
        return input_status::not_regular;
    if (!GetFileInformationByHandle(input.handle, &information))
        return input_status::cannot_measure;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return input_status::not_regular;
    size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    return input_status::read;
}

size_t read_some(const open_input &input, uint8_t *into, size_t wanted)
{
    DWORD got = 0;
    if (!ReadFile(input.handle, into, static_cast<DWORD>(wanted), &got, nullptr))
        return 0;
    return got;
}
#else
struct open_input {
    int descriptor = -1;
    ~open_input()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
};

input_status open_and_measure(const char *path, open_input &input, uint64_t &size)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    input.descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (input.descriptor < 0)
        return input_status::cannot_open;
    struct stat information;
    if (fstat(input.descriptor, &information) != 0)
        return input_status::cannot_measure;
    if (!S_ISREG(information.st_mode))
        return input_status::not_regular;
    const int flags = fcntl(input.descriptor, F_GETFL);
    if (flags < 0 || fcntl(input.descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return input_status::cannot_open;
    size = static_cast<uint64_t>(information.st_size);
    return input_status::read;
}

size_t read_some(const open_input &input, uint8_t *into, size_t wanted)
{
    for (;;) {
        const ssize_t got = read(input.descriptor, into, wanted);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            return 0;
    }
}
#endif

// A random suffix for a temporary name: O_EXCL, not the suffix, is what
// keeps two writers apart, so it needs to be unlikely to collide, not
// secret. Should the system's source fail, the stack's place (which address
// randomisation moves) and the count of names made so far stand in.
void put_random_characters(char *into, uint64_t attempt)
{
    static std::atomic<uint64_t> calls{0};
    constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
#if defined(_WIN32)
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t state = static_cast<uint64_t>(now.QuadPart) ^
                     (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                     (static_cast<uint64_t>(GetCurrentThreadId()) << 16);
#else
    uint64_t state = 0;
    if (getentropy(&state, sizeof state) != 0)
        state = reinterpret_cast<uintptr_t>(&state);
#endif
    state ^= (calls.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15u) ^ attempt;
    // splitmix64's finalizer spreads every input bit over the result.
    state = (state ^ state >> 30) * 0xBF58476D1CE4E5B9u;
    state = (state ^ state >> 27) * 0x94D049BB133111EBu;
    state ^= state >> 31;
    for (size_t i = 0; i < RANDOM_CHARACTERS; ++i, state /= sizeof ALPHABET - 1)
        into[i] = ALPHABET[state % (sizeof ALPHABET - 1)];
}

bool is_separator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// "DIR/.NAME.incomplete-" for "DIR/NAME", with room for the random
// characters and the terminator after it; NAME is cut, at a character's
// boundary, where the whole would not fit a name component. Null when there
// is no memory. Sets `random_at` to where the random characters go.
char *temporary_name_stem(const char *path, size_t &random_at)
{
    const size_t length = std::strlen(path);
    size_t name_at = length;
    while (name_at > 0 && !is_separator(path[name_at - 1]))
        --name_at;
#if defined(_WIN32)
    if (name_at == 0 && length >= 2 && path[1] == ':') // "C:NAME", relative to a drive
        name_at = 2;
#endif
    constexpr size_t ADDED = 1 + sizeof TEMPORARY_MARK - 1 + RANDOM_CHARACTERS;
    size_t name_bytes = length - name_at;
    if (name_bytes + ADDED > NAME_MAX_BYTES) {
        name_bytes = NAME_MAX_BYTES - ADDED;
        while (name_bytes > 0 &&
               (static_cast<unsigned char>(path[name_at + name_bytes]) & 0xC0) == 0x80)
            --name_bytes; // cut before a character, never inside one
    }
    auto *name = static_cast<char *>(std::malloc(name_at + name_bytes + ADDED + 1));
    if (!name)
        return nullptr;
    char *at = name;
    std::memcpy(at, path, name_at);
    at += name_at;
    *at++ = '.';
    std::memcpy(at, path + name_at, name_bytes);
    at += name_bytes;
    std::memcpy(at, TEMPORARY_MARK, sizeof TEMPORARY_MARK - 1);
    at += sizeof TEMPORARY_MARK - 1;
    random_at = static_cast<size_t>(at - name);
    at[RANDOM_CHARACTERS] = '\0';
    return name;
}

// The temporary names this process has open, for remove_temporaries: a
// slot per file being written (a batch writes one per thread). Whoever
// takes a name out of its slot first owns it: the writer, to free it, or a
// signal's handler, to remove the file (the name's memory is then left to
// the process's end, which follows at once). `creating` counts the threads
// between their look at `closing` and their file's slot, so that the
// handler can wait for them: no file is made once it has looked.
constexpr size_t TEMPORARY_SLOTS = 1024;
std::atomic<char *> live_temporaries[TEMPORARY_SLOTS];
std::atomic<bool> closing{false};
std::atomic<int> creating{0};
// The name this thread is inside that count for: a handler that interrupts
// the very thread it would wait for (a batch of one thread runs its jobs on
// the thread that takes the signals) cannot wait for it, so it removes the
// file of that name itself, should it have been made.
thread_local std::atomic<const char *> creating_here{nullptr};

size_t hold_temporary(char *name)
{
    for (size_t slot = 0; slot < TEMPORARY_SLOTS; ++slot) {
        char *expected = nullptr;
        if (live_temporaries[slot].compare_exchange_strong(expected, name))
            return slot;
    }
    return TEMPORARY_SLOTS; // no room: only this file may outlive a signal
}

// Frees the name unless a signal's handler has taken it.
void let_go_temporary(size_t slot, char *name)
{
    if (slot == TEMPORARY_SLOTS || live_temporaries[slot].exchange(nullptr) != nullptr)
        std::free(name);
}

struct temporary_file {
    char *name;     // heap memory; null when none was made
    int descriptor; // open for writing, binary; -1 when none was made
    size_t slot;    // where remove_temporaries finds it
};

void remove_file(const char *path)
{
#if defined(_WIN32)
    if (wchar_t *wide = system_path(path)) {
        _wunlink(wide);
        std::free(wide);
    }
#else
    unlink(path);
#endif
}

// A new file of the name, open for writing in binary mode, or -1 with
// `taken` saying whether a file of that name exists (a link included, which is
// never followed).
int create_new_file(const char *name, bool &taken)
{
#if defined(_WIN32)
    wchar_t *wide = system_path(name);
    const int descriptor =
        wide ? _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE)
             : -1;
    std::free(wide);
#else
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
#endif
    taken = descriptor < 0 && errno == EEXIST;
    return descriptor;
}

// Makes a file under a fresh temporary name beside `path` with `make`, which
// gives a descriptor (or 0, when it opens none) or -1, with `taken` saying
// whether the name was in use; then the name has a slot for
// remove_temporaries.
using temporary_maker = int (*)(const char *name, const void *context, bool &taken);

temporary_file take_temporary_name(const char *path, temporary_maker make, const void *context)
{
    size_t random_at = 0;
    char *name = temporary_name_stem(path, random_at);
    if (!name)
        return {nullptr, -1, TEMPORARY_SLOTS};
    creating.fetch_add(1);
    creating_here.store(name);
    bool taken = !closing.load();
    for (int attempt = 0; taken && attempt < CREATE_ATTEMPTS; ++attempt) {
        put_random_characters(name + random_at, static_cast<uint64_t>(attempt));
        const int descriptor = make(name, context, taken);
        if (descriptor >= 0) {
            const size_t slot = hold_temporary(name);
            creating_here.store(nullptr);
            creating.fetch_sub(1);
            return {name, descriptor, slot};
        }
    }
    creating_here.store(nullptr);
    creating.fetch_sub(1);
    std::free(name);
    return {nullptr, -1, TEMPORARY_SLOTS};
}

int make_new_file(const char *name, const void *, bool &taken)
{
    return create_new_file(name, taken);
}

// Creates a new file of a temporary name beside `path`.
temporary_file create_temporary_beside(const char *path)
{
    return take_temporary_name(path, &make_new_file, nullptr);
}

#if defined(__linux__) && defined(O_TMPFILE)
int link_open_file(const char *name, const void *self, bool &taken)
{
    if (linkat(AT_FDCWD, static_cast<const char *>(self), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    taken = errno == EEXIST;
    return -1;
}

// A temporary name beside `path` for the open file `self` (its
// /proc/self/fd name), taken exclusively: linkat, like O_EXCL, never
// follows nor replaces what stands at a name. No descriptor comes with it.
temporary_file link_temporary_beside(const char *self, const char *path)
{
    temporary_file linked = take_temporary_name(path, &link_open_file, self);
    linked.descriptor = -1;
    return linked;
}
#endif

bool close_descriptor(int descriptor)
{
#if defined(_WIN32)
    return _close(descriptor) == 0;
#else
    // After EINTR the descriptor is closed on Linux, and retrying could close
    // another thread's new one.
    return close(descriptor) == 0 || errno == EINTR;
#endif
}

// Gives the complete temporary file the output's name: over whatever file
// or link stands there, or, without `replace`, only where nothing does.
output_status name_temporary(const char *from, const char *to, bool replace)
{
#if defined(_WIN32)
    wchar_t *wide_from = system_path(from);
    wchar_t *wide_to = system_path(to);
    const bool renamed = wide_from && wide_to &&
                         MoveFileExW(wide_from, wide_to, replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const DWORD error = GetLastError();
    std::free(wide_from);
    std::free(wide_to);
    if (renamed)
        return output_status::written;
    return !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
               ? output_status::exists
               : output_status::cannot_rename;
#else
#    if defined(__linux__) && defined(SYS_renameat2)
    // glibc keeps rename() among its stdio code, which a run otherwise
    // leaves alone: calling it maps 64 KiB more of the C library. Kernels
    // before 3.15 lack the call, some file systems the flag.
    constexpr unsigned RENAME_NO_REPLACE = 1;
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, replace ? 0u : RENAME_NO_REPLACE) == 0)
        return output_status::written;
    if (errno == EEXIST)
        return output_status::exists;
    if (errno != ENOSYS && errno != EINVAL)
        return output_status::cannot_rename;
#    endif
    if (replace)
        return std::rename(from, to) == 0 ? output_status::written : output_status::cannot_rename;
    // A hard link takes a name only where none stands.
    if (link(from, to) != 0)
        return errno == EEXIST ? output_status::exists : output_status::cannot_rename;
    unlink(from);
    return output_status::written;
#endif
}

// What stands at an output's name, a link not followed.
enum class standing {
    nothing,     // no entry (or none that can be seen: creating will tell)
    replaceable, // a regular file or a link
    passage,     // a device, a FIFO: written through
    directory,
};

#if defined(_WIN32)
standing what_stands_at(const char *path)
{
    wchar_t *wide = system_path(path);
    if (!wide)
        return standing::nothing;
    const HANDLE handle = CreateFileW(
        wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    std::free(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return standing::nothing;
    standing found = standing::replaceable;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        found = standing::passage;
    else if (GetFileInformationByHandle(handle, &information) &&
             (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
             !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        found = standing::directory;
    CloseHandle(handle);
    return found;
}

int open_passage(const char *path)
{
    wchar_t *wide = system_path(path);
    const int descriptor = wide ? _wopen(wide, _O_WRONLY | _O_BINARY | _O_NOINHERIT) : -1;
    std::free(wide);
    return descriptor;
}

bool still_a_passage(int descriptor)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) != FILE_TYPE_DISK;
}
#else
standing what_stands_at(const char *path)
{
    struct stat information;
    if (lstat(path, &information) != 0)
        return standing::nothing;
    if (S_ISDIR(information.st_mode))
        return standing::directory;
    if (S_ISREG(information.st_mode) || S_ISLNK(information.st_mode))
        return standing::replaceable;
    return standing::passage;
}

int open_passage(const char *path)
{
    // No O_CREAT: should the entry be gone, nothing is made in its place.
    // A FIFO's open waits for its reader, as the shell's would.
    return open(path, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
}

bool still_a_passage(int descriptor)
{
    struct stat information;
    return fstat(descriptor, &information) == 0 && !S_ISREG(information.st_mode) &&
           !S_ISDIR(information.st_mode);
}
#endif

struct byte_content {
    const void *bytes;
    size_t size;
};

bool write_bytes(output_file &file, void *context)
{
    const auto &content = *static_cast<const byte_content *>(context);
    return write_to(file, content.bytes, content.size);
}

// Runs the writer over the open file; true when the whole content arrived.
bool produce(int descriptor, output_writer writer, void *context, bool seekable)
{
    output_file file{descriptor, false, seekable};
    const bool produced = writer(file, context);
    return produced && !file.failed;
}

// Writes straight into the device or FIFO at the name; `through` false when
// it turned out to be none by the time it was open (the replacing way then
// takes over).
output_status write_through(const char *path, output_writer writer, void *context, bool &through)
{
    through = true;
    const int descriptor = open_passage(path);
    if (descriptor < 0)
        return output_status::cannot_create;
    if (!still_a_passage(descriptor)) {
        close_descriptor(descriptor);
        through = false;
        return output_status::cannot_create;
    }
    const bool produced = produce(descriptor, writer, context, false);
    const bool closed = close_descriptor(descriptor);
    return produced && closed ? output_status::written : output_status::cannot_write;
}

#if defined(__linux__) && defined(O_TMPFILE)
// Whether /proc/self/fd names the open files, which linkat needs: asked once
// a run, since a batch writes thousands of outputs. Threads that ask at the
// same time get the same answer.
bool descriptors_have_names()
{
    static std::atomic<int> known{0}; // 0 not yet asked, 1 yes, 2 no
    int answer = known.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = access("/proc/self/fd", X_OK) == 0 ? 1 : 2;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer == 1;
}

// A new output, where nothing stands at the name yet, is written as a file
// without a name in the output's directory, which linkat then names: one
// change to the directory instead of two (a create and a rename), which is
// what many outputs written at once into one folder contend for, and
// nothing for a kill to leave behind. Sets `tried` and gives the status when
// it wrote the output, good or bad, or found the name taken meanwhile
// without `replace`; leaves `tried` false when it could not start or another
// file took the name meanwhile, for the rename's way to take over (and
// replace it) with a writer run afresh.
output_status write_unnamed_then_link(const char *path, output_writer writer, void *context,
                                      bool replace, bool &tried)
{
    tried = false;
    if (!descriptors_have_names())
        return output_status::cannot_create;
    const char *slash = std::strrchr(path, '/');
    const size_t directory_length = slash ? static_cast<size_t>(slash - path) : 0;
    auto *directory = static_cast<char *>(std::malloc(directory_length + 2));
    if (!directory)
        return output_status::cannot_create;
    if (!slash)
        std::memcpy(directory, ".", 2);
    else if (directory_length == 0)
        std::memcpy(directory, "/", 2);
    else {
        std::memcpy(directory, path, directory_length);
        directory[directory_length] = '\0';
    }
    const int descriptor = open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    std::free(directory);
    if (descriptor < 0)
        return output_status::cannot_create; // no such files here: the rename's way
    if (!produce(descriptor, writer, context, true)) {
        close_descriptor(descriptor);
        tried = true;
        return output_status::cannot_write;
    }
    // The descriptor's name, "/proc/self/fd/N", put together backwards.
    constexpr char FD_FOLDER[] = "/proc/self/fd/";
    char room[sizeof FD_FOLDER + MAX_DECIMAL_DIGITS];
    char *end = room + sizeof room - 1;
    *end = '\0';
    char *self = put_digits_before(end, static_cast<unsigned>(descriptor)) - (sizeof FD_FOLDER - 1);
    std::memcpy(self, FD_FOLDER, sizeof FD_FOLDER - 1);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
        tried = true;
        if (!close_descriptor(descriptor)) {
            unlink(path); // the name it was given a moment ago, nobody else's
            return output_status::cannot_write;
        }
        return output_status::written;
    }
    // The name is taken (the only look at it, since a new output is the
    // common case): what stands there says what comes next.
    const standing found = errno == EEXIST ? what_stands_at(path) : standing::nothing;
    if (found == standing::directory || (found == standing::replaceable && !replace)) {
        close_descriptor(descriptor);
        tried = true;
        return found == standing::directory ? output_status::is_directory : output_status::exists;
    }
    if (found != standing::replaceable) {
        // A device or FIFO to write through, a name gone again, a link that
        // failed otherwise: the other ways, with the writer run afresh.
        close_descriptor(descriptor);
        return output_status::cannot_create;
    }
    // A file to replace: the complete content takes a temporary name beside
    // it, then the rename puts it in place, as on the rename's way.
    tried = true;
    const temporary_file temporary = link_temporary_beside(self, path);
    const bool closed = close_descriptor(descriptor);
    if (!temporary.name)
        return output_status::cannot_create;
    const output_status status =
        closed ? name_temporary(temporary.name, path, true) : output_status::cannot_write;
    if (status != output_status::written)
        unlink(temporary.name);
    let_go_temporary(temporary.slot, temporary.name);
    return status;
}
#endif

} // namespace

input_file read_input_file(const char *path, uint64_t size_limit)
{
    open_input input;
    uint64_t size = 0;
    const input_status opened = open_and_measure(path, input, size);
    if (opened != input_status::read)
        return {opened, 0, nullptr};
    if (size > size_limit || size > SIZE_MAX)
        return {input_status::too_large, size, nullptr};
    const auto byte_count = static_cast<size_t>(size);
    // Zero-filled, so that no byte of it is undefined whatever the reads do.
    auto *bytes = static_cast<uint8_t *>(std::calloc(byte_count ? byte_count : 1, 1));
    if (!bytes)
        return {input_status::no_memory, size, nullptr};
    size_t arrived = 0;
    while (arrived < byte_count) {
        const size_t wanted = byte_count - arrived < IO_CHUNK ? byte_count - arrived : IO_CHUNK;
        const size_t got = read_some(input, bytes + arrived, wanted);
        if (got == 0)
            break;
        arrived += got;
    }
    if (arrived < byte_count) {
        std::free(bytes);
        return {input_status::short_read, size, nullptr};
    }
    return {input_status::read, size, bytes};
}

void release_input_file(input_file &file)
{
    std::free(file.bytes);
    file.bytes = nullptr;
}

input_stream open_input_stream(const char *path)
{
    open_input input;
    uint64_t size = 0;
    const input_status opened = open_and_measure(path, input, size);
    if (opened != input_status::read)
        return {opened, 0, 0, -1, false};
#if defined(_WIN32)
    const auto handle = reinterpret_cast<intptr_t>(input.handle);
    input.handle = INVALID_HANDLE_VALUE;
#else
    const intptr_t handle = input.descriptor;
    input.descriptor = -1;
#endif
    return {input_status::read, size, 0, handle, false};
}

input_stream standard_input_stream()
{
    return {input_status::read, UINT64_MAX, 0, 0, true};
}

size_t read_input_piece(input_stream &stream, uint8_t *into, size_t room)
{
    if (stream.status != input_status::read || stream.handle < 0)
        return 0;
    if (!stream.borrowed && stream.size - stream.arrived < room)
        room = static_cast<size_t>(stream.size - stream.arrived);
    if (room > IO_CHUNK)
        room = IO_CHUNK;
    if (room == 0)
        return 0;
    size_t got = 0;
    bool failed = false;
    if (stream.borrowed) {
#if defined(_WIN32)
        const int count = _read(0, into, static_cast<unsigned>(room));
        failed = count < 0;
        got = failed ? 0 : static_cast<size_t>(count);
#else
        for (;;) {
            const ssize_t count = read(0, into, room);
            if (count < 0 && errno == EINTR)
                continue;
            failed = count < 0;
            got = failed ? 0 : static_cast<size_t>(count);
            break;
        }
#endif
    } else {
        open_input input;
#if defined(_WIN32)
        input.handle = reinterpret_cast<HANDLE>(stream.handle);
        got = read_some(input, into, room);
        input.handle = INVALID_HANDLE_VALUE;
#else
        input.descriptor = static_cast<int>(stream.handle);
        got = read_some(input, into, room);
        input.descriptor = -1;
#endif
        // A file that ends before its measured size was cut while read.
        failed = got == 0;
    }
    if (failed)
        stream.status = input_status::short_read;
    stream.arrived += got;
    return got;
}

void close_input_stream(input_stream &stream)
{
    if (stream.handle >= 0 && !stream.borrowed) {
#if defined(_WIN32)
        CloseHandle(reinterpret_cast<HANDLE>(stream.handle));
#else
        close(static_cast<int>(stream.handle));
#endif
    }
    stream.handle = -1;
}

bool write_all(int descriptor, const void *bytes, size_t count)
{
    const auto *from = static_cast<const char *>(bytes);
    while (count > 0) {
        const size_t wanted = count < IO_CHUNK ? count : IO_CHUNK;
#if defined(_WIN32)
        const int written = _write(descriptor, from, static_cast<unsigned>(wanted));
#else
        const ssize_t written = write(descriptor, from, wanted);
        if (written < 0 && errno == EINTR)
            continue;
#endif
        if (written <= 0)
            return false;
        from += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool write_to(output_file &file, const void *bytes, size_t count)
{
    if (!file.failed && !write_all(file.descriptor, bytes, count))
        file.failed = true;
    return !file.failed;
}

bool write_over(output_file &file, uint64_t offset, const void *bytes, size_t count)
{
    if (file.failed || !file.seekable) {
        file.failed = true;
        return false;
    }
#if defined(_WIN32)
    const bool written = _lseeki64(file.descriptor, static_cast<__int64>(offset), SEEK_SET) >= 0 &&
                         write_all(file.descriptor, bytes, count) &&
                         _lseeki64(file.descriptor, 0, SEEK_END) >= 0;
#else
    const auto *from = static_cast<const char *>(bytes);
    bool written = true;
    while (count > 0 && written) {
        const ssize_t put = pwrite(file.descriptor, from, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        if (written) {
            from += put;
            count -= static_cast<size_t>(put);
            offset += static_cast<uint64_t>(put);
        }
    }
#endif
    if (!written)
        file.failed = true;
    return written;
}

output_status write_output_file(const char *path, output_writer writer, void *context, bool replace,
                                bool once)
{
#if defined(__linux__) && defined(O_TMPFILE)
    // (A writer that runs once takes the rename's way, which looks at the
    // name first and never runs it again.)
    bool tried = false;
    const output_status unnamed =
        once ? output_status::cannot_create
             : write_unnamed_then_link(path, writer, context, replace, tried);
    if (tried)
        return unnamed;
#else
    (void)once;
#endif
    const standing found = what_stands_at(path);
    if (found == standing::directory)
        return output_status::is_directory;
    if (found == standing::passage) {
        bool through = false;
        const output_status status = write_through(path, writer, context, through);
        if (through)
            return status;
    } else if (found == standing::replaceable && !replace) {
        return output_status::exists;
    }
    const temporary_file temporary = create_temporary_beside(path);
    if (!temporary.name)
        return output_status::cannot_create;
    // Both steps run even after the first failed, so that the file is closed.
    const bool produced = produce(temporary.descriptor, writer, context, true);
    const bool closed = close_descriptor(temporary.descriptor);
    output_status status = output_status::cannot_write;
    if (produced && closed)
        status = name_temporary(temporary.name, path, replace);
    if (status != output_status::written)
        remove_file(temporary.name);
    let_go_temporary(temporary.slot, temporary.name);
    return status;
}

output_status write_output_bytes(const char *path, const void *bytes, size_t size)
{
    byte_content content{bytes, size};
    return write_output_file(path, &write_bytes, &content);
}

void remove_temporaries()
{
    closing.store(true);
    const char *interrupted_here = creating_here.load();
    const int mine = interrupted_here ? 1 : 0;
    // The files being made now are made in microseconds; a thread that the
    // signal interrupted inside the count is given a tenth of a second.
    for (int wait = 0; creating.load() > mine && wait < 100; ++wait) {
#if defined(_WIN32)
        Sleep(1);
#else
        const timespec millisecond{0, 1000000};
        nanosleep(&millisecond, nullptr);
#endif
    }
    for (std::atomic<char *> &slot : live_temporaries)
        if (char *name = slot.exchange(nullptr)) {
#if defined(_WIN32)
            remove_file(name);
#else
            unlink(name);
#endif
        }
    // Made and perhaps not yet in its slot; or not made, and then no file
    // has the name, its random part unlikely to be another's.
    if (interrupted_here)
        remove_file(interrupted_here);
}

void open_closed_standard_streams()
{
#if defined(_WIN32)
    // A console program started without one of its handles gets a C
    // runtime descriptor that is not open: it is pointed at the null device.
    // (A handle that is open but leads nowhere cannot be taken by a file.)
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) >= 0)
            continue;
        // _dup2 puts it at exactly this number, which the streams use.
        const int null_device =
            _open("NUL", (descriptor == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY | _O_NOINHERIT);
        if (null_device >= 0 && null_device != descriptor) {
            _dup2(null_device, descriptor);
            _close(null_device);
        }
    }
#else
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, since those before it are open.
        const int null_device = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (null_device >= 0 && null_device != descriptor) {
            dup2(null_device, descriptor);
            close(null_device);
        }
    }
#endif
}

} // namespace zerik_tool
