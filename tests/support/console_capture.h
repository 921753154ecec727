// Runs a piece of code with standard output and standard error sent to
// files, and hands back what each received.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#if defined(_WIN32)
#    include <io.h>
#    define ZT_DUP _dup
#    define ZT_DUP2 _dup2
#    define ZT_CLOSE _close
#    define ZT_FILENO _fileno
#else
#    include <unistd.h>
#    define ZT_DUP dup
#    define ZT_DUP2 dup2
#    define ZT_CLOSE close
#    define ZT_FILENO fileno
#endif

namespace zerik_test
{

struct transcript {
    std::string out;
    std::string err;
};

namespace detail
{

inline std::string read_all(std::FILE *file)
{
    std::string text;
    std::rewind(file);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

} // namespace detail

// With `merged`, both streams go to one file, in the order the bytes reached
// the descriptors, and the result's `out` holds them all.
template <class Body> transcript capture_console(Body &&body, bool merged = false)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE *out_file = std::tmpfile();
    std::FILE *err_file = merged ? out_file : std::tmpfile();
    const int saved_out = ZT_DUP(1);
    const int saved_err = ZT_DUP(2);
    ZT_DUP2(ZT_FILENO(out_file), 1);
    ZT_DUP2(ZT_FILENO(err_file), 2);

    std::forward<Body>(body)();

    std::fflush(stdout);
    std::fflush(stderr);
    ZT_DUP2(saved_out, 1);
    ZT_DUP2(saved_err, 2);
    ZT_CLOSE(saved_out);
    ZT_CLOSE(saved_err);

    transcript result;
    result.out = detail::read_all(out_file);
    if (!merged) {
        result.err = detail::read_all(err_file);
        std::fclose(err_file);
    }
    std::fclose(out_file);
    return result;
}

} // namespace zerik_test
