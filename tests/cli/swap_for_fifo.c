/*
 * Preloaded into a program (LD_PRELOAD) to change the files under it at the
 * moment it opens them, as someone else's would between a look and the
 * open:
 *
 * ZERIK_SWAP_FOR_FIFO=NAME swaps the file NAME for a FIFO. A program that
 * checks the path and then opens it hangs on the FIFO; one that checks what
 * it opened does not.
 *
 * ZERIK_PLANT_LINK=TARGET plants a symbolic link to TARGET at the first
 * temporary output name (".incomplete-") the program creates. A program that
 * creates it exclusively takes another name; one that does not writes
 * TARGET.
 *
 * ZERIK_NO_TMPFILE=1 fails every open with O_TMPFILE, as a file system
 * without files of no name does, so that outputs take temporary names.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void swap_when_named(const char *path)
{
    static int swapped = 0;
    const char *named = getenv("ZERIK_SWAP_FOR_FIFO");
    if (swapped || !named || strcmp(path, named) != 0)
        return;
    swapped = 1;
    unlink(path);
    mkfifo(path, 0600);
}

static void plant_link_when_temporary(const char *path, int flags)
{
    static int planted = 0;
    const char *target = getenv("ZERIK_PLANT_LINK");
    if (planted || !target || !(flags & O_CREAT) || !strstr(path, ".incomplete-"))
        return;
    planted = 1;
    if (symlink(target, path) != 0)
        perror("swap_for_fifo: symlink");
}

static mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_WRAPPER(name)                                                                         \
    int name(const char *path, int flags, ...)                                                     \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_argument(flags, args);                                            \
        va_end(args);                                                                              \
        swap_when_named(path);                                                                     \
        plant_link_when_temporary(path, flags);                                                    \
        if ((flags & O_TMPFILE) == O_TMPFILE && getenv("ZERIK_NO_TMPFILE")) {                      \
            errno = EOPNOTSUPP;                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        int (*next)(const char *, int, ...) =                                                      \
            (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name);                              \
        return next(path, flags, mode);                                                            \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

#define FOPEN_WRAPPER(name)                                                                        \
    FILE *name(const char *path, const char *mode)                                                 \
    {                                                                                              \
        swap_when_named(path);                                                                     \
        FILE *(*next)(const char *, const char *) =                                                \
            (FILE * (*)(const char *, const char *)) dlsym(RTLD_NEXT, #name);                      \
        return next(path, mode);                                                                   \
    }
FOPEN_WRAPPER(fopen)
FOPEN_WRAPPER(fopen64)
