// Every text the library prints, word for word. Progress is narrated (to
// standard output for the narrating functions), errors go to standard error,
// after standard output. Capitals, blanks and tabs are kept exactly as
// operators' scripts expect them, odd ones included ("K-Split FS" against
// "K-split FS", "SND EXT  NO").
//
// The per-block lines are the bulk of the narration: they are put together
// from their fixed pieces and decimal numbers (narration.h), rather than
// parsed from a format on every line. The comment beside each gives the
// text as a printf format.
#include "narration.h"
#include "zerik_internal.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace zerik
{
namespace
{

// The line "OPTION-ID(): %u\n" of each identifier, followed for identifiers
// 1 to 15 by the option's line, with and without a reference sample:
//   1       "  KS00[_R__] K-Split FS with ref sample\n"
//           "  KS00[_ __] K-split FS NO ref sample\n"
//   2 to 14 "  KS%02u[_R__] K-split with ref sample\n" with k = identifier - 1
//           "  KS%02u[_ __] K-split NO  ref sample\n"
//   15      "  NO  [_R__] No compression with ref sample\n"
//           "  NO  [_ __] No compression NO ref sample\n"
// Identifier 0 has its second line once the extension bit is known.
struct option_text {
    char text[64];
    size_t length;
};

constexpr option_text make_option_text(uint32_t option_id, bool with_reference)
{
    option_text made{};
    auto put = [&made](const char *piece) {
        while (*piece)
            made.text[made.length++] = *piece++;
    };
    auto put_two_digits = [&made](uint32_t value) {
        made.text[made.length++] = static_cast<char>('0' + value / 10);
        made.text[made.length++] = static_cast<char>('0' + value % 10);
    };
    put("OPTION-ID(): ");
    if (option_id >= 10)
        put_two_digits(option_id);
    else
        made.text[made.length++] = static_cast<char>('0' + option_id);
    put("\n");
    if (option_id == 1) {
        put(with_reference ? "  KS00[_R__] K-Split FS with ref sample\n"
                           : "  KS00[_ __] K-split FS NO ref sample\n");
    } else if (option_id >= 2 && option_id <= 14) {
        put("  KS");
        put_two_digits(option_id - 1);
        put(with_reference ? "[_R__] K-split with ref sample\n"
                           : "[_ __] K-split NO  ref sample\n");
    } else if (option_id == 15) {
        put(with_reference ? "  NO  [_R__] No compression with ref sample\n"
                           : "  NO  [_ __] No compression NO ref sample\n");
    }
    return made;
}

constexpr auto OPTION_TEXTS = [] {
    std::array<option_text, 32> texts{};
    for (uint32_t id = 0; id < 16; ++id) {
        texts[option_text_index(id, false)] = make_option_text(id, false);
        texts[option_text_index(id, true)] = make_option_text(id, true);
    }
    return texts;
}();

} // namespace

void narrate_end_of_data(narration &log, uint32_t bits_wanted, uint32_t partial_value)
{
    // "feob=%d, to_read=%d, read_value=%#x\n" with 1, the bits still wanted
    // and the partial value.
    char text[64];
    const char *const end = text_writer(text)
                                .text("feob=1, to_read=")
                                .number(bits_wanted)
                                .text(", read_value=")
                                .hex(partial_value, 1, true)
                                .text("\n")
                                .end();
    complain_text(log, text, static_cast<size_t>(end - text));
}

void narrate_decoder_start(narration &log, int64_t size, uint64_t snu)
{
    line(log).text("Input File Size: ").signed_number(size).text("\n\n\n"); // %d
    // "[byte:%d|sz:%d][REL:%u|SNU:%u] BLOCK-ID(): %u  ", with no line break
    // (the option line continues it), from three counters: the byte mark,
    // the samples so far, the block's number.
    char packet_size[counted_line::PIECE_ROOM];
    char sample_limit[counted_line::PIECE_ROOM];
    *text_writer(packet_size).text("|sz:").signed_number(size).text("][REL:").end() = '\0';
    *text_writer(sample_limit).text("|SNU:").number(snu).text("] BLOCK-ID(): ").end() = '\0';
    start_counted_line(log.block_line, {"[byte:", packet_size, sample_limit, "  "}, {0, 0, 1});
}

void narrate_block_start(narration &log, uint64_t byte_mark, uint64_t sample_count,
                         uint64_t block_id)
{
    line(log).counted(log.block_line, {byte_mark, sample_count, block_id});
}

void narrate_option(narration &log, uint32_t option_id, bool with_reference)
{
    const option_text &text = OPTION_TEXTS[option_text_index(option_id, with_reference)];
    line(log).text(text.text, text.length);
}

void narrate_zero_run(narration &log, uint64_t run, bool with_reference)
{
    // "  ZB  [_R_ ] ZB(%u) with ref sample\n" or "  ZB  [_ _ ] ZB(%u) NO ref sample\n"
    line text(log);
    if (with_reference)
        text.text("  ZB  [_R_ ] ZB(").number(run).text(") with ref sample\n");
    else
        text.text("  ZB  [_ _ ] ZB(").number(run).text(") NO ref sample\n");
}

void narrate_second_extension(narration &log, bool with_reference)
{
    if (with_reference)
        line(log).text("  SE  [_R_ ] SND EXT with ref sample\n");
    else
        line(log).text("  SE  [_ _ ] SND EXT  NO ref sample\n");
}

void put_records(narration &log)
{
    const narration_record *record = log.records;
    const narration_record *const end = record + log.record_count;
    log.record_count = 0; // the lines below are the records themselves
    while (record != end) {
        // Block lines come in long runs, put in a loop of their own.
        // The length is kept here, where the text's stores cannot reach it.
        size_t length = log.length;
        for (; record != end && record->kind == narration_record::BLOCK; ++record) {
            // The room a block of the fast road makes before it begins, for
            // all it may narrate.
            if (length > narration::CAPACITY - narration::BLOCK_TEXT) {
                log.length = length;
                write_text(log);
                length = log.length;
            }
            char *const out = log.text + length;
            const size_t line_length = put_counted_line(log.block_line, out, record->values);
            const option_text &text = OPTION_TEXTS[record->detail];
            std::memcpy(out + line_length, text.text, sizeof text.text);
            length += line_length + text.length;
        }
        log.length = length;
        if (record == end)
            break;
        if (record->kind == narration_record::ZERO_RUN)
            narrate_zero_run(log, record->values[0], record->detail != 0);
        else
            narrate_second_extension(log, record->detail != 0);
        ++record;
    }
}

void narrate_decoder_end(narration &log, uint64_t sample_count)
{
    // "\n\tPacket Decompressed: decoded %u samples\n"
    line(log).text("\n\tPacket Decompressed: decoded ").number(sample_count).text(" samples\n");
    write_narration(log);
}

void report_bad_config(const coding_config &config)
{
    complain("\nError: coding configuration cannot be decoded: block_size %u (1 to 64), "
             "resolution %u (1 to 16), ref_interval %u and segment_size %u (1 or more)\n",
             config.block_size, config.resolution, config.ref_interval, config.segment_size);
}

void narrate_library_banner(narration &log)
{
    line(log).text("\n********************************"
                   "\n* JEX LOSSLESS DATA COMPRESSOR *"
                   "\n* CCSDS121 Inversion Algorithm *"
                   "\n*        v6.0                  *"
                   "\n********************************\n");
}

void narrate_lci(narration &log, uint32_t lci)
{
    // "\n SET CCSDS.121 configuration parameters for current LCI:%u\n"
    line(log)
        .text("\n SET CCSDS.121 configuration parameters for current LCI:")
        .number(lci)
        .text("\n");
}

void narrate_parameters(narration &log, uint64_t size, uint32_t lci, const coding_config &config)
{
    // "\t Input File Size: %u\n", "\t Lossless Compression Info: 0x%04X \n",
    // "\t Block Size: %u \n", "\t Reference sample interval: %u \n",
    // "\t Segment Size: %u \n", "\t Compression Mode: %u \n",
    // "\t Input data Resolution: %u i.e bit depth\n", then two fixed lines.
    line(log).text("\t Input File Size: ").number(size).text("\n");
    line(log).text("\t Lossless Compression Info: 0x").hex(lci, 4).text(" \n");
    line(log).text("\t Block Size: ").number(config.block_size).text(" \n");
    line(log).text("\t Reference sample interval: ").number(config.ref_interval).text(" \n");
    line(log).text("\t Segment Size: ").number(config.segment_size).text(" \n");
    line(log).text("\t Compression Mode: ").number(config.compression_mode).text(" \n");
    line(log).text("\t Input data Resolution: ").number(config.resolution).text(" i.e bit depth\n");
    line(log).text("\t Prediction Scheme Inverted: Unit-Delay prediction\n");
    line(log).text("\t Compression Product: Reconstructed Original Samples (further "
                   "pre-processing managed elsewhere, if foreseen)\n");
}

void report_lci_without_block_size(narration &log, uint32_t lci)
{
    complain(log, "\nError: LCI %u (0x%04X) sets none of bits 0 to 3: no block size\n", lci, lci);
}

void report_lci_without_ref_interval(narration &log, uint32_t lci)
{
    complain(log,
             "\nError: LCI %u (0x%04X) sets none of bits 4 to 6: no reference sample interval\n",
             lci, lci);
}

void report_size_too_large(narration &log, uint32_t size)
{
    complain(log,
             "\nError: packet of %u bytes is too large: at most 2147483647 bytes can be decoded\n",
             size);
}

void report_out_of_memory(narration &log)
{
    complain(log, "\nError while allocating the working buffers: out of memory\n");
}

} // namespace zerik
