/*
 * zerik.h - the public interface of Zerik, a decoder for packets coded with
 * the lossless algorithm of CCSDS 121.0 (adaptive Rice coding over a
 * unit-delay predictor), 16-bit samples.
 *
 * The road of a packet: uncompress_data() derives the coding parameters from
 * the packet's Lossless Compression Info (LCI), lets Zerik_decoder() turn the
 * coded blocks into mapped prediction residuals and reference samples, undoes
 * the prediction and hands back the samples as bytes.
 *
 * Both functions narrate their work on standard output (one line per stage
 * and per coded block) and report problems on standard error; standard output
 * is flushed before anything is written to standard error. They keep no state
 * between calls and use no globals, so different packets may be decoded on
 * different threads at once. No C++ exception ever leaves the library.
 *
 * Valid C99 and C++.
 */
#ifndef ZERIK_H
#define ZERIK_H

#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#    if defined(ZERIK_BUILDING_LIBRARY)
#        define ZERIK_API __declspec(dllexport)
#    elif defined(ZERIK_STATIC)
#        define ZERIK_API
#    else
#        define ZERIK_API __declspec(dllimport)
#    endif
#elif defined(__GNUC__)
#    define ZERIK_API __attribute__((visibility("default")))
#else
#    define ZERIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of decoded output one packet can produce: room for SAMPLE_CAPACITY samples. */
#define MAX_DISTRIBUTION_SIZE 65536
/* Sample positions one packet can fill. */
#define SAMPLE_CAPACITY 32768
/* What a read returns when it needs a byte beyond the packet (-1 as signed). */
#define END_OF_DATA 0xFFFFFFFFu

/* The coding parameters of one packet. */
typedef struct coding_config {
    uint32_t block_size;       /* J: samples per coded block (8, 16, 32 or 64 from an LCI) */
    uint32_t resolution;       /* n: bits per sample (16 from an LCI) */
    uint32_t ref_interval;     /* r: blocks per reference sample interval (32, 64 or 128) */
    uint32_t segment_size;     /* blocks per segment, ends a remainder-of-segment zero run */
    uint32_t compression_mode; /* LCI bit 7; reported only, no decoding step uses it */
} coding_config;

/*
 * uncompress_data - decode one coded packet into 16-bit samples.
 *
 *   data       the coded packet, read only; never read at or beyond data[size]
 *   size       its length in bytes, at most INT32_MAX
 *   lci        the Lossless Compression Info; only its low 8 bits select
 *              parameters: the highest set bit of bits 0-3 gives the block
 *              size (8, 16, 32, 64), the highest of bits 4-6 the reference
 *              interval (32, 64, 128 blocks), bit 7 the compression mode
 *   out        the caller's buffer of MAX_DISTRIBUTION_SIZE bytes
 *   out_bytes  receives the number of bytes written to out
 *
 * On success returns 0: out holds *out_bytes / 2 samples, each as two bytes,
 * least significant first, with nothing before, between or after them;
 * *out_bytes is even and at most MAX_DISTRIBUTION_SIZE, and 0 when the packet
 * holds no samples. Nothing is written beyond out[*out_bytes].
 *
 * On failure returns -1 after a message on standard error, and leaves out and
 * *out_bytes untouched: an LCI without a block size or without a reference
 * interval, a size above INT32_MAX, or working memory that cannot be had.
 *
 * A damaged or truncated packet is not a failure: the coded stream carries no
 * length or check, so such a packet decodes to samples of meaningless value.
 */
ZERIK_API int32_t uncompress_data(const uint8_t *data, uint32_t size, uint32_t lci, uint8_t *out,
                                  int32_t *out_bytes);

/*
 * Zerik_decoder - the entropy decoder alone: coded blocks to mapped
 * prediction residuals and reference samples, without undoing the prediction.
 *
 *   data, size  the coded packet, read only; never read at or beyond data[size]
 *   snu         the number of sample positions the caller has room for, at
 *               most INT32_MAX (the count comes back signed)
 *   residuals   snu entries, zero-filled by the caller: receives one mapped
 *               residual per sample position; positions that no codeword
 *               writes (zero blocks, the reference position of a block that
 *               carries a reference sample) keep their zero
 *   references  receives the reference samples in stream order; room for one
 *               per ref_interval blocks plus one (SAMPLE_CAPACITY /
 *               ref_interval + 1 entries suffice for any snu up to
 *               SAMPLE_CAPACITY and a block size of 1 or more)
 *   config      the coding parameters; block_size 1 to 64, resolution 1 to 16,
 *               ref_interval and segment_size 1 or more
 *
 * Returns the number of sample positions filled, never more than snu, or -1
 * after a message on standard error when config is outside the ranges above.
 * Nothing is written at or beyond residuals[snu].
 */
ZERIK_API int32_t Zerik_decoder(const uint8_t *data, int32_t size, uint32_t snu,
                                uint16_t *residuals, uint16_t *references,
                                const coding_config *config);

#ifdef __cplusplus
}
#endif

#endif /* ZERIK_H */
