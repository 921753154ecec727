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
 * One coded block of a stream, as zerik_blocks() maps them: a run of zero
 * blocks is one entry.
 */
typedef struct zerik_block {
    uint64_t bit_offset; /* where its option identifier begins, in bits from the start of data */
    uint32_t option;     /* its coding option, a ZERIK_OPTION_ index */
    uint32_t k;          /* sample splitting's k (0 for the fundamental sequence), else 0 */
    uint32_t samples;    /* the sample positions it fills (a run: all of its blocks') */
    uint32_t reference;  /* 1 when it carries a reference sample, else 0 */
} zerik_block;

/*
 * zerik_blocks - the block map of a stream, silently: zerik_decode_bytes()'s
 * walk, telling each coded block it decodes instead of its samples.
 *
 *   data, size, params, report  as for zerik_decode_bytes()
 *   capacity  the samples the walk may fill, as zerik_decode()'s capacity:
 *             blocks past it are not mapped
 *   blocks    the caller's array of room entries; may be null when room is 0
 *   count     receives the number of blocks the stream holds within the
 *             capacity, all of them: at most room are written, in stream order
 *
 * Returns ZERIK_OK, or the failures of zerik_decode_bytes() (ZERIK_E_BAD_ARGUMENT
 * also for count null, or blocks null with a nonzero room).
 */
ZERIK_CORE_API int zerik_blocks(const uint8_t *data, size_t size, const zerik_params *params,
                                size_t capacity, zerik_block *blocks, size_t room, size_t *count,
                                zerik_report *report);

/*
 * Random access. A stream's reference sample intervals can be decoded on
 * their own from where each begins: zerik_index() finds those places,
 * zerik_decode_range() decodes from any sample on. The offsets are the ones
 * libaec 1.1 records (aec_decode_get_offsets), so an index made by either
 * serves both.
 *
 * zerik_index - one pass over a stream, in constant memory: the bit offset,
 * from the start of data, at which each reference sample interval begins
 * (offsets[0] is 0; a stream that ends with a whole interval has its end as
 * the last offset, as libaec's has).
 *
 *   data, size, params, report  as for zerik_decode_bytes(); the report is
 *             that of decoding the whole stream
 *   offsets   the caller's array of capacity entries; may be null when
 *             capacity is 0 (to count them first)
 *   count     receives the number of intervals in the stream, all of them:
 *             at most capacity offsets are written
 *
 * Returns ZERIK_OK, or the failures of zerik_decode_bytes() (ZERIK_E_BAD_ARGUMENT
 * also for count null, or offsets null with a nonzero capacity); *count is
 * then 0.
 */
ZERIK_CORE_API int zerik_index(const uint8_t *data, size_t size, const zerik_params *params,
                               uint64_t *offsets, size_t capacity, size_t *count,
                               zerik_report *report);

/*
 * zerik_decode_range - decodes from sample first_sample on, as many whole
 * samples as out_bytes holds (zerik_decode_bytes()' layout), starting at the
 * interval that holds it: only that interval and the ones the room reaches
 * are read.
 *
 *   data, size, params  as for zerik_decode_bytes()
 *   offsets, count  the stream's index, as zerik_index() (or libaec) gives it
 *   first_sample    the first sample wanted, counted from the stream's start
 *   out, out_bytes  the caller's room, as for zerik_decode_bytes()
 *   report    receives the diagnosis of the walk from the interval on:
 *             samples (and complete_samples) count those written to out,
 *             bits_used counts from the start of data; may be null
 *
 * Returns ZERIK_OK with report->samples samples at the start of out; fewer
 * than the room holds where the stream ends first (none where first_sample
 * lies past its end, in its last interval). Fails, with out untouched, with
 * the failures of zerik_decode_bytes(), and ZERIK_E_BAD_ARGUMENT also for
 * offsets null, count 0, or first_sample in an interval the index does not
 * hold (or whose offset lies past the data).
 */
ZERIK_CORE_API int zerik_decode_range(const uint8_t *data, size_t size, const zerik_params *params,
                                      const uint64_t *offsets, size_t count, uint64_t first_sample,
                                      void *out, size_t out_bytes, zerik_report *report);

/*
 * Incremental decoding: a stream given in pieces of any size (one byte up),
 * samples given into rooms of any size, in constant memory (what one
 * interval's coded and decoded samples take, and at most some 64 KiB of
 * input held besides). The samples are zerik_decode_bytes()' for the whole
 * stream, and so is the report at the end.
 */
typedef struct zerik_stream zerik_stream;

/*
 * zerik_stream_new - a stream decoder for these parameters, into *stream.
 * Returns ZERIK_OK; ZERIK_E_BAD_PARAMS, ZERIK_E_BAD_ARGUMENT (params or
 * stream null) or ZERIK_E_NO_MEMORY, *stream then null.
 */
ZERIK_CORE_API int zerik_stream_new(const zerik_params *params, zerik_stream **stream);

/*
 * zerik_stream_decode - takes input and gives samples.
 *
 *   in, in_size  the next piece of the stream; in may be null when in_size is 0
 *   in_used   receives the bytes of in taken: the rest is to be given again,
 *             with what follows it (a call that gives samples may leave the
 *             start of an interval to the next, which then decodes it from
 *             the caller's input rather than a copy)
 *   out, out_bytes  the caller's room, any alignment: whole samples only
 *   out_used  receives the bytes of samples written at the start of out;
 *             the bytes after them may have been written to
 *   last      nonzero when in holds the end of the stream
 *
 * Samples come by whole intervals once their bits are all in, a few
 * intervals at a time: as soon as the input held likely completes eight
 * (or fills some 64 KiB), and all of them once last is given. A call that
 * gives no samples and takes nothing wants more input (or, with last, has
 * given everything: the stream is over, and the report
 * says how it ended). Returns ZERIK_OK; ZERIK_E_BAD_ARGUMENT (stream,
 * in_used or out_used null, in null with a nonzero in_size, out null with a
 * nonzero out_bytes) or ZERIK_E_NO_MEMORY, with *in_used and *out_used
 * saying what was taken and given before.
 */
ZERIK_CORE_API int zerik_stream_decode(zerik_stream *stream, const uint8_t *in, size_t in_size,
                                       size_t *in_used, void *out, size_t out_bytes,
                                       size_t *out_used, int last);

/*
 * zerik_stream_report - the diagnosis into *report: once the end is decoded,
 * zerik_decode_bytes()' for the whole stream; before, the counts of the
 * intervals decoded so far, end ZERIK_END_CLEAN. Returns ZERIK_OK, or
 * ZERIK_E_BAD_ARGUMENT for a null argument.
 */
ZERIK_CORE_API int zerik_stream_report(const zerik_stream *stream, zerik_report *report);

/* zerik_stream_free - frees a stream decoder; null is ignored. */
ZERIK_CORE_API void zerik_stream_free(zerik_stream *stream);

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

/*
 * szip: the chunks of HDF5's filter 4 (and so of netCDF-4's szip), whose
 * streams libsz codes. Its four parameters are HDF5's, as a dataset's filter
 * pipeline holds them (H5Pget_filter: cd_values 0 to 3). Of options_mask
 * only two bits change the decoding; the others (K13, CHIP, EC, LSB, RAW)
 * are accepted and ignored.
 */
#define ZERIK_SZIP_MSB 16u /* pixels stored most significant byte first */
#define ZERIK_SZIP_NN 32u  /* the nearest-neighbour predictor (else entropy coding only, EC) */

typedef struct zerik_szip_params {
    uint32_t options_mask;        /* HDF5's options, ZERIK_SZIP_ bits */
    uint32_t pixels_per_block;    /* J, 1 to 64 (HDF5: even, 32 at most) */
    uint32_t bits_per_pixel;      /* 1 to 32, or 64 */
    uint32_t pixels_per_scanline; /* 1 or more; each scanline is coded as whole intervals of
                                     ceil(pixels_per_scanline / J) blocks */
} zerik_szip_params;

/*
 * zerik_szip_decode - decode one szip chunk into pixels, silently.
 *
 *   data         the chunk, read only; never read at or beyond data[size]
 *   size         its length in bytes
 *   params       its parameters (see zerik_szip_params)
 *   size_prefix  nonzero: the chunk begins with the 4-byte little-endian
 *                count of the bytes it decodes to, as HDF5 stores it; zero:
 *                the stream alone, which decodes to out_bytes
 *   out          the caller's room for the pixels: 1 byte each up to 8 bits
 *                per pixel, 2 up to 16, 4 up to 32, 8 for 64; little-endian
 *                unless ZERIK_SZIP_MSB (32- and 64-bit pixels, coded as byte
 *                planes, keep the byte order they were coded in)
 *   out_bytes    its size; decoding stops there, so a chunk whose prefix
 *                says more is cut (report->end: ZERIK_END_CAPACITY)
 *   written      receives the bytes of whole pixels written, from the
 *                start of out; may be null
 *   report       receives the stream's diagnosis: its counts are of coded
 *                samples, the padding of each scanline's last interval and
 *                every byte plane included; may be null
 *
 * Returns ZERIK_OK. A damaged or truncated chunk is no failure: *written
 * is short of what it should decode to, the report says how the stream
 * ended, and out holds zeros after the pixels written, up to what it should
 * decode to (at most out_bytes).
 *
 * Fails, with nothing written, with ZERIK_E_BAD_PARAMS (params outside
 * their ranges), ZERIK_E_BAD_ARGUMENT (params null, data null with a
 * nonzero size, out null with a nonzero out_bytes) or ZERIK_E_NO_MEMORY
 * (scanlines that need padding are decoded through working memory).
 */
ZERIK_CORE_API int zerik_szip_decode(const uint8_t *data, size_t size,
                                     const zerik_szip_params *params, int size_prefix, void *out,
                                     size_t out_bytes, size_t *written, zerik_report *report);

#ifdef __cplusplus
}
#endif

#endif /* ZERIK_CORE_H */
