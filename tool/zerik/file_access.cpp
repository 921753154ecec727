// The file system calls of the tool, POSIX flavour.
#include "file_access.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zerik_tool
{
namespace
{

file_error error_of(int code)
{
    switch (code) {
    case ENOENT:
        return file_error::missing;
    case EISDIR:
        return file_error::directory;
    case EACCES:
    case EPERM:
        return file_error::denied;
    case ENOMEM:
        return file_error::no_memory;
    default:
        return file_error::other;
    }
}

read_outcome failed(read_outcome outcome, int code)
{
    outcome.error = error_of(code);
    outcome.code = code;
    return outcome;
}

// Reads until count bytes have come or the file ends; the count that came.
size_t read_fully(int fd, uint8_t *into, size_t count, int &code)
{
    size_t done = 0;
    code = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            code = errno;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

std::atomic<unsigned> temporary_serial{0};

} // namespace

read_outcome read_input_file(const std::string &path, input_bytes &bytes)
{
    read_outcome outcome;
    // Non-blocking, so that opening a FIFO returns at once; the opened file
    // is what gets checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(outcome, errno);
    outcome.opened = true;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(outcome, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        outcome.error = S_ISDIR(info.st_mode) ? file_error::directory : file_error::not_regular;
        return outcome;
    }
    outcome.measured = true;
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > SIZE_MAX) {
        ::close(fd);
        outcome.error = file_error::no_memory;
        return outcome;
    }
    bytes.size = static_cast<size_t>(size);
    bytes.data.reset(static_cast<uint8_t *>(std::malloc(bytes.size ? bytes.size : 1)));
    if (!bytes.data) {
        ::close(fd);
        outcome.error = file_error::no_memory;
        return outcome;
    }
    int code = 0;
    const size_t got = read_fully(fd, bytes.data.get(), bytes.size, code);
    ::close(fd);
    if (got != bytes.size) {
        outcome.error = code ? error_of(code) : file_error::shrank;
        outcome.code = code;
        return outcome;
    }
    return outcome;
}

read_outcome read_standard_input(input_bytes &bytes)
{
    read_outcome outcome;
    outcome.opened = true;
    size_t room = 1 << 16;
    bytes.size = 0;
    bytes.data.reset(static_cast<uint8_t *>(std::malloc(room)));
    for (;;) {
        if (!bytes.data) {
            outcome.error = file_error::no_memory;
            return outcome;
        }
        int code = 0;
        const size_t got =
            read_fully(STDIN_FILENO, bytes.data.get() + bytes.size, room - bytes.size, code);
        bytes.size += got;
        if (code != 0)
            return failed(outcome, code);
        if (bytes.size < room)
            break;
        if (room > SIZE_MAX / 2) {
            outcome.error = file_error::no_memory;
            return outcome;
        }
        room *= 2;
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(bytes.data.get(), room));
        if (grown) {
            (void)bytes.data.release();
            bytes.data.reset(grown);
        } else {
            bytes.data.reset();
        }
    }
    outcome.measured = true;
    return outcome;
}

std::string file_error_text(file_error error, int code)
{
    switch (error) {
    case file_error::none:
        return "no error";
    case file_error::missing:
        return "no such file";
    case file_error::directory:
        return "is a directory";
    case file_error::not_regular:
        return "not a regular file";
    case file_error::denied:
        return "permission denied";
    case file_error::no_memory:
        return "too large: not enough memory";
    case file_error::shrank:
        return "fewer bytes arrived than the file held: it shrank while read";
    case file_error::other:
        break;
    }
    return std::strerror(code);
}

namespace
{

// A named temporary file beside the target: ".NAME.zerik-partial-PID-N", a
// name that says what it is, should a kill leave one behind.
int create_named_temporary(const std::string &target, std::string &temporary)
{
    const size_t slash = target.find_last_of('/');
    const std::string directory_part =
        slash == std::string::npos ? "" : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory_part + "." + base_name_of(target) + ".zerik-partial-" +
                    std::to_string(::getpid()) + "-" +
                    std::to_string(temporary_serial.fetch_add(1));
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

#if defined(O_TMPFILE)
// Where a file without a name can be given one: the descriptor's entry in
// /proc, which linkat follows.
bool proc_fd_available()
{
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}
#endif

} // namespace

bool open_output(const std::string &target, pending_output &output, read_outcome &outcome)
{
    output = pending_output{};
    output.target = target;
#if defined(O_TMPFILE)
    // A new output is written as a file without a name, which linkat then
    // names: one change to the directory instead of two (the directory is
    // what a batch's threads contend for), and nothing left behind by a
    // kill. An output that is there already is replaced by a rename.
    struct stat info;
    if (proc_fd_available() && ::lstat(target.c_str(), &info) != 0 && errno == ENOENT) {
        const std::string directory = directory_of(target);
        output.fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (output.fd >= 0)
            return true;
    }
#endif
    output.fd = create_named_temporary(target, output.temporary);
    if (output.fd < 0) {
        outcome = failed(outcome, errno);
        return false;
    }
    return true;
}

bool write_output(pending_output &output, const void *bytes, size_t count)
{
    const auto *from = static_cast<const uint8_t *>(bytes);
    while (count > 0) {
        const ssize_t wrote = ::write(output.fd, from, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            output.error = wrote < 0 ? errno : EIO;
            return false;
        }
        from += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}

int commit_output(pending_output &output)
{
    if (output.temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(output.fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, output.target.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            if (::close(output.fd) == 0)
                return 0;
            const int code = errno;
            ::unlink(output.target.c_str()); // the name it was just given: nobody else's
            return code;
        }
        if (errno != EEXIST) {
            const int code = errno;
            ::close(output.fd);
            return code;
        }
        // The target appeared meanwhile: a name beside it, then a rename.
        const std::string self_path = self;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temporary;
            const int probe = create_named_temporary(output.target, temporary);
            if (probe < 0)
                break;
            ::close(probe);
            ::unlink(temporary.c_str());
            if (::linkat(AT_FDCWD, self_path.c_str(), AT_FDCWD, temporary.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                output.temporary = temporary;
                break;
            }
        }
        if (output.temporary.empty()) {
            const int code = errno ? errno : EEXIST;
            ::close(output.fd);
            return code;
        }
    }
    int code = ::close(output.fd) == 0 ? 0 : errno;
    output.fd = -1;
    if (code == 0 && std::rename(output.temporary.c_str(), output.target.c_str()) != 0)
        code = errno;
    if (code != 0)
        ::unlink(output.temporary.c_str());
    return code;
}

void abandon_output(pending_output &output)
{
    if (output.fd >= 0)
        ::close(output.fd);
    output.fd = -1;
    if (!output.temporary.empty())
        ::unlink(output.temporary.c_str());
}

file_identity identity_of(const std::string &path, bool follow_links)
{
    struct stat info;
    file_identity identity;
    if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return identity;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.exists = true;
    return identity;
}

std::string directory_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string entry_name_key(const std::string &name)
{
    return name;
}

int make_directory(const std::string &path)
{
    // Each missing parent first, as mkdir -p does.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (slash > 0 && path[slash - 1] != '/')
            (void)::mkdir(path.substr(0, slash).c_str(), 0777);
    if (::mkdir(path.c_str(), 0777) == 0)
        return 0;
    const int code = errno;
    struct stat info;
    if (code == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    return code;
}

bool stderr_is_terminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

bool stdout_is_terminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

void set_stdout_binary() {}
void set_stdin_binary() {}

} // namespace zerik_tool
