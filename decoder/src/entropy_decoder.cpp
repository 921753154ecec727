// The block walk: option identifiers, reference samples, the option decoder
// for each coded block, and the events that tell its sinks what the stream
// held (walk_events.h).
//
// One block's decoding is written once (walk_block) and taken on two roads:
// the fast road, over the fast reader, for every block that starts with a
// whole block of room and reads nothing from the packet's last eight bytes,
// and the careful road, over the careful reader, for the rest. A block that
// stalls the fast reader has changed nothing but what it told the sinks of
// the narration, which is taken back (block_stalled); the careful road then
// decodes it again from its start, and every block after it.
#include "zerik_internal.h"

#include <algorithm>
#include <type_traits>

// The walk is compiled twice, for the baseline instruction set and for
// processors with BMI2 and LZCNT, and the processor chooses at each call:
// through the C library's record of its features where there is one (it is
// made once, when the program starts), else through the compiler's.
#if !defined(ZERIK_NO_CPU_DISPATCH) && defined(__x86_64__) && defined(__GNUC__)
#    if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// The header is C, and names C's boolean, which clang's C++ does not know.
#        if defined(__clang__)
#            define _Bool bool
#        endif
#        include <sys/platform/x86.h>
#        if defined(__clang__)
#            undef _Bool
#        endif
#        define ZERIK_WALK_ON_EXTENSIONS 1
#        define ZERIK_CPU_HAS(feature) CPU_FEATURE_ACTIVE(feature)
#    elif !defined(__clang__)
#        define ZERIK_WALK_ON_EXTENSIONS 1
#        define ZERIK_CPU_HAS(feature) __builtin_cpu_supports(ZERIK_CPU_NAME_##feature)
#        define ZERIK_CPU_NAME_BMI1 "bmi"
#        define ZERIK_CPU_NAME_BMI2 "bmi2"
#        define ZERIK_CPU_NAME_LZCNT "lzcnt"
#        define ZERIK_CPU_NAME_POPCNT "popcnt"
#    endif
#endif

namespace zerik
{
namespace
{

// The report's index of a block's option.
size_t option_index(uint32_t option_id, bool extension_bit, uint32_t no_compression)
{
    if (option_id == OPTION_LOW_ENTROPY)
        return extension_bit ? ZERIK_OPTION_SECOND_EXTENSION : ZERIK_OPTION_ZERO_BLOCK;
    if (option_id == no_compression)
        return ZERIK_OPTION_NO_COMPRESSION;
    return ZERIK_OPTION_SPLIT(split_k_of(option_id));
}

// The narration speaks the identifiers of 4 bits, whatever their width in
// the stream: an option's line names it as those would.
uint32_t narrated_id(uint32_t option_id, uint32_t no_compression)
{
    constexpr uint32_t NARRATED_NO_COMPRESSION = option_no_compression(4);
    return option_id == no_compression ? NARRATED_NO_COMPRESSION
                                       : std::min(option_id, NARRATED_NO_COMPRESSION - 1);
}

// What stays the same through a walk.
template <class Word, class Sink> struct walk_frame {
    const uint8_t *data;
    size_t size;
    size_t snu;
    Word *residuals;
    Word *references;
    size_t reference_room;
    const stream_format config;
    Sink *sink;         // every event goes to it
    uint64_t start_bit; // where the walk begins: an interval's first block
};

// What the walk has done so far.
struct walk_state {
    size_t sample_count = 0;
    uint64_t block_count = 0;
    uint32_t block_in_interval = 0; // block_count % r, kept without dividing per block
    size_t ref_index = 0;
    bool interval_start = true;  // the next block begins a reference sample interval
    size_t complete_samples = 0; // when truncated: the samples before the cut block
    uint64_t byte_mark = 0;      // kept where the narration wants it
    uint64_t bits_used = 0;      // kept by the careful road, set where the fast one leaves off
    int end = ZERIK_END_CLEAN;
    bool at_capacity = false;
    bool over = false; // the stream has ended, or the room
};

enum class block_outcome { decoded, stalled };

// Where the next block begins. (Asked where it is told, rather than held
// through the block's reads, which want the registers.)
ZERIK_ALWAYS_INLINE block_place place_of(const walk_state &walk)
{
    return {walk.byte_mark, walk.sample_count, walk.block_count + 1};
}

// One block, or one run of zero blocks, from its identifier on. On a stall
// nothing of `walk` and nothing at or beyond residuals[sample_count] has
// changed.
// FIXED_J, where it is not 0, is config.block_size, known where the walk is
// compiled.
template <uint32_t FIXED_J = 0, class Reader, class Word, class Sink>
ZERIK_ALWAYS_INLINE block_outcome walk_block(Reader &bits, const walk_frame<Word, Sink> &frame,
                                             walk_state &walk)
{
    const stream_format &config = frame.config;
    const uint32_t J = FIXED_J != 0 ? FIXED_J : config.block_size;
    Sink &sink = *frame.sink;
    constexpr bool careful = Reader::can_run_out;
    sink.take(block_started{place_of(walk), careful});
    size_t sample_count = walk.sample_count;
    const size_t start = sample_count;
    const uint64_t block_start = bits.position(); // no fetch has failed yet
    const auto samples_in_block =
        static_cast<uint32_t>(std::min<size_t>(J, frame.snu - sample_count));

    // An interval's first block takes its reference sample, and begins on a
    // byte where intervals are padded: the alignment is the block's, and a
    // block that stalls does it again.
    const bool interval_start = walk.interval_start;
    bool with_reference = false;
    if (interval_start) [[unlikely]] {
        if (config.padded_intervals())
            bits.align_to_byte();
        with_reference = config.preprocessed();
    }
    [[maybe_unused]] const uint64_t identifier_at = bits.position();
    const uint32_t option_id = bits.field(config.id_width);
    if (option_id == END_OF_DATA) {
        walk.over = true; // the ordinary end of a packet
        return block_outcome::decoded;
    }
    const uint32_t no_compression = config.no_compression_id;
    sink.take(option_read{place_of(walk), narrated_id(option_id, no_compression), with_reference,
                          careful});

    // Where a reference sample is due it comes right after the identifier
    // (after the extension bit for identifier 0).
    uint32_t reference = 0;
    bool extension_bit = false;
    bool run_cut = false;
    if (option_id == OPTION_LOW_ENTROPY) {
        const uint32_t bit = bits.field(1);
        if (bit == END_OF_DATA) {
            walk.over = true;
            return block_outcome::decoded;
        }
        extension_bit = bit == 1;
        if (!extension_bit) {
            if (with_reference)
                reference = bits.field(config.resolution);
            decode_zero_block(bits, frame.residuals, sample_count, frame.snu, config,
                              walk.block_in_interval, run_cut);
        } else {
            sink.take(second_extension_read{with_reference, careful});
            if (with_reference)
                reference = bits.field(config.resolution);
            decode_second_extension(bits, frame.residuals, sample_count, samples_in_block, config,
                                    with_reference);
        }
    } else if (option_id == no_compression) {
        if (with_reference)
            reference = bits.field(config.resolution);
        decode_no_compression(bits, frame.residuals, sample_count, samples_in_block, config,
                              with_reference);
    } else {
        const uint32_t k = split_k_of(option_id);
        if (with_reference)
            reference = bits.field(config.resolution);
        decode_split_block<Reader, Word, FIXED_J>(bits, k, frame.residuals, sample_count,
                                                  samples_in_block, config, with_reference);
    }
    if (bits.stalled())
        return block_outcome::stalled;

    if (interval_start) {
        walk.interval_start = false;
        if (with_reference) {
            if (walk.ref_index < frame.reference_room)
                frame.references[walk.ref_index] = low_word<Word>(reference);
            ++walk.ref_index;
        }
    }
    // A zero-block run cut at snu may end inside a block; that block counts.
    const bool zero_run = option_id == OPTION_LOW_ENTROPY && !extension_bit;
    const uint64_t blocks = zero_run ? (sample_count - start + J - 1) / J : 1;
    if (zero_run && blocks > 0)
        sink.take(zero_run_decoded{blocks, with_reference, careful});
    walk.sample_count = sample_count;

    // A read that ran out inside the block took the end for data: the
    // packet is cut short, unless all it held from the block's start on
    // was zeros that give no samples, which is how fill reads.
    if (bits.ran_out()) {
        if (blocks > 0 || !only_zero_bits_from(frame.data, frame.size, block_start)) {
            walk.end = ZERIK_END_TRUNCATED;
            walk.complete_samples = start;
        }
        if (blocks == 0) {
            walk.over = true;
            return block_outcome::decoded;
        }
    } else if constexpr (careful) {
        walk.bits_used = bits.position();
    }
    // A reference read in the fill belongs to no block: it is not counted.
    if (blocks > 0) {
        const auto option =
            static_cast<uint32_t>(option_index(option_id, extension_bit, no_compression));
        const bool split = option >= ZERIK_OPTION_SPLIT_K0 && option < ZERIK_OPTION_NO_COMPRESSION;
        sink.take(block_decoded{identifier_at, option, split ? split_k_of(option_id) : 0,
                                static_cast<uint32_t>(sample_count - start), with_reference,
                                interval_start, blocks});
    }
    walk.block_count += blocks;
    const uint64_t in_interval = walk.block_in_interval + blocks;
    walk.block_in_interval = static_cast<uint32_t>(
        in_interval < config.ref_interval ? in_interval : in_interval % config.ref_interval);
    if (walk.block_in_interval == 0) {
        walk.interval_start = true;
        // (A block that ran out has no position after it, and one that the
        // room cut leaves the interval unfinished for the caller, as does a
        // damaged run that the room cuts.)
        if (!bits.ran_out() && !run_cut && sample_count - start == blocks * J)
            sink.take(interval_started{config.padded_intervals() ? (bits.position() + 7) / 8 * 8
                                                                 : bits.position(),
                                       bits.position()});
    }
    if (sample_count >= frame.snu) {
        walk.at_capacity = true;
        walk.over = true;
        if (run_cut && walk.end == ZERIK_END_CLEAN)
            walk.end = ZERIK_END_CAPACITY;
        return block_outcome::decoded;
    }
    // The fast reader never reaches the last byte: only a narration wants
    // its mark there.
    if (careful || Sink::NARRATES) {
        walk.byte_mark = bits.next_byte();
        walk.over = walk.byte_mark > frame.size;
    }
    return block_outcome::decoded;
}

// The careful road, from the cursor to the end of the walk. Its speed
// matters little (it decodes a block or two of a packet): it is compiled
// once, for every instruction set.
template <class Word, class Sink>
void walk_carefully(const walk_frame<Word, Sink> &frame, walk_state &walk, bit_cursor &cursor)
{
    telling_reader<Sink> bits(frame.data, frame.size, cursor, *frame.sink);
    while (!walk.over)
        (void)walk_block(bits, frame, walk); // the careful reader never stalls
}

// The fast road from the reader's position while a whole block fits the
// room; returns whether a block stalled the reader, from block_start on. A
// block that stalls takes back what it told.
template <uint32_t FIXED_J, class FastReader, class Word, class Sink>
ZERIK_ALWAYS_INLINE bool walk_fast(FastReader &bits, const walk_frame<Word, Sink> &frame,
                                   walk_state &walk, uint64_t &block_start)
{
    bool stalled = false;
    bool begun = false;
    while (!walk.over && frame.snu - walk.sample_count >= frame.config.block_size) {
        block_start = bits.position();
        begun = true;
        if (walk_block<FIXED_J>(bits, frame, walk) == block_outcome::stalled) {
            frame.sink->take(block_stalled{});
            stalled = true;
            break;
        }
    }
    if (begun)
        frame.sink->take(fast_road_left{});
    return stalled;
}

template <class FastReader, class Word, class Sink>
ZERIK_ALWAYS_INLINE int64_t walk_packet(const walk_frame<Word, Sink> &frame, bool fast_road)
{
    Sink &sink = *frame.sink;
    walk_state walk;
    walk.bits_used = frame.start_bit;
    // With no room at all nothing is read: any byte is more than fits.
    walk.at_capacity = frame.snu == 0;
    walk.over = walk.at_capacity;
    if (walk.at_capacity && frame.size > 0)
        walk.end = ZERIK_END_CAPACITY;

    sink.take(walk_started{static_cast<int64_t>(frame.size), frame.snu});
    sink.take(interval_started{frame.config.padded_intervals() ? (frame.start_bit + 7) / 8 * 8
                                                               : frame.start_bit,
                               frame.start_bit});
    bit_cursor cursor;
    if (frame.start_bit != 0)
        set_bit_position(frame.data, cursor, frame.start_bit);
    // The fast reader loads where the walk begins: a walk that begins in
    // the last bytes (a piece, or a range, at the stream's end) has none.
    if (fast_road && frame.start_bit / 8 + FastReader::LOAD_BYTES <= frame.size) {
        FastReader bits(frame.data, frame.size, frame.start_bit);
        uint64_t block_start = 0;
        // A frame of the road's own: no store of the walk's (residuals, a
        // sink's counts) can then be taken to change it, and what it holds
        // stays in registers rather than being loaded again at each block.
        const walk_frame<Word, Sink> local = frame;
        // The block sizes of an LCI, with their size known: the codewords
        // of a block unrolled.
        bool stalled;
        if (frame.config.block_size == 8)
            stalled = walk_fast<8>(bits, local, walk, block_start);
        else if (frame.config.block_size == 16)
            stalled = walk_fast<16>(bits, local, walk, block_start);
        else if (frame.config.block_size == 32)
            stalled = walk_fast<32>(bits, local, walk, block_start);
        else if (frame.config.block_size == 64)
            stalled = walk_fast<64>(bits, local, walk, block_start);
        else
            stalled = walk_fast<0>(bits, local, walk, block_start);
        const uint64_t left_at = stalled ? block_start : bits.position();
        walk.bits_used = left_at;
        set_bit_position(frame.data, cursor, left_at);
    }
    walk_carefully(frame, walk, cursor);

    // Coded blocks beyond the caller's room make the packet longer than it;
    // the fill before an interval that begins on a byte is none.
    const uint64_t next_block = walk.interval_start && frame.config.padded_intervals()
                                    ? (walk.bits_used + 7) / 8 * 8
                                    : walk.bits_used;
    if (walk.at_capacity && frame.snu > 0 && walk.end == ZERIK_END_CLEAN &&
        !only_zero_bits_from(frame.data, frame.size, next_block))
        walk.end = ZERIK_END_CAPACITY;
    sink.take(
        walk_ended{walk.sample_count,
                   walk.end == ZERIK_END_TRUNCATED ? walk.complete_samples : walk.sample_count,
                   static_cast<size_t>(walk.block_count), walk.bits_used,
                   uint64_t{frame.size} * 8 - walk.bits_used, walk.end});
    return static_cast<int64_t>(walk.sample_count);
}

template <class Word, class Sink>
int64_t walk_on_baseline(const walk_frame<Word, Sink> &frame, bool fast_road)
{
    return walk_packet<fast_reader>(frame, fast_road);
}

#if defined(ZERIK_WALK_ON_EXTENSIONS)
// The same walk, compiled for processors with BMI2 and LZCNT: a codeword's
// zeros are counted in one instruction (bsr, the baseline's, is slower and
// needs a correction), shifts by a variable leave the flags alone, and the
// k-bit fields of narrow splits are spread eight at a time (deposit_reader).
template <class Word, class Sink>
__attribute__((target("bmi,bmi2,lzcnt,popcnt"))) int64_t
walk_on_extensions(const walk_frame<Word, Sink> &frame, bool fast_road)
{
#    if defined(ZERIK_DEPOSIT_READER)
    return walk_packet<deposit_reader>(frame, fast_road);
#    else
    return walk_packet<fast_reader>(frame, fast_road);
#    endif
}
#endif

} // namespace

bool cpu_extensions_available()
{
#if defined(ZERIK_WALK_ON_EXTENSIONS)
    return ZERIK_CPU_HAS(BMI1) && ZERIK_CPU_HAS(BMI2) && ZERIK_CPU_HAS(LZCNT) &&
           ZERIK_CPU_HAS(POPCNT);
#else
    return false;
#endif
}

template <class Word, class Sinks>
int64_t walk_with(const uint8_t *data, size_t size, uint64_t start_bit, size_t snu, Word *residuals,
                  Word *references, size_t reference_room, const stream_format &config,
                  walk_roads roads, Sinks sinks)
{
    const walk_frame<Word, Sinks> frame{data,           size,   snu,    residuals, references,
                                        reference_room, config, &sinks, start_bit};
#if defined(ZERIK_WALK_ON_EXTENSIONS)
    if (roads.cpu_extensions && cpu_extensions_available())
        return walk_on_extensions(frame, roads.fast);
#endif
    return walk_on_baseline(frame, roads.fast);
}

template <class Word, class Sink>
int64_t walk_blocks(const uint8_t *data, size_t size, size_t snu, Word *residuals, Word *references,
                    size_t reference_room, const stream_format &config, narration *log,
                    zerik_report &report, walk_roads roads, Sink &sink)
{
    return walk_blocks_from(data, size, 0, snu, residuals, references, reference_room, config, log,
                            report, roads, sink);
}

template <class Word, class Sink>
int64_t walk_blocks_from(const uint8_t *data, size_t size, uint64_t start_bit, size_t snu,
                         Word *residuals, Word *references, size_t reference_room,
                         const stream_format &config, narration *log, zerik_report &report,
                         walk_roads roads, Sink &sink)
{
    const report_events reporting(report);
    if constexpr (std::is_same_v<Sink, no_events>) {
        if (log)
            return walk_with(
                data, size, start_bit, snu, residuals, references, reference_room, config, roads,
                sinks_of<report_events, narrating_events>{{reporting, narrating_events(*log)}});
        return walk_with(data, size, start_bit, snu, residuals, references, reference_room, config,
                         roads, sinks_of<report_events>{{reporting}});
    } else {
        return walk_with(data, size, start_bit, snu, residuals, references, reference_room, config,
                         roads, sinks_of<report_events, Sink &>{{reporting, sink}});
    }
}

int64_t walk_narrated(const uint8_t *data, size_t size, size_t snu, uint16_t *residuals,
                      uint16_t *references, size_t reference_room, const coding_config &config,
                      narration &log, zerik_report &report)
{
    return walk_with(
        data, size, 0, snu, residuals, references, reference_room, narrated_format(config),
        walk_roads{},
        sinks_of<report_events, narrating_events>{{report_events(report), narrating_events(log)}});
}

#define ZERIK_WALK_FOR(Word, Sink)                                                                 \
    template int64_t walk_blocks(const uint8_t *, size_t, size_t, Word *, Word *, size_t,          \
                                 const stream_format &, narration *, zerik_report &, walk_roads,   \
                                 Sink &);                                                          \
    template int64_t walk_blocks_from(const uint8_t *, size_t, uint64_t, size_t, Word *, Word *,   \
                                      size_t, const stream_format &, narration *, zerik_report &,  \
                                      walk_roads, Sink &);
ZERIK_WALK_FOR(uint16_t, no_events)
ZERIK_WALK_FOR(uint32_t, no_events)
ZERIK_WALK_FOR(uint16_t, block_events)
ZERIK_WALK_FOR(uint32_t, block_events)
ZERIK_WALK_FOR(uint16_t, interval_events)
ZERIK_WALK_FOR(uint32_t, interval_events)
ZERIK_WALK_FOR(uint16_t, interval_tally)
ZERIK_WALK_FOR(uint32_t, interval_tally)

} // namespace zerik
