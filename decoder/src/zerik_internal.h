// zerik_internal.h - the decoder's stages, shared by every door of the
// library and by its unit tests; the programs see only the public headers.
//
// The road of one packet, one source file per stage:
//   bit_reader.h, .cpp   bytes -> fixed-width fields and fundamental-sequence codewords
//   block_options.h      one coded block (or zero-block run) -> mapped residuals
//   entropy_decoder.cpp  the block walk: option identifiers, reference samples, the report
//   prediction.cpp       mapped residuals + reference samples -> samples
//   sample_layout.cpp    samples -> libaec's byte layouts
// and the doors onto it:
//   library_entry.cpp    the narrating door: uncompress_data, Zerik_decoder
//   core_api.cpp         the quiet door: zerik_decode and the rest of zerik_core.h
// The walk tells what it finds as events to sinks (walk_events.h): the
// report, the narration (narration.h: where the text goes, in the texts of
// console.cpp, every text the library prints), the block map, the interval
// index.
#ifndef ZERIK_INTERNAL_H
#define ZERIK_INTERNAL_H

#include "bit_reader.h"
#include "block_options.h"
#include "walk_events.h"
#include "zerik.h"
#include "zerik_core.h"

#include <cstddef>
#include <cstdint>

namespace zerik
{

struct narration;

// ---------------------------------------------------------------------------
// The block walk

// Whether the walk can decode with these parameters: block_size 1 to 64,
// resolution 1 to 16, ref_interval and segment_size 1 or more.
bool config_is_decodable(const coding_config &config);

// The roads a walk may take: by default the fast road wherever it can, on
// the best instructions the processor has. The careful road alone, and the
// baseline instructions, give the same results; the tests compare them.
struct walk_roads {
    bool fast = true;
    bool cpu_extensions = true;
};

// Walks the packet block by block into residuals[0 .. snu) and the reference
// samples into references[0 .. reference_room), telling its events
// (walk_events.h) to the report's sink, which fills `report` (samples is the
// count returned), and to `sink`; a walk with no sink of its own (no_events)
// narrates to `log` when it is set. Returns the number of sample positions
// filled, at most snu. Nothing is written at or beyond residuals[count]. The
// configuration must be decodable; Word is uint16_t for n up to 16, uint32_t
// above.
template <class Word, class Sink>
int64_t walk_blocks(const uint8_t *data, size_t size, size_t snu, Word *residuals, Word *references,
                    size_t reference_room, const stream_format &config, narration *log,
                    zerik_report &report, walk_roads roads, Sink &sink);
// The same walk from bit start_bit of data, where a reference sample interval
// begins (its reference pending; on a byte where intervals are padded): the
// positions it reports count from data[0], and report.bits_used is start_bit
// until a block is read.
template <class Word, class Sink>
int64_t walk_blocks_from(const uint8_t *data, size_t size, uint64_t start_bit, size_t snu,
                         Word *residuals, Word *references, size_t reference_room,
                         const stream_format &config, narration *log, zerik_report &report,
                         walk_roads roads, Sink &sink);
template <class Word>
int64_t walk_blocks(const uint8_t *data, size_t size, size_t snu, Word *residuals, Word *references,
                    size_t reference_room, const stream_format &config, narration *log,
                    zerik_report &report, walk_roads roads = {})
{
    no_events none;
    return walk_blocks(data, size, snu, residuals, references, reference_room, config, log, report,
                       roads, none);
}

// The narrating door's streams: 4-bit identifiers whatever n, the predictor
// on, unsigned samples.
inline stream_format narrated_format(const coding_config &config)
{
    stream_format format{};
    static_cast<coding_config &>(format) = config;
    return format;
}

// The walk of the narrating door's streams.
inline int64_t walk_blocks(const uint8_t *data, size_t size, size_t snu, uint16_t *residuals,
                           uint16_t *references, size_t reference_room, const coding_config &config,
                           narration *log, zerik_report &report, walk_roads roads = {})
{
    return walk_blocks(data, size, snu, residuals, references, reference_room,
                       narrated_format(config), log, report, roads);
}

// The narrating door's walk, which always narrates: its library holds the
// walk for the narration's sink alone.
int64_t walk_narrated(const uint8_t *data, size_t size, size_t snu, uint16_t *residuals,
                      uint16_t *references, size_t reference_room, const coding_config &config,
                      narration &log, zerik_report &report);

// Whether walks can take the processor's extensions (BMI2, LZCNT) here.
bool cpu_extensions_available();

// The references a walk of `snu` positions over a packet of `size` bytes can
// meet: one per r blocks, and one more for a last, partly filled interval,
// but no more than the packet can reach.
size_t reference_room_for(size_t snu, size_t size, const coding_config &config);

// ---------------------------------------------------------------------------
// Prediction inversion

// Undoes the unit-delay predictor and the prediction error mapper for the
// first `count` positions: every r * J positions restart from the next
// reference sample, the others add the unmapped residual to the sample
// before. residuals and samples may be the same array. Unsigned n-bit
// samples: signed ones are inverted with references and samples offset by
// 2^(n-1), which the mapper cannot tell apart. Has no failure of its own.
template <class Word>
void invert_prediction(const Word *residuals, Word *samples, const Word *references,
                       const coding_config &config, size_t count);

// ---------------------------------------------------------------------------
// Sample layout

// How samples are stored: `bytes` (1 to 4) each, most significant first or
// last; signed n-bit samples sign-extended to their storage after `flip` (the
// offset that the inversion of signed samples works with) is taken off.
struct sample_layout {
    uint32_t bytes;
    bool msb_first;
    bool is_signed;
    uint32_t resolution;
    uint32_t flip;
};

// Writes values[0 .. count) to out in the layout. out may be values itself
// when a sample's storage is its word's (bytes == sizeof(Word)).
template <class Word>
void lay_out_samples(const Word *values, size_t count, void *out, const sample_layout &layout);

// ---------------------------------------------------------------------------
// Coding parameters

// The LCI's parameters, as the narrating door derives them: resolution 16,
// segment_size equal to ref_interval, a field 0 where its group is empty.
coding_config config_from_lci(uint32_t lci);

// ---------------------------------------------------------------------------
// Console texts (console.cpp), each to a narration: progress is narrated,
// errors go to standard error where the narration is the console's. The
// walk's own are its narration's sink's (walk_events.h).

void narrate_library_banner(narration &log);
void narrate_lci(narration &log, uint32_t lci);
void narrate_parameters(narration &log, uint64_t size, uint32_t lci, const coding_config &config);
void report_lci_without_block_size(narration &log, uint32_t lci);
void report_lci_without_ref_interval(narration &log, uint32_t lci);
void report_size_too_large(narration &log, uint32_t size);
void report_out_of_memory(narration &log);

// Before any narration.
void report_bad_config(const coding_config &config);

} // namespace zerik

#endif // ZERIK_INTERNAL_H
