/*
 * An HDF5 filter plugin for filter 4, szip, decode only: for an HDF5 library
 * built without szip of its own (as many installed from pip are), loaded from
 * a folder of HDF5_PLUGIN_PATH. Each chunk goes to zerik_szip_decode whole,
 * with the four parameters that HDF5 keeps in the dataset's filter pipeline
 * (options_mask, pixels_per_block, bits_per_pixel, pixels_per_scanline).
 *
 * The plugin links no HDF5 library: the one that loads it may be any build
 * (Debian's, a wheel's private copy) and a second one in the process would
 * be worse than none. The few HDF5 functions it calls (the error stack and
 * HDF5's own allocator, in which the chunk buffers live) are looked up in the
 * library that loads it, found by the address it is called from: dlsym's
 * global scope misses a library that Python loaded for an extension module.
 */
#ifndef _GNU_SOURCE
#    define _GNU_SOURCE /* dladdr */
#endif
#include <dlfcn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <H5PLextern.h>
#include <H5Zpublic.h>

#include "zerik_core.h"

#define ZERIK_H5Z_SZIP_ID 4

typedef herr_t (*push_fn)(hid_t, const char *, const char *, unsigned, hid_t, hid_t, hid_t,
                          const char *, ...);
typedef void *(*allocate_fn)(size_t, hbool_t);
typedef herr_t (*free_fn)(void *);

/* What the loading library offers; malloc and free where it offers no
 * allocator of its own (in HDF5's release builds they are the same). */
static struct {
    int looked;
    push_fn push;
    const hid_t *error_class, *major, *minor;
    allocate_fn allocate;
    free_fn release;
} host;

static void find_host(const void *caller)
{
    Dl_info info;
    void *library = NULL;
    host.looked = 1;
    if (caller && dladdr(caller, &info) && info.dli_fname)
        library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    /* Casts through uintptr_t: ISO C keeps object and function pointers apart. */
    host.push = (push_fn)(uintptr_t)dlsym(library, "H5Epush2");
    host.error_class = (const hid_t *)dlsym(library, "H5E_ERR_CLS_g");
    host.major = (const hid_t *)dlsym(library, "H5E_PLINE_g");
    host.minor = (const hid_t *)dlsym(library, "H5E_CANTFILTER_g");
    host.allocate = (allocate_fn)(uintptr_t)dlsym(library, "H5allocate_memory");
    host.release = (free_fn)(uintptr_t)dlsym(library, "H5free_memory");
    if (!host.allocate || !host.release)
        host.allocate = NULL, host.release = NULL;
    /* The handle stays open: the plugin lives as long as the library does. */
}

static void *allocate(size_t size)
{
    return host.allocate ? host.allocate(size, 0) : malloc(size);
}

static void release(void *memory)
{
    if (host.release)
        (void)host.release(memory);
    else
        free(memory);
}

/* Puts a text on HDF5's error stack, under the pipeline's "filter
 * operation failed", which h5py and the tools print. */
__attribute__((format(printf, 2, 3))) static void complain(unsigned line, const char *format, ...)
{
    if (!host.push || !host.error_class || !host.major || !host.minor)
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    (void)vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    (void)host.push(H5E_DEFAULT, "zerik_h5z_szip.c", "zerik_szip_filter", line, *host.error_class,
                    *host.major, *host.minor, "%s", text);
}

#define FAIL(...)                                                                                  \
    do {                                                                                           \
        complain(__LINE__, __VA_ARGS__);                                                           \
        return 0;                                                                                  \
    } while (0)

static size_t szip_filter(unsigned flags, size_t cd_nelmts, const unsigned cd_values[],
                          size_t nbytes, size_t *buf_size, void **buf)
{
    if (!(flags & H5Z_FLAG_REVERSE))
        FAIL("zerik's szip filter decodes only: this HDF5 cannot write szip");
    if (cd_nelmts < 4)
        FAIL("szip filter: %zu parameters, not the four that HDF5 stores", cd_nelmts);
    const zerik_szip_params params = {cd_values[0], cd_values[1], cd_values[2], cd_values[3]};
    const uint8_t *chunk = (const uint8_t *)*buf;
    if (nbytes < 4)
        FAIL("szip chunk of %zu bytes: too short for its 4-byte size", nbytes);
    const uint32_t expected = (uint32_t)chunk[0] | (uint32_t)chunk[1] << 8 |
                              (uint32_t)chunk[2] << 16 | (uint32_t)chunk[3] << 24;
    if (expected == 0)
        FAIL("szip chunk: its size says 0 bytes");
    void *out = allocate(expected);
    if (!out)
        FAIL("szip chunk: no memory for its %lu bytes", (unsigned long)expected);
    size_t written = 0;
    zerik_report report;
    const int status =
        zerik_szip_decode(chunk, nbytes, &params, 1, out, expected, &written, &report);
    if (status != ZERIK_OK) {
        release(out);
        FAIL("szip chunk (options %u, %u pixels per block, %u bits, %u per scanline): %s",
             params.options_mask, params.pixels_per_block, params.bits_per_pixel,
             params.pixels_per_scanline, zerik_status_text(status));
    }
    /* Every pixel or a failure: how the stream ends past them does not
     * matter (fill after the last one may read as blocks beyond it). */
    if (written != expected) {
        release(out);
        FAIL("szip chunk damaged: %zu of its %lu bytes decoded, the stream %s after %zu of %zu "
             "coded bytes",
             written, (unsigned long)expected, zerik_end_text(report.end),
             (size_t)(report.bits_used / 8), nbytes - 4);
    }
    release(*buf);
    *buf = out;
    *buf_size = expected;
    return expected;
}

/* Called when a dataset is created with filter 4: refused, as nothing here
 * can code it. */
static htri_t szip_can_apply(hid_t dcpl, hid_t type, hid_t space)
{
    (void)dcpl, (void)type, (void)space;
    complain(__LINE__, "zerik's szip filter decodes only: this HDF5 cannot write szip");
    return -1;
}

static const H5Z_class2_t szip_class = {
    H5Z_CLASS_T_VERS,
    ZERIK_H5Z_SZIP_ID,
    0, /* no encoder */
    1,
    "szip (zerik, decode only)",
    szip_can_apply,
    NULL,
    szip_filter,
};

H5PL_type_t H5PLget_plugin_type(void)
{
    return H5PL_TYPE_FILTER;
}

/* Called by the library that loads the plugin, before any filter call. */
const void *H5PLget_plugin_info(void)
{
    if (!host.looked)
        find_host(__builtin_return_address(0));
    return &szip_class;
}
