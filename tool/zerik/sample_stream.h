// One input's samples decoded in constant memory: the input read in pieces
// into a window, the stream decoder's samples handed on in pieces as soon as
// nothing can take them back, and the diagnosis that a whole decode with
// the same capacity would give (zerik_decode_bytes' report and samples, to
// the byte).
//
// What may yet be taken back is held: the samples of the stream's last
// walk, which may end in a block cut short, and near the capacity the
// samples of the interval that holds it, which a walk that stops there
// decodes again from the input kept since that interval began.
#ifndef ZERIK_TOOL_SAMPLE_STREAM_H
#define ZERIK_TOOL_SAMPLE_STREAM_H

#include "file_io.h"
#include "zerik_core.h"

#include <cstddef>
#include <cstdint>

namespace zerik_tool
{

// Receives samples in order, in the decoder's layout; returns false when it
// takes no more (the decoding goes on for the diagnosis, handing it nothing).
using sample_sink = bool (*)(void *context, const uint8_t *samples, size_t count);

struct stream_outcome {
    int status = ZERIK_OK; // the decoder's: anything else, and the report is not to be read
    zerik_report report{};
    bool read_failed = false; // the input's read failed part way (its status says how)
    bool sink_failed = false; // the sink refused a piece
};

class sample_stream
{
  public:
    // `capacity` as zerik_decode_bytes takes it; with keep_partial the
    // samples of a block cut short are handed on too.
    sample_stream(input_stream &input, const zerik_params &params, size_t capacity,
                  bool keep_partial);
    ~sample_stream();
    sample_stream(const sample_stream &) = delete;
    sample_stream &operator=(const sample_stream &) = delete;

    // Reads the first piece of the input; false when that fails (the
    // input's status says why) or there is no memory for it.
    [[nodiscard]] bool start();
    // Whether the input held nothing (known after start).
    [[nodiscard]] bool empty() const { return window_end_ == 0 && at_end_; }
    // The input's bytes, all of them once run has returned.
    [[nodiscard]] uint64_t input_size() const { return base_ + window_end_; }
    // The samples handed to the sink so far.
    [[nodiscard]] size_t emitted() const { return emitted_; }

    // Decodes the whole input, handing its samples to sink (null: none are
    // wanted). Runs once.
    stream_outcome run(sample_sink sink, void *context);

  private:
    bool fill();
    void emit(const uint8_t *samples, size_t count);
    stream_outcome decode_whole();
    stream_outcome decode_in_pieces();
    void finish_at_capacity(const uint8_t *held, size_t held_count, stream_outcome &outcome);

    input_stream &input_;
    zerik_params params_;
    size_t capacity_;
    bool keep_partial_;
    size_t width_;
    // The input's window: window_[0 .. window_end_) are its bytes from
    // base_ on; those before keep_ (absolute) are no longer needed.
    uint8_t *window_ = nullptr;
    size_t window_room_ = 0;
    size_t window_end_ = 0;
    uint64_t base_ = 0;
    uint64_t keep_ = 0;
    bool at_end_ = false;
    // The last interval's end that the decoder reported below the capacity:
    // its sample, its bit and the counts before it.
    zerik_report snapshot_{};
    sample_sink sink_ = nullptr;
    void *context_ = nullptr;
    bool sink_failed_ = false;
    size_t emitted_ = 0;
};

} // namespace zerik_tool

#endif
