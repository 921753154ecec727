// walk_events.h - what the block walk tells as it goes, and the sinks that
// take it: the report, the narration, the block map, the interval index and
// the tally of a walk in pieces. The walk itself prints nothing and fills
// nothing but samples and references; each door hands it the sinks it wants,
// and a sink takes only the events it needs (the rest compile to nothing).
#ifndef ZERIK_WALK_EVENTS_H
#define ZERIK_WALK_EVENTS_H

#include "bit_reader.h"
#include "narration.h"
#include "zerik_core.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zerik
{

// ---------------------------------------------------------------------------
// The events, in the order a walk tells them. Those marked `careful` come from
// either road: the careful one tells them as they happen, the fast one may
// take a block back (block_stalled) and decode it again carefully.

// Where a block begins, as the narration counts it.
struct block_place {
    uint64_t byte_mark;      // the byte after the last one read
    uint64_t samples_before; // the samples of the blocks before it
    uint64_t number;         // 1 for the walk's first block
};

struct walk_started {
    int64_t size; // the packet's bytes
    uint64_t snu; // the samples the walk has room for
};
// Before a block's first read.
struct block_started {
    block_place place;
    bool careful;
};
// A block's identifier, read; narrated_id is its 4-bit equivalent.
struct option_read {
    block_place place;
    uint32_t narrated_id;
    bool with_reference;
    bool careful;
};
// Identifier 0's extension bit, read as 1.
struct second_extension_read {
    bool with_reference;
    bool careful;
};
// A field that the end of the packet cut (the careful road only).
struct field_cut {
    uint32_t bits_wanted; // 1 or more
    uint32_t value;       // of the bits read before the end
};
// The fast road's block that would read too near the end: nothing it told
// since its block_started stands.
struct block_stalled {
};
// The fast road's end, once it has begun a block.
struct fast_road_left {
};
// A run of zero blocks, decoded: the blocks it gave samples to.
struct zero_run_decoded {
    uint64_t blocks;
    bool with_reference;
    bool careful;
};
// Each coded block once it is decoded, a run of zero blocks as one, with
// where its identifier begins.
struct block_decoded {
    uint64_t bit_offset;
    uint32_t option; // its ZERIK_OPTION_ index
    uint32_t k;      // sample splitting's k, else 0
    uint32_t samples;
    bool with_reference;
    bool interval_start; // the first block of a reference sample interval
    uint64_t blocks;     // 1, or the run's blocks
};
// Where a reference sample interval begins, as soon as the one before it is
// complete within the room (so the last one told of a stream that ends with
// an interval is its end), the walk's start first: the offsets that libaec
// records. With it, where the interval before it ended, before any padding
// to a byte.
struct interval_started {
    uint64_t bit_offset;
    uint64_t previous_end;
};
// How the walk ended.
struct walk_ended {
    size_t samples;
    size_t complete_samples; // the samples before a cut block, else samples
    size_t blocks;
    uint64_t bits_used;
    uint64_t bits_left;
    int end; // ZERIK_END_
};

// ---------------------------------------------------------------------------
// Sinks

// Takes every event and does nothing with it: a sink takes the ones it wants
// in overloads of its own, beside this one.
struct sink_base {
    static constexpr bool NARRATES = false; // whether it wants the narration's events
    template <class Event> void take(const Event &) {}
};

// The walk's sinks together: each event goes to each of them, in order. The
// walk's own are held here (the report's and the narration's hold only
// references); a caller's, whose counts it reads afterwards, as a reference.
template <class... Sinks> struct sinks_of {
    static constexpr bool NARRATES = (std::remove_reference_t<Sinks>::NARRATES || ...);
    std::tuple<Sinks...> parts;
    template <class Event> ZERIK_ALWAYS_INLINE void take(const Event &event)
    {
        take_each(event, std::index_sequence_for<Sinks...>{});
    }
    template <class Event, size_t... I>
    ZERIK_ALWAYS_INLINE void take_each(const Event &event, std::index_sequence<I...>)
    {
        (std::get<I>(parts).take(event), ...);
    }
};

// A caller that wants no sink beyond the report (and the narration, where
// one is given).
struct no_events : sink_base {
};

// The report: what the stream held, and how it ended.
struct report_events : sink_base {
    using sink_base::take;
    zerik_report &report;
    explicit report_events(zerik_report &filled) : report(filled) {}
    void take(const walk_started &) { report = zerik_report{}; }
    void take(const block_decoded &block)
    {
        report.option_blocks[block.option] += block.blocks;
        report.references += block.with_reference ? 1 : 0;
    }
    void take(const walk_ended &end)
    {
        report.samples = end.samples;
        report.complete_samples = end.complete_samples;
        report.blocks = end.blocks;
        report.bits_used = end.bits_used;
        report.bits_left = end.bits_left;
        report.end = end.end;
    }
};

// The console's texts of the walk (console.cpp).
void narrate_decoder_start(narration &log, int64_t size, uint64_t snu);
void narrate_block_start(narration &log, uint64_t byte_mark, uint64_t sample_count,
                         uint64_t block_id);
void narrate_option(narration &log, uint32_t option_id, bool with_reference);
void narrate_zero_run(narration &log, uint64_t run, bool with_reference);
void narrate_second_extension(narration &log, bool with_reference);
void narrate_end_of_data(narration &log, uint32_t bits_wanted, uint32_t partial_value);
void narrate_decoder_end(narration &log, uint64_t sample_count);

// The narration: the walk's progress in the texts of console.cpp, the fast
// road's in records (narration.h) that a stalled block takes back. Errors
// (a field that the end cut) are held through the walk and written out
// together.
struct narrating_events : sink_base {
    using sink_base::take;
    static constexpr bool NARRATES = true;
    narration &log;
    uint32_t records_before_block = 0; // the fast road's, for a block taken back
    explicit narrating_events(narration &to) : log(to) {}

    void take(const walk_started &start)
    {
        narrate_decoder_start(log, start.size, start.snu);
        hold_errors(log);
    }
    void take(const block_started &block)
    {
        // Where a read may meet the end, and say so on standard error, the
        // block's line goes first.
        if (block.careful)
            narrate_block_start(log, block.place.byte_mark, block.place.samples_before,
                                block.place.number);
        else
            records_before_block = reserve_records(log);
    }
    void take(const option_read &option)
    {
        if (option.careful)
            narrate_option(log, option.narrated_id, option.with_reference);
        else
            record_block(log, option.place.byte_mark, option.place.samples_before,
                         option.place.number, option.narrated_id, option.with_reference);
    }
    void take(const second_extension_read &extension)
    {
        if (extension.careful)
            narrate_second_extension(log, extension.with_reference);
        else
            record_second_extension(log, extension.with_reference);
    }
    void take(const zero_run_decoded &run)
    {
        if (run.careful)
            narrate_zero_run(log, run.blocks, run.with_reference);
        else
            record_zero_run(log, run.blocks, run.with_reference);
    }
    void take(const field_cut &cut) { narrate_end_of_data(log, cut.bits_wanted, cut.value); }
    void take(const block_stalled &) { take_back_records(log, records_before_block); }
    void take(const fast_road_left &)
    {
        end_fast_road(log, log.record_count != records_before_block);
    }
    void take(const walk_ended &end)
    {
        narrate_decoder_end(log, end.samples);
        release_errors(log);
    }
};

// Keeps one item an event in a caller's array of `room` items, counting
// past the end so that the caller learns how many there were.
template <typename Item> struct kept_in_array : sink_base {
    using sink_base::take;
    Item *items;
    size_t room;
    size_t count = 0;
    kept_in_array(Item *into, size_t room_for) : items(into), room(room_for) {}
    void keep(const Item &item)
    {
        if (count < room)
            items[count] = item;
        ++count;
    }
};

// The block map: every block's event.
struct block_events : kept_in_array<zerik_block> {
    using kept_in_array::kept_in_array;
    using kept_in_array::take;
    void take(const block_decoded &block)
    {
        keep({block.bit_offset, block.option, block.k, block.samples,
              block.with_reference ? 1u : 0u});
    }
};

// The interval index: the bit offset at which each reference sample
// interval begins (random access starts there).
struct interval_events : kept_in_array<uint64_t> {
    using kept_in_array::kept_in_array;
    using kept_in_array::take;
    void take(const interval_started &interval) { keep(interval.bit_offset); }
};

// Adds `more`'s counts (samples, blocks, references, options) to `sum`.
inline void add_counts(zerik_report &sum, const zerik_report &more)
{
    sum.samples += more.samples;
    sum.blocks += more.blocks;
    sum.references += more.references;
    for (size_t i = 0; i < ZERIK_OPTION_COUNT; ++i)
        sum.option_blocks[i] += more.option_blocks[i];
}

// What a walk found in the intervals it completed: the report's counts as
// the last of them ended (a walk's last, unfinished interval is left out),
// and where it ended. A walk of pieces of a stream adds these up.
struct interval_tally : sink_base {
    using sink_base::take;
    uint64_t *offsets = nullptr; // where intervals begin, at most room of them; may be null
    size_t room = 0;
    size_t starts = 0;       // interval starts met, the walk's own first
    uint64_t last_start = 0; // the last of them
    uint64_t last_end = 0;   // and where the interval before it ended
    zerik_report complete{}; // the completed intervals' counts
    zerik_report running{};  // and those of the interval under way besides
    void take(const block_decoded &block)
    {
        running.samples += block.samples;
        running.blocks += block.blocks;
        running.option_blocks[block.option] += block.blocks;
        running.references += block.with_reference ? 1 : 0;
    }
    void take(const interval_started &interval)
    {
        if (starts < room)
            offsets[starts] = interval.bit_offset;
        ++starts;
        last_start = interval.bit_offset;
        last_end = interval.previous_end;
        complete = running;
    }
};

// ---------------------------------------------------------------------------
// The careful reader as the walk reads through it: a field that the end
// cuts is told to the walk's sinks, where it happens among their events.
template <class Sink> class telling_reader : public careful_reader
{
  public:
    telling_reader(const uint8_t *data, size_t size, bit_cursor &cursor, Sink &sink)
        : careful_reader(data, size, cursor), sink_(sink)
    {
    }
    uint32_t field(uint32_t width)
    {
        const field_read read = careful_reader::read(width);
        if (read.bits_wanted == 0)
            return read.value;
        sink_.take(field_cut{read.bits_wanted, read.value});
        return END_OF_DATA;
    }
    template <class Store> void fields(uint32_t width, uint32_t count, Store store)
    {
        for (uint32_t i = 0; i < count; ++i)
            store(i, field(width));
    }

  private:
    Sink &sink_;
};

} // namespace zerik

#endif // ZERIK_WALK_EVENTS_H
