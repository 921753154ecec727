/*
 * Preloaded into Quenby (LD_PRELOAD) to swap the file named by
 * ZERIK_SWAP_FOR_FIFO for a FIFO at the moment the program opens it: after
 * any look at the path that came before, as a file swapped by someone else
 * in between would be. A program that checks the path and then opens it
 * hangs on the FIFO; one that checks what it opened does not.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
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
