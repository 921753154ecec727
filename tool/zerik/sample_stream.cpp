#include "sample_stream.h"

#include "report_counts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace zerik_tool
{
namespace
{

// The input is read READ_BYTES at a time or more, and the first
// WINDOW_BYTES before anything is decoded.
constexpr size_t WINDOW_BYTES = size_t{1} << 20;
constexpr size_t READ_BYTES = size_t{1} << 18;
// The samples' room for each call of the stream decoder.
constexpr size_t ROOM_BYTES = size_t{1} << 20;
// An input that ends inside its first window and a capacity up to this
// (a packet's, with --lci) are decoded whole, in one call.
constexpr size_t WHOLE_SAMPLES = size_t{1} << 16;

struct freed {
    void operator()(void *memory) const { std::free(memory); }
};

// The report of a walk from an interval's start (`tail`, from bit
// `base_bits` of the stream on) added to the counts before it.
zerik_report joined(const zerik_report &before, const zerik_report &tail, uint64_t base_bits)
{
    zerik_report sum = tail;
    add_counts(sum, before);
    sum.bits_used += base_bits;
    return sum;
}

bool all_zero(const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

sample_stream::sample_stream(input_stream &input, const zerik_params &params, size_t capacity,
                             bool keep_partial)
    : input_(input), params_(params), capacity_(capacity), keep_partial_(keep_partial),
      width_(zerik_sample_bytes(&params))
{
}

sample_stream::~sample_stream()
{
    std::free(window_);
}

// Reads more input into the window, first letting go of the bytes before
// keep_ and growing it where those it keeps leave too little room (a file
// whose size is known gets a window of its size, up to WINDOW_BYTES). False,
// at_end_ set, at the end or when the read fails.
bool sample_stream::fill()
{
    if (at_end_)
        return false;
    const uint64_t left = input_.borrowed ? UINT64_MAX : input_.size - input_.arrived;
    if (left == 0) {
        at_end_ = true;
        return false;
    }
    const size_t wanted = left < READ_BYTES ? static_cast<size_t>(left) : READ_BYTES;
    if (window_room_ - window_end_ < wanted) {
        const auto drop = static_cast<size_t>(keep_ - base_);
        if (drop > 0) {
            std::memmove(window_, window_ + drop, window_end_ - drop);
            window_end_ -= drop;
            base_ += drop;
        }
        if (window_room_ - window_end_ < wanted) {
            const size_t room = std::max(window_end_ + wanted, 2 * window_room_);
            auto *grown = static_cast<uint8_t *>(std::realloc(window_, room));
            if (!grown) {
                at_end_ = true;
                input_.status = input_status::no_memory;
                return false;
            }
            window_ = grown;
            window_room_ = room;
        }
    }
    const size_t got = read_input_piece(input_, window_ + window_end_, window_room_ - window_end_);
    window_end_ += got;
    at_end_ = got == 0;
    return got > 0;
}

bool sample_stream::start()
{
    // Up to a window's worth, so that a packet arrives whole.
    while (window_end_ < WINDOW_BYTES && fill()) {
    }
    return input_.status == input_status::read;
}

void sample_stream::emit(const uint8_t *samples, size_t count)
{
    if (count == 0)
        return;
    emitted_ += count;
    if (sink_ && !sink_failed_)
        sink_failed_ = !sink_(context_, samples, count);
}

stream_outcome sample_stream::run(sample_sink sink, void *context)
{
    sink_ = sink;
    context_ = context;
    stream_outcome outcome =
        at_end_ && capacity_ <= WHOLE_SAMPLES ? decode_whole() : decode_in_pieces();
    outcome.read_failed = input_.status != input_status::read;
    outcome.sink_failed = sink_failed_;
    return outcome;
}

stream_outcome sample_stream::decode_whole()
{
    stream_outcome outcome;
    const std::unique_ptr<uint8_t, freed> samples(
        static_cast<uint8_t *>(std::malloc(std::max<size_t>(capacity_ * width_, 1))));
    if (!samples) {
        outcome.status = ZERIK_E_NO_MEMORY;
        return outcome;
    }
    outcome.status = zerik_decode_bytes(window_, window_end_, &params_, samples.get(),
                                        capacity_ * width_, &outcome.report);
    if (outcome.status == ZERIK_OK)
        emit(samples.get(),
             keep_partial_ ? outcome.report.samples : outcome.report.complete_samples);
    return outcome;
}

// The walk that stops at the capacity, from the last interval's start that
// the stream decoder reported below it, over the input kept since then; its
// samples replace what the decoder gave from there on. `held` holds the
// decoder's samples from emitted_ on, of which those before the interval's
// start are handed on first.
void sample_stream::finish_at_capacity(const uint8_t *held, size_t held_count,
                                       stream_outcome &outcome)
{
    const size_t before = snapshot_.samples;
    emit(held, std::min(held_count, before - emitted_));
    const uint64_t start_byte = snapshot_.bits_used / 8;
    const uint64_t offset = snapshot_.bits_used % 8;
    const size_t wanted = capacity_ - before;
    const std::unique_ptr<uint8_t, freed> samples(
        static_cast<uint8_t *>(std::malloc(std::max<size_t>(wanted * width_, 1))));
    if (!samples) {
        outcome.status = ZERIK_E_NO_MEMORY;
        return;
    }
    const auto from = static_cast<size_t>(start_byte - base_);
    zerik_report tail{};
    outcome.status = zerik_decode_range(window_ + from, window_end_ - from, &params_, &offset, 1, 0,
                                        samples.get(), wanted * width_, &tail);
    if (outcome.status != ZERIK_OK)
        return;
    outcome.report = joined(snapshot_, tail, start_byte * 8);
    emit(samples.get(), keep_partial_ ? tail.samples : tail.complete_samples);
    // The walk looked for coded bits after its end in the window; the rest
    // of the input is read for them here (and for its size), kept no longer
    // than it is looked at.
    bool more = false;
    for (;;) {
        keep_ = base_ + window_end_;
        const uint64_t read_at = keep_;
        if (!fill())
            break;
        const auto read_from = static_cast<size_t>(read_at - base_);
        more = more || !all_zero(window_ + read_from, window_end_ - read_from);
    }
    zerik_report &report = outcome.report;
    if (more && report.end == ZERIK_END_CLEAN)
        report.end = ZERIK_END_CAPACITY;
    report.bits_left = input_size() * 8 - report.bits_used;
}

stream_outcome sample_stream::decode_in_pieces()
{
    stream_outcome outcome;
    zerik_stream *stream = nullptr;
    outcome.status = zerik_stream_new(&params_, &stream);
    if (outcome.status != ZERIK_OK)
        return outcome;
    const std::unique_ptr<zerik_stream, void (*)(zerik_stream *)> owned(stream, &zerik_stream_free);
    const size_t room_samples = ROOM_BYTES / width_;
    const std::unique_ptr<uint8_t, freed> room(
        static_cast<uint8_t *>(std::malloc(room_samples * width_)));
    if (!room) {
        outcome.status = ZERIK_E_NO_MEMORY;
        return outcome;
    }
    uint64_t fed = base_; // the input's bytes the decoder has taken
    // At the input's end the decoder first gives the intervals it holds
    // whole, then, told that the end is in, the last walk's samples, which
    // may end in a cut block: those are held until it is over.
    bool last = false;
    std::vector<uint8_t> held;
    for (;;) {
        if (!last && fed == base_ + window_end_ && !at_end_) {
            fill();
            if (input_.status != input_status::read)
                return outcome;
            continue;
        }
        const auto at = static_cast<size_t>(fed - base_);
        size_t in_used = 0;
        size_t out_used = 0;
        outcome.status = zerik_stream_decode(stream, window_ + at, window_end_ - at, &in_used,
                                             room.get(), room_samples * width_, &out_used, last);
        if (outcome.status != ZERIK_OK)
            return outcome;
        fed += in_used;
        const size_t given = out_used / width_;
        zerik_report now{};
        (void)zerik_stream_report(stream, &now);
        if (last) {
            held.insert(held.end(), room.get(), room.get() + out_used);
            if (given == room_samples)
                continue; // perhaps more to come
            if (now.samples >= capacity_) {
                finish_at_capacity(held.data(), held.size() / width_, outcome);
                return outcome;
            }
            const size_t count = keep_partial_ ? now.samples : now.complete_samples;
            emit(held.data(), count - emitted_);
            outcome.report = now;
            return outcome;
        }
        // Before the end, the report counts the whole intervals decoded,
        // every sample given among them.
        if (now.samples >= capacity_) {
            finish_at_capacity(room.get(), given, outcome);
            return outcome;
        }
        emit(room.get(), given);
        snapshot_ = now;
        keep_ = now.bits_used / 8;
        if (given == 0 && in_used == 0 && at_end_ && fed == base_ + window_end_)
            last = true;
    }
}

} // namespace zerik_tool
