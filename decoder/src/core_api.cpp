// The quiet door: zerik_decode and the rest of zerik_core.h. The same walk
// and inversion as the narrating door, into the caller's array, with a
// report in place of the console.
#include "narration.h"
#include "zerik_internal.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace zerik
{
namespace
{

constexpr uint32_t DEFAULT_RESOLUTION = 16;
constexpr uint32_t MAX_RESOLUTION = 32;
constexpr uint32_t MAX_WORD16_RESOLUTION = 16;
constexpr uint32_t MAX_RESTRICTED_RESOLUTION = 4;
// libaec's encoder-only AEC_NOT_ENFORCE rides along in the flags it is given.
constexpr uint32_t ENCODER_ONLY_FLAG = 64;
constexpr uint32_t KNOWN_FLAGS = ZERIK_SIGNED | ZERIK_3BYTE | ZERIK_MSB | ZERIK_PREPROCESS |
                                 ZERIK_RESTRICTED | ZERIK_PAD_RSI | ENCODER_ONLY_FLAG;

// References of small and ordinary packets fit on the stack; longer streams
// get them from the heap.
constexpr size_t LOCAL_REFERENCES = 1024;

int format_from_params(const zerik_params &params, stream_format &format)
{
    format.block_size = params.block_size;
    format.ref_interval = params.ref_interval;
    format.segment_size = params.segment_size != 0 ? params.segment_size : params.ref_interval;
    format.compression_mode = params.compression_mode;
    format.resolution = params.resolution != 0 ? params.resolution : DEFAULT_RESOLUTION;
    format.flags = params.flags;
    const bool restricted = (params.flags & ZERIK_RESTRICTED) != 0;
    format.id_width = option_id_width(format.resolution, restricted);
    format.whole_blocks = true;
    // config_is_decodable's range of n is the narrating door's: the rest is
    // checked here.
    coding_config narrow = format;
    narrow.resolution = 1;
    if (format.resolution > MAX_RESOLUTION || !config_is_decodable(narrow) ||
        (params.flags & ~KNOWN_FLAGS) != 0 ||
        (restricted && format.resolution > MAX_RESTRICTED_RESOLUTION))
        return ZERIK_E_BAD_PARAMS;
    return ZERIK_OK;
}

size_t sample_bytes_of(const stream_format &format)
{
    const uint32_t n = format.resolution;
    if (n <= 8)
        return 1;
    if (n <= 16)
        return 2;
    return n <= 24 && (format.flags & ZERIK_3BYTE) != 0 ? 3 : 4;
}

sample_layout layout_of(const stream_format &format, size_t bytes)
{
    const bool is_signed = (format.flags & ZERIK_SIGNED) != 0;
    // Signed samples come out of the inversion offset by half their range.
    const uint32_t flip =
        is_signed && format.preprocessed() ? uint32_t{1} << (format.resolution - 1) : 0;
    return {static_cast<uint32_t>(bytes), (format.flags & ZERIK_MSB) != 0, is_signed,
            format.resolution, flip};
}

// More samples than a stream of `size` bytes can give: each block or run of
// zero blocks takes a bit or more, and gives at most four blocks, or a
// segment's or an interval's (the remainder of a segment), or one a bit (a
// longer run). Room beyond that is never filled, so a words buffer that
// large decodes as the caller's room would.
size_t samples_within_reach(size_t size, const stream_format &format)
{
    const uint64_t run = std::max<uint64_t>(4, std::min(format.ref_interval, format.segment_size));
    const uint64_t bits = size < UINT64_MAX / 8 ? uint64_t{size} * 8 : UINT64_MAX;
    const uint64_t per_block = run * format.block_size;
    if (bits != 0 && per_block > UINT64_MAX / (bits + 1))
        return SIZE_MAX;
    const uint64_t reach = (bits + 1) * per_block;
    return reach < SIZE_MAX ? static_cast<size_t>(reach) : SIZE_MAX;
}

// Decodes into words[0 .. capacity): the samples, unsigned (offset by
// 2^(n-1) where signed and preprocessed); found receives the report.
template <class Word>
int decode_words(const uint8_t *data, size_t size, const stream_format &format, Word *words,
                 size_t capacity, zerik_report &found, narration *log)
{
    // Zero-filled: a damaged stream can hold fewer references than the
    // inversion's grid takes, and the missing ones read as 0.
    const size_t room = reference_room_for(capacity, size, format);
    Word local[LOCAL_REFERENCES] = {};
    Word *references = local;
    if (room > LOCAL_REFERENCES) {
        references = static_cast<Word *>(std::calloc(room, sizeof(Word)));
        if (!references)
            return ZERIK_E_NO_MEMORY;
    }
    // The residuals go straight into the words, and the inversion turns them
    // into samples where they stand.
    const int64_t count =
        walk_blocks(data, size, capacity, words, references, room, format, log, found);
    if (count >= 0 && format.preprocessed()) {
        if (const sample_layout layout = layout_of(format, sizeof(Word)); layout.flip != 0) {
            const size_t read = std::min(found.references, room);
            for (size_t i = 0; i < read; ++i)
                references[i] = static_cast<Word>(references[i] ^ layout.flip);
        }
        (void)invert_prediction(words, words, references, format, static_cast<size_t>(count));
    }
    if (references != local)
        std::free(references);
    return ZERIK_OK;
}

int check_call(const uint8_t *data, size_t size, const zerik_params *params, const void *out,
               size_t room, stream_format &format)
{
    if (!params || (!data && size > 0) || (!out && room > 0))
        return ZERIK_E_BAD_ARGUMENT;
    return format_from_params(*params, format);
}

int decode(const uint8_t *data, size_t size, const zerik_params *params, uint16_t *samples,
           size_t capacity, zerik_report *report, narration *log)
{
    zerik_report found{};
    if (report)
        *report = found;
    stream_format format;
    if (const int status = check_call(data, size, params, samples, capacity, format);
        status != ZERIK_OK)
        return status;
    if (format.resolution > MAX_WORD16_RESOLUTION)
        return ZERIK_E_BAD_PARAMS;
    if (const int status = decode_words(data, size, format, samples, capacity, found, log);
        status != ZERIK_OK)
        return status;
    // Signed samples as the array holds them: sign-extended to 16 bits.
    if (sample_layout layout = layout_of(format, sizeof(uint16_t)); layout.is_signed) {
        layout.msb_first = std::endian::native == std::endian::big;
        lay_out_samples(samples, found.samples, samples, layout);
    }
    if (report)
        *report = found;
    return ZERIK_OK;
}

// Decodes in the words of Word and lays the samples out: in place where the
// caller's room holds them as words, else through words of its own.
template <class Word>
int decode_laid_out(const uint8_t *data, size_t size, const stream_format &format, void *out,
                    size_t out_bytes, zerik_report &found)
{
    const size_t bytes = sample_bytes_of(format);
    const size_t capacity = out_bytes / bytes;
    const sample_layout layout = layout_of(format, bytes);
    const bool in_place =
        bytes == sizeof(Word) && reinterpret_cast<uintptr_t>(out) % alignof(Word) == 0;
    if (in_place) {
        auto *const words = static_cast<Word *>(out);
        if (const int status = decode_words(data, size, format, words, capacity, found, nullptr);
            status != ZERIK_OK)
            return status;
        const bool native_order = layout.msb_first == (std::endian::native == std::endian::big);
        if (!native_order || layout.is_signed)
            lay_out_samples(words, found.samples, out, layout);
        return ZERIK_OK;
    }
    const size_t count = std::min(capacity, samples_within_reach(size, format));
    Word *words = nullptr;
    if (count > 0) {
        words = static_cast<Word *>(std::malloc(count * sizeof(Word)));
        if (!words)
            return ZERIK_E_NO_MEMORY;
    }
    const int status = decode_words(data, size, format, words, count, found, nullptr);
    if (status == ZERIK_OK)
        lay_out_samples(words, found.samples, out, layout);
    std::free(words);
    return status;
}

} // namespace
} // namespace zerik

using namespace zerik;

extern "C" ZERIK_CORE_API int zerik_params_from_lci(uint32_t lci, zerik_params *params)
{
    if (!params)
        return ZERIK_E_BAD_ARGUMENT;
    const coding_config config = config_from_lci(lci);
    *params = zerik_params{};
    params->block_size = config.block_size;
    params->ref_interval = config.ref_interval;
    params->compression_mode = config.compression_mode;
    params->resolution = config.resolution;
    params->flags = ZERIK_PREPROCESS;
    if (config.block_size == 0)
        return ZERIK_E_NO_BLOCK_SIZE;
    if (config.ref_interval == 0)
        return ZERIK_E_NO_REF_INTERVAL;
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_lci_for(uint32_t block_size, uint32_t ref_interval,
                                            uint32_t mode, uint32_t *lci)
{
    if (!lci)
        return ZERIK_E_BAD_ARGUMENT;
    uint32_t block_bits = 0;
    uint32_t interval_bits = 0;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (block_size == 8u << bit)
            block_bits = 1u << bit;
    for (uint32_t bit = 0; bit < 3; ++bit)
        if (ref_interval == 32u << bit)
            interval_bits = 0x10u << bit;
    if (block_bits == 0 || interval_bits == 0 || mode > 1)
        return ZERIK_E_BAD_PARAMS;
    *lci = block_bits | interval_bits | (mode << 7);
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_decode(const uint8_t *data, size_t size,
                                           const zerik_params *params, uint16_t *samples,
                                           size_t capacity, zerik_report *report)
{
    return decode(data, size, params, samples, capacity, report, nullptr);
}

extern "C" ZERIK_CORE_API size_t zerik_sample_bytes(const zerik_params *params)
{
    stream_format format;
    if (!params || format_from_params(*params, format) != ZERIK_OK)
        return 0;
    return sample_bytes_of(format);
}

extern "C" ZERIK_CORE_API int zerik_decode_bytes(const uint8_t *data, size_t size,
                                                 const zerik_params *params, void *out,
                                                 size_t out_bytes, zerik_report *report)
{
    zerik_report found{};
    if (report)
        *report = found;
    stream_format format;
    if (const int status = check_call(data, size, params, out, out_bytes, format);
        status != ZERIK_OK)
        return status;
    const int status = format.resolution <= MAX_WORD16_RESOLUTION
                           ? decode_laid_out<uint16_t>(data, size, format, out, out_bytes, found)
                           : decode_laid_out<uint32_t>(data, size, format, out, out_bytes, found);
    if (status == ZERIK_OK && report)
        *report = found;
    return status;
}

extern "C" ZERIK_CORE_API int zerik_decode_narrated(const uint8_t *data, size_t size,
                                                    const zerik_params *params, uint16_t *samples,
                                                    size_t capacity, zerik_report *report,
                                                    zerik_narrate_fn narrate, void *context)
{
    if (!narrate)
        return decode(data, size, params, samples, capacity, report, nullptr);
    narration log(narrate, context, false);
    return decode(data, size, params, samples, capacity, report, &log);
}

extern "C" ZERIK_CORE_API int zerik_narrate_lci(uint32_t lci, size_t size, zerik_narrate_fn narrate,
                                                void *context)
{
    if (!narrate)
        return ZERIK_E_BAD_ARGUMENT;
    narration log(narrate, context, false);
    narrate_library_banner(log);
    narrate_lci(log, lci);
    narrate_parameters(log, size, lci, config_from_lci(lci));
    write_narration(log);
    zerik_params params;
    return zerik_params_from_lci(lci, &params);
}

extern "C" ZERIK_CORE_API const char *zerik_status_text(int status)
{
    switch (status) {
    case ZERIK_OK:
        return "ok";
    case ZERIK_E_NO_BLOCK_SIZE:
        return "the LCI sets none of bits 0 to 3: no block size";
    case ZERIK_E_NO_REF_INTERVAL:
        return "the LCI sets none of bits 4 to 6: no reference sample interval";
    case ZERIK_E_BAD_PARAMS:
        return "coding parameters out of range: block size 1 to 64, reference interval 1 or "
               "more, resolution 1 to 32 (or 0 for 16; at most 16 into 16-bit samples, 4 with "
               "the restricted set), known flags";
    case ZERIK_E_BAD_ARGUMENT:
        return "bad argument: a null pointer where data or room is needed";
    case ZERIK_E_NO_MEMORY:
        return "out of memory";
    default:
        return "unknown status";
    }
}

extern "C" ZERIK_CORE_API const char *zerik_end_text(int end)
{
    switch (end) {
    case ZERIK_END_CLEAN:
        return "clean";
    case ZERIK_END_TRUNCATED:
        return "truncated";
    case ZERIK_END_CAPACITY:
        return "capacity";
    default:
        return "unknown";
    }
}

#define ZERIK_TEXT_OF(x) #x
#define ZERIK_VERSION_TEXT(major, minor, patch)                                                    \
    ZERIK_TEXT_OF(major) "." ZERIK_TEXT_OF(minor) "." ZERIK_TEXT_OF(patch)

extern "C" ZERIK_CORE_API const char *zerik_version(void)
{
    return ZERIK_VERSION_TEXT(ZERIK_VERSION_MAJOR, ZERIK_VERSION_MINOR, ZERIK_VERSION_PATCH);
}
