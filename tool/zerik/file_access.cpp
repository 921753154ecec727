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

bool open_output(const std::string &target, pending_output &output, read_outcome &outcome)
{
    const size_t slash = target.find_last_of('/');
    const std::string directory_part =
        slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // A name that says what it is, should a kill leave one behind.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = directory_part + "." + base_name_of(target) +
                                      ".zerik-partial-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(temporary_serial.fetch_add(1));
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            outcome = failed(outcome, errno);
            return false;
        }
        output.file = ::fdopen(fd, "wb");
        if (!output.file) {
            outcome = failed(outcome, errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        output.temporary = temporary;
        output.target = target;
        return true;
    }
    outcome = failed(outcome, EEXIST);
    return false;
}

bool write_output(pending_output &output, const void *bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, output.file) == count;
}

int commit_output(pending_output &output)
{
    int code = 0;
    if (std::fflush(output.file) != 0 || std::ferror(output.file))
        code = errno ? errno : EIO;
    if (std::fclose(output.file) != 0 && code == 0)
        code = errno ? errno : EIO;
    output.file = nullptr;
    if (code == 0 && std::rename(output.temporary.c_str(), output.target.c_str()) != 0)
        code = errno;
    if (code != 0)
        ::unlink(output.temporary.c_str());
    return code;
}

void abandon_output(pending_output &output)
{
    if (output.file)
        std::fclose(output.file);
    output.file = nullptr;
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
