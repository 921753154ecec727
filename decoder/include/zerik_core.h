/*
 * zerik_core.h - ZerikCore, the quiet interface of the Zerik decoder for
 * packets coded with the lossless algorithm of CCSDS 121.0 (adaptive Rice
 * coding over a unit-delay predictor), 1- to 32-bit samples, signed or
 * unsigned, with or without the predictor, as libaec and GRIB2 code them.
 *
 * The same decoder as zerik.h's uncompress_data and Zerik_decoder, for
 * processing chains, bindings and tools:
 *  - it never prints: failures come back as a status with a stable text,
 *    and a narration, when wanted, goes to a callback of the caller's;
 *  - it decodes into an array of any capacity, from packets of any size;
 *  - it says how the stream ended (zerik_report), so that a truncated or
 *    damaged packet, or one longer than the caller's array, can be told
 *    from a good one.
 *
 * No function keeps state between calls or uses globals: different packets
 * may be decoded on different threads at once. No C++ exception ever leaves
 * the library. Valid C99 and C++.
 */
#ifndef ZERIK_CORE_H
#define ZERIK_CORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#    if defined(ZERIK_CORE_BUILDING_LIBRARY)
#        define ZERIK_CORE_API __declspec(dllexport)
#    elif defined(ZERIK_STATIC)
#        define ZERIK_CORE_API
#    else
#        define ZERIK_CORE_API __declspec(dllimport)
#    endif
#elif defined(__GNUC__)
#    define ZERIK_CORE_API __attribute__((visibility("default")))
#else
#    define ZERIK_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZERIK_VERSION_MAJOR 7
#define ZERIK_VERSION_MINOR 0
#define ZERIK_VERSION_PATCH 0

/* Statuses: ZERIK_OK, or one of the negative ZERIK_E_ codes. */
#define ZERIK_OK 0
#define ZERIK_E_NO_BLOCK_SIZE (-1)   /* an LCI that sets none of bits 0 to 3 */
#define ZERIK_E_NO_REF_INTERVAL (-2) /* an LCI that sets none of bits 4 to 6 */
#define ZERIK_E_BAD_PARAMS (-3)      /* parameters outside the ranges of zerik_params */
#define ZERIK_E_BAD_ARGUMENT (-4)    /* a null pointer where data or room is needed */
#define ZERIK_E_NO_MEMORY (-5)       /* working memory could not be had */

/* How the coded stream ended (zerik_report.end). */
#define ZERIK_END_CLEAN 0     /* where a new block could begin: the rest is fill */
#define ZERIK_END_TRUNCATED 1 /* inside a block: the packet is truncated or damaged */
#define ZERIK_END_CAPACITY 2  /* the capacity was reached with coded blocks left over */

/*
 * zerik_params.flags: the bits of libaec's flags and of GRIB2's ccsdsFlags
 * (template 5.42), so that such a byte passes unchanged. libaec's encoder-only
 * bit 64 (AEC_NOT_ENFORCE) is accepted and means nothing to a decoder.
 */
#define ZERIK_SIGNED 1u      /* two's-complement samples */
#define ZERIK_3BYTE 2u       /* 17- to 24-bit samples stored in 3 bytes (else 4) */
#define ZERIK_MSB 4u         /* multi-byte samples stored most significant byte first */
#define ZERIK_PREPROCESS 8u  /* the unit-delay predictor and mapper were on */
#define ZERIK_RESTRICTED 16u /* the restricted set of code options, n <= 4 */
#define ZERIK_PAD_RSI 32u    /* every reference sample interval begins on a byte */

/*
 * The coding parameters of one stream. Zero-initialise, then set at least
 * block_size, ref_interval and, for a stream coded with the predictor (as
 * nearly all are), ZERIK_PREPROCESS in flags; zerik_params_from_lci() fills
 * one from an LCI the way uncompress_data() does.
 */
typedef struct zerik_params {
    uint32_t block_size;       /* J: samples per coded block, 1 to 64 (8, 16, 32, 64 from an LCI) */
    uint32_t ref_interval;     /* r: blocks per reference sample interval, 1 or more */
    uint32_t segment_size;     /* blocks per segment, where a remainder-of-segment zero run also
                                  ends: 0 means the reference interval (this system's packets);
                                  64 is the standard's segment (libaec's streams) */
    uint32_t compression_mode; /* LCI bit 7, reported only */
    uint32_t resolution;       /* n: bits per sample, 1 to 32; 0 means 16. The option
                                  identifiers are 3 bits wide for n <= 8, 4 for 9 to 16 and 5
                                  for 17 to 32 (1 for n <= 2 and 2 for n 3 and 4 with
                                  ZERIK_RESTRICTED) */
    uint32_t flags;            /* ZERIK_ flags above; zerik_params_from_lci sets
                                  ZERIK_PREPROCESS */
} zerik_params;

/*
 * The capacities of the narrating door (zerik.h): the samples one packet can
 * fill, and the bytes they take. Tools and bindings that follow its rules
 * take them from here.
 */
#define ZERIK_PACKET_SAMPLES 32768
#define ZERIK_PACKET_BYTES 65536

/*
 * The coding options, as zerik_report.option_blocks counts them: the zero
 * blocks (a run counts as its blocks), the second extension, sample
 * splitting with k from 0 (the fundamental sequence) to 29 (the largest k of
 * 32-bit samples) at ZERIK_OPTION_SPLIT(k), and no compression.
 */
#define ZERIK_OPTION_ZERO_BLOCK 0
#define ZERIK_OPTION_SECOND_EXTENSION 1
#define ZERIK_OPTION_SPLIT_K0 2
#define ZERIK_OPTION_SPLIT_K_MAX 29
#define ZERIK_OPTION_SPLIT(k) (ZERIK_OPTION_SPLIT_K0 + (k))
#define ZERIK_OPTION_NO_COMPRESSION 32
#define ZERIK_OPTION_COUNT 33

/*
 * What a decoding call found, filled on every call, success or not (all
 * zero when the call was refused before decoding).
 */
typedef struct zerik_report {
    size_t samples;          /* samples written to the caller's array */
    size_t complete_samples; /* the samples of the blocks that were whole: samples, unless the
                                end is truncated, when the samples of the cut block follow */
    size_t blocks;           /* coded blocks read; a zero-block run counts as its blocks */
    size_t references;       /* reference samples read */
    size_t option_blocks[ZERIK_OPTION_COUNT]; /* blocks of each option, ZERIK_OPTION_ indices */
    uint64_t bits_used; /* bits of the packet up to the end of the last complete block */
    uint64_t bits_left; /* bits of the packet after it: 8 * size - bits_used */
    int end;            /* how the stream ended: ZERIK_END_CLEAN, _TRUNCATED or _CAPACITY */
} zerik_report;

/*
 * zerik_params_from_lci - the coding parameters that an LCI selects.
 *
 *   lci     the Lossless Compression Info; only its low 8 bits count: the
 *           highest set bit of bits 0-3 gives the block size (8, 16, 32, 64),
 *           the highest of bits 4-6 the reference interval (32, 64, 128
 *           blocks), bit 7 the compression mode
 *   params  receives the parameters: resolution 16, flags ZERIK_PREPROCESS,
 *           segment_size 0 (the reference interval)
 *
 * Returns ZERIK_OK; ZERIK_E_NO_BLOCK_SIZE or ZERIK_E_NO_REF_INTERVAL for an
 * LCI that leaves a group empty (params then holds the fields the LCI does
 * set, the empty one 0); ZERIK_E_BAD_ARGUMENT when params is null.
 */
ZERIK_CORE_API int zerik_params_from_lci(uint32_t lci, zerik_params *params);

/*
 * zerik_lci_for - the LCI that selects a configuration: block_size 8, 16, 32
 * or 64, ref_interval 32, 64 or 128, mode 0 or 1; into *lci (bits 0 to 7).
 * Returns ZERIK_OK, ZERIK_E_BAD_PARAMS for a configuration that no LCI
 * selects (lci untouched) or ZERIK_E_BAD_ARGUMENT when lci is null.
 */
ZERIK_CORE_API int zerik_lci_for(uint32_t block_size, uint32_t ref_interval, uint32_t mode,
                                 uint32_t *lci);

/*
 * zerik_sample_bytes - the bytes one sample takes in zerik_decode_bytes()'s
 * output: 1 for n <= 8, 2 for n <= 16, 3 for n <= 24 with ZERIK_3BYTE, else
 * 4 (libaec's layouts); 0 for parameters out of range, or params null.
 */
ZERIK_CORE_API size_t zerik_sample_bytes(const zerik_params *params);

/*
 * zerik_decode_bytes - decode one coded stream into samples in libaec's
 * output layout, silently.
 *
 *   data, size, params, report  as for zerik_decode()
 *   out        the caller's room, any alignment
 *   out_bytes  its size in bytes: it takes out_bytes / zerik_sample_bytes()
 *              samples, the capacity of zerik_decode()
 *
 * Each sample takes zerik_sample_bytes() bytes, least significant first
 * unless ZERIK_MSB; ZERIK_SIGNED samples are sign-extended to their storage.
 * Returns ZERIK_OK with report->samples whole samples at the start of out,
 * nothing written after them; the failures of zerik_decode(), out then
 * untouched.
 */
ZERIK_CORE_API int zerik_decode_bytes(const uint8_t *data, size_t size, const zerik_params *params,
                                      void *out, size_t out_bytes, zerik_report *report);

/*
 * zerik_decode - decode one coded stream into samples, silently.
 *
 *   data      the coded stream, read only; never read at or beyond data[size]
 *   size      its length in bytes, any size_t
 *   params    the coding parameters (see zerik_params)
 *   samples   the caller's array of capacity samples
 *   capacity  how many samples the caller has room for, any size_t; decoding
 *             stops there, so a caller that knows the exact sample count gets
 *             exactly those samples (the last zero-block run is cut at the
 *             capacity, as is libaec's remainder-of-segment ending). A
 *             capacity smaller than a block is no error.
 *   report    receives the diagnosis; may be null
 *
 * Returns ZERIK_OK with report->samples samples in samples[0 ..]: as many as
 * the stream holds, at most capacity; the entries after them are not
 * written to. A truncated or damaged stream is no failure: it
 * decodes to samples of meaningless value after the damage, and report->end
 * says ZERIK_END_TRUNCATED.
 *
 * Samples of up to 16 bits: ZERIK_SIGNED ones come sign-extended to 16 bits;
 * the storage flags (ZERIK_3BYTE, ZERIK_MSB) do not apply to the array.
 *
 * Fails, before anything is decoded, with ZERIK_E_BAD_PARAMS (params outside
 * their ranges, or n above 16: zerik_decode_bytes() takes those), ZERIK_E_BAD_ARGUMENT (params
 * null, data null with a nonzero size, samples null with a nonzero capacity) or ZERIK_E_NO_MEMORY;
 * samples is then untouched.
 */
ZERIK_CORE_API int zerik_decode(const uint8_t *data, size_t size, const zerik_params *params,
                                uint16_t *samples, size_t capacity, zerik_report *report);

/*
 * A receiver of narration: `length` bytes of text at `text` (not terminated),
 * in order; the text of one call may come in any number of pieces.
 */
typedef void (*zerik_narrate_fn)(void *context, const char *text, size_t length);

/*
 * zerik_decode_narrated - zerik_decode(), narrating the block walk to a
 * callback: `narrate` receives, byte for byte, what Zerik_decoder prints on
 * standard output for the same stream and parameters (the packet size line,
 * a line per block and per option, the count of decoded samples). What
 * Zerik_decoder prints on standard error is not narrated. With narrate null
 * this is zerik_decode(). Nothing is printed either way.
 */
ZERIK_CORE_API int zerik_decode_narrated(const uint8_t *data, size_t size,
                                         const zerik_params *params, uint16_t *samples,
                                         size_t capacity, zerik_report *report,
                                         zerik_narrate_fn narrate, void *context);

/*
 * zerik_narrate_lci - hands `narrate` what uncompress_data prints on standard
 * output before its block walk, for a packet of `size` bytes and this LCI:
 * the library banner and the report of the parameters. Followed by the
 * narration of zerik_decode_narrated() with zerik_params_from_lci()'s
 * parameters, it is uncompress_data's whole standard output.
 *
 * Returns what zerik_params_from_lci() returns for the LCI, or
 * ZERIK_E_BAD_ARGUMENT when narrate is null.
 */
ZERIK_CORE_API int zerik_narrate_lci(uint32_t lci, size_t size, zerik_narrate_fn narrate,
                                     void *context);

/*
 * zerik_status_text - a stable English text for a status ("ok", "the LCI sets
 * none of bits 0 to 3: no block size", ...), for any int; "unknown status"
 * for values that are no status. Never null; static storage.
 */
ZERIK_CORE_API const char *zerik_status_text(int status);

/*
 * zerik_end_text - "clean", "truncated" or "capacity" for a zerik_report.end
 * value, "unknown" for others. Never null; static storage.
 */
ZERIK_CORE_API const char *zerik_end_text(int end);

/* zerik_version - the library's version, "MAJOR.MINOR.PATCH" of the macros above. */
ZERIK_CORE_API const char *zerik_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZERIK_CORE_H */
