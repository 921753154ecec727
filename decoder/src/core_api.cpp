// The quiet door: zerik_decode and the rest of zerik_core.h. The same walk
// and inversion as the narrating door, into the caller's array, with a
// report in place of the console.
#include "narration.h"
#include "zerik_internal.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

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
    format.no_compression_id = option_no_compression(format.id_width);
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
// From bit start_bit on, where an interval begins, telling `sink` the walk's
// events.
template <class Word, class Sink>
int decode_words(const uint8_t *data, size_t size, const stream_format &format, Word *words,
                 size_t capacity, zerik_report &found, narration *log, uint64_t start_bit,
                 Sink &sink)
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
    const int64_t count = walk_blocks_from(data, size, start_bit, capacity, words, references, room,
                                           format, log, found, {}, sink);
    if (format.preprocessed()) {
        if (const sample_layout layout = layout_of(format, sizeof(Word)); layout.flip != 0) {
            const size_t read = std::min(found.references, room);
            for (size_t i = 0; i < read; ++i)
                references[i] = static_cast<Word>(references[i] ^ layout.flip);
        }
        invert_prediction(words, words, references, format, static_cast<size_t>(count));
    }
    if (references != local)
        std::free(references);
    return ZERIK_OK;
}

template <class Word>
int decode_words(const uint8_t *data, size_t size, const stream_format &format, Word *words,
                 size_t capacity, zerik_report &found, narration *log)
{
    no_events none;
    return decode_words(data, size, format, words, capacity, found, log, 0, none);
}

// The walk alone, into words of its own, for a sink: the samples are not
// wanted, and the references read go nowhere.
template <class Word, class Sink>
int walk_quietly(const uint8_t *data, size_t size, const stream_format &format, size_t capacity,
                 zerik_report &found, Sink &sink)
{
    const size_t count = std::min(capacity, samples_within_reach(size, format));
    Word *words = nullptr;
    if (count > 0) {
        words = static_cast<Word *>(std::malloc(count * sizeof(Word)));
        if (!words)
            return ZERIK_E_NO_MEMORY;
    }
    Word reference = 0;
    (void)walk_blocks(data, size, count, words, &reference, 0, format, nullptr, found, {}, sink);
    std::free(words);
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

// ---------------------------------------------------------------------------
// Random access and streaming: walks that begin where an interval does, each
// over a bounded piece of the stream, so that memory follows an interval's
// size and never the stream's.

// The samples of one piece's walk: whole intervals, some 64 Ki samples or
// one interval where that is longer, so that a walk's cost is spread over
// many blocks.
constexpr size_t PIECE_SAMPLES = size_t{1} << 16;

size_t interval_samples(const stream_format &format)
{
    return size_t{format.ref_interval} * format.block_size;
}

size_t piece_samples(const stream_format &format)
{
    const size_t interval = interval_samples(format);
    return interval >= PIECE_SAMPLES ? interval : PIECE_SAMPLES / interval * interval;
}

// Whether a walk of `capacity` samples that gave `samples` went on past its
// piece: it filled it, and its last interval ended.
bool piece_went_on(const interval_tally &tally, size_t samples, size_t capacity)
{
    return samples == capacity && tally.complete.samples == capacity;
}

// The report of a stream walked in pieces: the sum of the completed pieces'
// counts (`before`), the last walk's report (`last`, started at bit
// `last_start`) and where the interval before it ended.
zerik_report joined_report(const zerik_report &before, const zerik_report &last,
                           uint64_t last_start, uint64_t end_before, uint64_t base_bits,
                           uint64_t total_bits)
{
    zerik_report joined = before;
    add_counts(joined, last);
    joined.complete_samples = before.samples + last.complete_samples;
    // A last walk that read nothing leaves the stream where the interval
    // before it ended, not at the padded start of the next.
    joined.bits_used = base_bits + (last.bits_used == last_start ? end_before : last.bits_used);
    joined.bits_left = total_bits - joined.bits_used;
    joined.end = last.end;
    return joined;
}

template <class Word>
int index_stream(const uint8_t *data, size_t size, const stream_format &format, uint64_t *offsets,
                 size_t capacity, size_t &count, zerik_report &found)
{
    const size_t piece = std::min(piece_samples(format), samples_within_reach(size, format));
    Word *words = static_cast<Word *>(std::malloc(std::max<size_t>(piece, 1) * sizeof(Word)));
    if (!words)
        return ZERIK_E_NO_MEMORY;
    zerik_report before{};
    uint64_t start = 0;
    uint64_t end_before = 0;
    count = 0;
    int status = ZERIK_OK;
    for (;;) {
        // Each piece's walk tells its start again: the last offset of the one before.
        interval_tally tally;
        const size_t skip = count == 0 ? 0 : 1;
        tally.offsets = offsets && count - skip < capacity ? offsets + (count - skip) : nullptr;
        tally.room = tally.offsets ? capacity - (count - skip) : 0;
        zerik_report last{};
        status = decode_words(data, size, format, words, piece, last, nullptr, start, tally);
        if (status != ZERIK_OK)
            break;
        count += tally.starts - skip;
        if (piece == 0 || !piece_went_on(tally, last.samples, piece)) {
            found = joined_report(before, last, start, end_before, 0, uint64_t{size} * 8);
            break;
        }
        add_counts(before, tally.complete);
        start = tally.last_end; // the padding to a byte is the walk's
        end_before = tally.last_end;
    }
    std::free(words);
    return status;
}

template <class Word>
int decode_range(const uint8_t *data, size_t size, const stream_format &format, uint64_t start,
                 size_t skip, void *out, size_t out_bytes, zerik_report &found)
{
    const size_t bytes = sample_bytes_of(format);
    const size_t wanted = out_bytes / bytes;
    const size_t count =
        std::min(skip + std::min(wanted, SIZE_MAX - skip), samples_within_reach(size, format));
    Word *words = nullptr;
    if (count > 0) {
        words = static_cast<Word *>(std::malloc(count * sizeof(Word)));
        if (!words)
            return ZERIK_E_NO_MEMORY;
    }
    zerik_report walked{};
    no_events none;
    const int status = decode_words(data, size, format, words, count, walked, nullptr, start, none);
    if (status == ZERIK_OK) {
        const size_t given = walked.samples > skip ? walked.samples - skip : 0;
        lay_out_samples(words + std::min(skip, walked.samples), given, out,
                        layout_of(format, bytes));
        found = walked;
        found.samples = given;
        found.complete_samples =
            walked.complete_samples > skip ? walked.complete_samples - skip : 0;
    }
    std::free(words);
    return status;
}

} // namespace
} // namespace zerik

// The stream decoder holds the input of the interval it is decoding (and of
// any after it that came in the same piece) from a byte and a bit on, and
// the samples decoded that the caller had no room for.
struct zerik_stream {
    zerik::stream_format format{};
    size_t sample_bytes = 0;
    zerik::sample_layout layout{};
    size_t piece = 0;
    uint8_t *held = nullptr; // held[held_from .. held_to) is input not yet decoded
    size_t held_room = 0;
    size_t held_from = 0;
    size_t held_to = 0;
    uint64_t start_bit = 0;              // where in held[held_from] the next interval begins
    uint64_t end_before = 0;             // where the interval before it ended, from held[held_from]
    uint64_t dropped = 0;                // the input bytes before held[held_from]
    uint64_t taken = 0;                  // all input bytes taken
    size_t next_walk = 0;                // the held bytes at which to walk again
    uint64_t interval_bits = 0;          // what an interval took, from those decoded; 0: none yet
    void *words = nullptr;               // piece samples, of 16 bits up to n 16, else 32
    size_t ready_from = 0, ready_to = 0; // samples decoded, not yet given
    zerik_report decoded{};              // the counts of the intervals decoded
    zerik_report report{};
    bool finished = false;
};

namespace zerik
{
namespace
{

// Input is taken while less than this is held, or twice what a walk that
// completed no interval needed.
constexpr size_t HELD_BYTES = size_t{1} << 16;
// The intervals that the inversion takes side by side.
constexpr uint64_t INVERTED_TOGETHER = 8;

// The stream's held input, and where it starts.
const uint8_t *held_data(const zerik_stream &stream)
{
    return stream.held + stream.held_from;
}

size_t held_size(const zerik_stream &stream)
{
    return stream.held_to - stream.held_from;
}

// One walk over data[0 .. size), the held input or the caller's, from its
// interval's start. Unless the input is all there, only the intervals that
// it completed are kept: their bits were all present, and the rest waits
// for more; `consumed` receives the bytes before the next interval.
// The samples are words[ready_from .. ready_to) after it; `capacity` is a
// number of whole intervals.
// A walk that filled its room before its first interval ended (a damaged
// run of zero blocks passing over it) is `stuck`: nothing changes, and it
// wants more room.
template <class Word>
int walk_on(zerik_stream &stream, const uint8_t *data, size_t size, Word *words, size_t capacity,
            bool all_in, bool &stuck, size_t &consumed)
{
    consumed = 0;
    stream.ready_from = stream.ready_to = 0;
    interval_tally tally;
    zerik_report walked{};
    const int status = decode_words(data, size, stream.format, words, capacity, walked, nullptr,
                                    stream.start_bit, tally);
    if (status != ZERIK_OK)
        return status;
    stuck = walked.samples == capacity && tally.complete.samples == 0;
    if (stuck)
        return ZERIK_OK;
    const bool went_on = piece_went_on(tally, walked.samples, capacity);
    // A damaged run of zero blocks can cross an interval's end, and the
    // piece's: the intervals before it are kept, and the walk goes on from
    // the last of them.
    const bool room_full = walked.samples == capacity;
    if (all_in && !went_on && !room_full) {
        stream.ready_from = 0;
        stream.ready_to = walked.samples;
        stream.report = joined_report(stream.decoded, walked, stream.start_bit, stream.end_before,
                                      stream.dropped * 8, stream.taken * 8);
        stream.finished = true;
        return ZERIK_OK;
    }
    if (tally.complete.samples == 0) {
        // Not one interval in: walk again once the input has doubled. The
        // interval is longer than all that was held.
        stream.next_walk = 2 * size + 1;
        stream.interval_bits = std::max<uint64_t>(stream.interval_bits, uint64_t{size} * 8);
        return ZERIK_OK;
    }
    const uint64_t intervals = tally.complete.samples / interval_samples(stream.format);
    stream.interval_bits = (tally.last_end - stream.start_bit + intervals - 1) / intervals;
    stream.ready_from = 0;
    stream.ready_to = tally.complete.samples;
    add_counts(stream.decoded, tally.complete);
    // The next walk begins where the interval ended, before any padding to
    // a byte: the padding is read as the whole walk reads it.
    consumed = static_cast<size_t>(tally.last_end / 8);
    stream.dropped += consumed;
    stream.start_bit = tally.last_end % 8;
    stream.end_before = stream.start_bit;
    // A walk that stopped at its piece may have whole intervals after it.
    stream.next_walk = went_on || room_full ? 0 : size - consumed + 1;
    return ZERIK_OK;
}

// Appends `size` bytes to the held input, moving what is held to the front
// or growing the room where it does not fit.
bool hold(zerik_stream &stream, const uint8_t *in, size_t size)
{
    if (stream.held_to + size > stream.held_room && stream.held_from > 0) {
        std::memmove(stream.held, stream.held + stream.held_from, held_size(stream));
        stream.held_to -= stream.held_from;
        stream.held_from = 0;
    }
    if (stream.held_to + size > stream.held_room) {
        const size_t room = std::max(2 * stream.held_room, stream.held_to + size);
        auto *const grown = static_cast<uint8_t *>(std::realloc(stream.held, room));
        if (!grown)
            return false;
        stream.held = grown;
        stream.held_room = room;
    }
    std::memcpy(stream.held + stream.held_to, in, size);
    stream.held_to += size;
    return true;
}

// The intervals that `bytes` of input from the next interval's start likely
// complete, judged by those before with a margin (0 before any was
// decoded). An interval that a walk finds cut is walked again with the
// next input, a waste where input comes in pieces of a few intervals.
uint64_t likely_intervals(const zerik_stream &stream, size_t bytes)
{
    const uint64_t likely_bits = stream.interval_bits + stream.interval_bits / 16;
    return likely_bits == 0 ? 0 : (uint64_t{bytes} * 8 - stream.start_bit) / likely_bits;
}

// The input that likely completes `intervals`.
size_t likely_bytes(const zerik_stream &stream, uint64_t intervals)
{
    const uint64_t likely_bits = stream.interval_bits + stream.interval_bits / 16;
    return static_cast<size_t>((stream.start_bit + intervals * likely_bits + 7) / 8);
}

// The inversion runs eight intervals side by side: a walk of eight at a
// time leaves none of its lanes idle.
uint64_t whole_eights(uint64_t intervals)
{
    return intervals >= INVERTED_TOGETHER ? intervals - intervals % INVERTED_TOGETHER : intervals;
}

template <class Word>
int stream_decode(zerik_stream &stream, Word *words, const uint8_t *in, size_t in_size,
                  size_t &in_used, uint8_t *out, size_t out_bytes, size_t &out_used, bool last)
{
    const size_t room = out_bytes / stream.sample_bytes;
    const size_t interval = interval_samples(stream.format);
    // Where the caller's room holds samples as words, whole intervals are
    // decoded straight into it, as zerik_decode_bytes decodes.
    const bool words_out = stream.sample_bytes == sizeof(Word) &&
                           reinterpret_cast<uintptr_t>(out) % alignof(Word) == 0;
    const bool native_order = stream.layout.msb_first == (std::endian::native == std::endian::big);
    size_t given = 0;
    bool wider = false; // the last walk was stuck: the next takes the stream's words
    int status = ZERIK_OK;
    for (;;) {
        if (stream.ready_from < stream.ready_to && given < room) {
            const size_t count = std::min(stream.ready_to - stream.ready_from, room - given);
            lay_out_samples(words + stream.ready_from, count, out + given * stream.sample_bytes,
                            stream.layout);
            stream.ready_from += count;
            given += count;
        }
        if (stream.ready_from < stream.ready_to || stream.finished || given == room)
            break;
        const size_t direct =
            words_out && !wider ? std::min(stream.piece, (room - given) / interval * interval) : 0;
        size_t capacity = direct > 0 ? direct : stream.piece;
        Word *const into = direct > 0 ? reinterpret_cast<Word *>(out) + given : words;
        // The walk waits for eight intervals while more input may come.
        const uint64_t wanted = std::min<uint64_t>(INVERTED_TOGETHER, capacity / interval);
        bool stuck = false;
        bool walked = false; // straight from the caller's input
        size_t consumed = 0;
        const bool estimated = !wider && stream.interval_bits > 0;
        if (estimated && !last && held_size(stream) == 0 && in_used < in_size) {
            // Nothing held: whole intervals straight from the caller's input,
            // and the rest left to be given again with more.
            const size_t size = in_size - in_used;
            const uint64_t likely = likely_intervals(stream, size);
            if (likely < wanted) {
                if (given > 0 || in_used > 0)
                    break;
            } else {
                capacity = std::min<uint64_t>(capacity, whole_eights(likely) * interval);
                status =
                    walk_on(stream, in + in_used, size, into, capacity, false, stuck, consumed);
                if (status != ZERIK_OK)
                    break;
                in_used += consumed;
                stream.taken += consumed;
                // A walk that completed no interval leaves its input to be held.
                walked = stuck || stream.ready_to > 0;
            }
        }
        if (!walked) {
            const size_t limit = std::max(HELD_BYTES, 2 * stream.next_walk);
            const size_t held = held_size(stream);
            if (held < limit && in_used < in_size) {
                const size_t take = std::min(limit - held, in_size - in_used);
                if (!hold(stream, in + in_used, take)) {
                    status = ZERIK_E_NO_MEMORY;
                    break;
                }
                in_used += take;
                stream.taken += take;
            }
            const bool all_in = last && in_used == in_size;
            if (!all_in && held_size(stream) < stream.next_walk) {
                if (in_used == in_size)
                    break;
                continue;
            }
            if (!all_in && estimated) {
                const uint64_t likely = likely_intervals(stream, held_size(stream));
                if (likely < wanted && held_size(stream) < HELD_BYTES) {
                    stream.next_walk = std::min(likely_bytes(stream, wanted), HELD_BYTES);
                    continue;
                }
                if (likely == 0) {
                    stream.next_walk = likely_bytes(stream, 1);
                    continue;
                }
                capacity = std::min<uint64_t>(capacity, whole_eights(likely) * interval);
            }
            status = walk_on(stream, held_data(stream), held_size(stream), into, capacity, all_in,
                             stuck, consumed);
            if (status != ZERIK_OK)
                break;
            stream.held_from += consumed;
        }
        if (stuck) {
            // The stream's own words, and more of them where those were full.
            if (direct == 0 && capacity == stream.piece) {
                auto *const grown =
                    static_cast<Word *>(std::realloc(words, 2 * stream.piece * sizeof(Word)));
                if (!grown) {
                    status = ZERIK_E_NO_MEMORY;
                    break;
                }
                words = grown;
                stream.words = grown;
                stream.piece *= 2;
            }
            wider = true;
            continue;
        }
        wider = false;
        if (direct > 0) {
            const size_t count = stream.ready_to;
            if (!native_order || stream.layout.is_signed)
                lay_out_samples(into, count, into, stream.layout);
            given += count;
            stream.ready_from = stream.ready_to = 0;
        }
    }
    // Input held that all came in this call goes back to the caller, to be
    // given again with more: the next walk can then run on the caller's
    // input, and nothing is copied.
    if (status == ZERIK_OK && !last && given > 0 && held_size(stream) <= in_used) {
        in_used -= held_size(stream);
        stream.taken -= held_size(stream);
        stream.held_from = stream.held_to = 0;
    }
    out_used = given * stream.sample_bytes;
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

extern "C" ZERIK_CORE_API int zerik_blocks(const uint8_t *data, size_t size,
                                           const zerik_params *params, size_t capacity,
                                           zerik_block *blocks, size_t room, size_t *count,
                                           zerik_report *report)
{
    zerik_report found{};
    if (report)
        *report = found;
    if (count)
        *count = 0;
    stream_format format;
    if (!count || (!blocks && room > 0))
        return ZERIK_E_BAD_ARGUMENT;
    if (const int status = check_call(data, size, params, &format, 0, format); status != ZERIK_OK)
        return status;
    block_events sink{blocks, room};
    const int status = format.resolution <= MAX_WORD16_RESOLUTION
                           ? walk_quietly<uint16_t>(data, size, format, capacity, found, sink)
                           : walk_quietly<uint32_t>(data, size, format, capacity, found, sink);
    if (status != ZERIK_OK)
        return status;
    *count = sink.count;
    if (report)
        *report = found;
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_index(const uint8_t *data, size_t size,
                                          const zerik_params *params, uint64_t *offsets,
                                          size_t capacity, size_t *count, zerik_report *report)
{
    zerik_report found{};
    if (report)
        *report = found;
    if (count)
        *count = 0;
    stream_format format;
    if (!count || (!offsets && capacity > 0))
        return ZERIK_E_BAD_ARGUMENT;
    if (const int status = check_call(data, size, params, &format, 0, format); status != ZERIK_OK)
        return status;
    size_t intervals = 0;
    const int status =
        format.resolution <= MAX_WORD16_RESOLUTION
            ? index_stream<uint16_t>(data, size, format, offsets, capacity, intervals, found)
            : index_stream<uint32_t>(data, size, format, offsets, capacity, intervals, found);
    if (status != ZERIK_OK)
        return status;
    *count = intervals;
    if (report)
        *report = found;
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_decode_range(const uint8_t *data, size_t size,
                                                 const zerik_params *params,
                                                 const uint64_t *offsets, size_t count,
                                                 uint64_t first_sample, void *out, size_t out_bytes,
                                                 zerik_report *report)
{
    zerik_report found{};
    if (report)
        *report = found;
    stream_format format;
    if (!offsets || count == 0)
        return ZERIK_E_BAD_ARGUMENT;
    if (const int status = check_call(data, size, params, out, out_bytes, format);
        status != ZERIK_OK)
        return status;
    const uint64_t interval = first_sample / interval_samples(format);
    if (interval >= count || offsets[interval] > uint64_t{size} * 8 ||
        (format.padded_intervals() && offsets[interval] % 8 != 0))
        return ZERIK_E_BAD_ARGUMENT;
    const auto skip = static_cast<size_t>(first_sample % interval_samples(format));
    const uint64_t start = offsets[interval];
    const int status =
        format.resolution <= MAX_WORD16_RESOLUTION
            ? decode_range<uint16_t>(data, size, format, start, skip, out, out_bytes, found)
            : decode_range<uint32_t>(data, size, format, start, skip, out, out_bytes, found);
    if (status == ZERIK_OK && report)
        *report = found;
    return status;
}

extern "C" ZERIK_CORE_API int zerik_stream_new(const zerik_params *params, zerik_stream **stream)
{
    if (!stream)
        return ZERIK_E_BAD_ARGUMENT;
    *stream = nullptr;
    if (!params)
        return ZERIK_E_BAD_ARGUMENT;
    stream_format format;
    if (const int status = format_from_params(*params, format); status != ZERIK_OK)
        return status;
    // From malloc, as every other buffer: the library then needs no C++
    // runtime's operator new or delete, and loads none.
    void *memory = std::malloc(sizeof(zerik_stream));
    if (!memory)
        return ZERIK_E_NO_MEMORY;
    auto *made = new (memory) zerik_stream;
    made->format = format;
    made->sample_bytes = sample_bytes_of(format);
    made->layout = layout_of(format, made->sample_bytes);
    made->piece = piece_samples(format);
    const size_t word = format.resolution <= MAX_WORD16_RESOLUTION ? 2 : 4;
    made->words = std::malloc(made->piece * word);
    made->held = static_cast<uint8_t *>(std::malloc(HELD_BYTES));
    made->held_room = HELD_BYTES;
    if (!made->words || !made->held) {
        zerik_stream_free(made);
        return ZERIK_E_NO_MEMORY;
    }
    *stream = made;
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API int zerik_stream_decode(zerik_stream *stream, const uint8_t *in,
                                                  size_t in_size, size_t *in_used, void *out,
                                                  size_t out_bytes, size_t *out_used, int last)
{
    if (in_used)
        *in_used = 0;
    if (out_used)
        *out_used = 0;
    if (!stream || !in_used || !out_used || (!in && in_size > 0) || (!out && out_bytes > 0))
        return ZERIK_E_BAD_ARGUMENT;
    auto *const room = static_cast<uint8_t *>(out);
    return stream->format.resolution <= MAX_WORD16_RESOLUTION
               ? stream_decode(*stream, static_cast<uint16_t *>(stream->words), in, in_size,
                               *in_used, room, out_bytes, *out_used, last != 0)
               : stream_decode(*stream, static_cast<uint32_t *>(stream->words), in, in_size,
                               *in_used, room, out_bytes, *out_used, last != 0);
}

extern "C" ZERIK_CORE_API int zerik_stream_report(const zerik_stream *stream, zerik_report *report)
{
    if (!stream || !report)
        return ZERIK_E_BAD_ARGUMENT;
    if (stream->finished) {
        *report = stream->report;
        return ZERIK_OK;
    }
    // Before the end: the intervals decoded so far.
    *report = stream->decoded;
    report->complete_samples = stream->decoded.samples;
    report->bits_used = stream->dropped * 8 + stream->end_before;
    // (The byte where the next interval begins may still be the caller's.)
    report->bits_left = std::max(stream->taken * 8, report->bits_used) - report->bits_used;
    report->end = ZERIK_END_CLEAN;
    return ZERIK_OK;
}

extern "C" ZERIK_CORE_API void zerik_stream_free(zerik_stream *stream)
{
    if (!stream)
        return;
    std::free(stream->words);
    std::free(stream->held);
    stream->~zerik_stream();
    std::free(stream);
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
