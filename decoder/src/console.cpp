// Every text the library prints, word for word, through two doors: say() for
// progress on standard output and complain() for errors on standard error.
// Capitals, blanks and tabs are kept exactly as operators' scripts expect
// them, odd ones included ("K-Split FS" against "K-split FS", "SND EXT  NO").
#include "zerik_internal.h"

#include <cstdarg>
#include <cstdio>

namespace zerik {
namespace {

#if defined(__GNUC__)
#define ZERIK_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define ZERIK_PRINTF(fmt_index, first_arg)
#endif

ZERIK_PRINTF(1, 2) void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

// Standard output goes first, so that a log merging both streams keeps the
// order of events.
ZERIK_PRINTF(1, 2) void complain(const char *format, ...)
{
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace

void report_end_of_data(uint32_t bits_wanted, uint32_t partial_value)
{
    complain("feob=%d, to_read=%d, read_value=%#x\n", 1, static_cast<int>(bits_wanted),
             partial_value);
}

void narrate_decoder_start(int32_t size) { say("Input File Size: %d\n\n\n", size); }

void narrate_block_start(int32_t byte_mark, int32_t size, uint32_t sample_count, uint32_t snu,
                         uint32_t block_id)
{
    // No line break: the option line continues this one.
    say("[byte:%d|sz:%d][REL:%u|SNU:%u] BLOCK-ID(): %u  ", byte_mark, size, sample_count, snu,
        block_id);
}

void narrate_option_id(uint32_t option_id) { say("OPTION-ID(): %u\n", option_id); }

void narrate_zero_run(uint32_t run, bool with_reference)
{
    say(with_reference ? "  ZB  [_R_ ] ZB(%u) with ref sample\n"
        : "  ZB  [_ _ ] ZB(%u) NO ref sample\n",
        run);
}

void narrate_second_extension(bool with_reference)
{
    say("%s", with_reference ? "  SE  [_R_ ] SND EXT with ref sample\n"
        : "  SE  [_ _ ] SND EXT  NO ref sample\n");
}

void narrate_split(uint32_t k, bool with_reference)
{
    if (k == 0)
        say("%s", with_reference ? "  KS00[_R__] K-Split FS with ref sample\n"
        : "  KS00[_ __] K-split FS NO ref sample\n");
    else
        say(with_reference ? "  KS%02u[_R__] K-split with ref sample\n"
        : "  KS%02u[_ __] K-split NO  ref sample\n",
            k);
}

void narrate_no_compression(bool with_reference)
{
    say("%s", with_reference ? "  NO  [_R__] No compression with ref sample\n"
        : "  NO  [_ __] No compression NO ref sample\n");
}

void narrate_decoder_end(uint32_t sample_count)
{
    say("\n\tPacket Decompressed: decoded %u samples\n", sample_count);
}

void report_option_failure(uint32_t option_id, bool extension_bit)
{
    if (option_id == 0)
        complain(extension_bit ? "  Error in reading the second block\n"
                               : "  Error in reading the zero block\n");
    else if (option_id == 15)
        complain("  Error in reading the no compression\n");
    else
        complain("  Error in reading the ksplit block with k = %u\n", option_id - 1);
}

void report_bad_config(const coding_config &config)
{
    complain("\nError: coding configuration cannot be decoded: block_size %u (1 to 64), "
             "resolution %u (1 to 16), ref_interval %u and segment_size %u (1 or more)\n",
             config.block_size, config.resolution, config.ref_interval, config.segment_size);
}

void narrate_library_banner()
{
    say("%s", "\n********************************"
              "\n* JEX LOSSLESS DATA COMPRESSOR *"
              "\n* CCSDS121 Inversion Algorithm *"
              "\n*        v6.0                  *"
              "\n********************************\n");
}

void narrate_lci(uint32_t lci)
{
    say("\n SET CCSDS.121 configuration parameters for current LCI:%u\n", lci);
}

void narrate_parameters(uint32_t size, uint32_t lci, const coding_config &config)
{
    say("\t Input File Size: %u\n", size);
    say("\t Lossless Compression Info: 0x%04X \n", lci);
    say("\t Block Size: %u \n", config.block_size);
    say("\t Reference sample interval: %u \n", config.ref_interval);
    say("\t Segment Size: %u \n", config.segment_size);
    say("\t Compression Mode: %u \n", config.compression_mode);
    say("\t Input data Resolution: %u i.e bit depth\n", config.resolution);
    say("%s", "\t Prediction Scheme Inverted: Unit-Delay prediction\n");
    say("%s", "\t Compression Product: Reconstructed Original Samples (further pre-processing "
              "managed elsewhere, if foreseen)\n");
}

void report_lci_without_block_size(uint32_t lci)
{
    complain("\nError: LCI %u (0x%04X) sets none of bits 0 to 3: no block size\n", lci, lci);
}

void report_lci_without_ref_interval(uint32_t lci)
{
    complain("\nError: LCI %u (0x%04X) sets none of bits 4 to 6: no reference sample interval\n",
             lci, lci);
}

void report_size_too_large(uint32_t size)
{
    complain("\nError: packet of %u bytes is too large: at most 2147483647 bytes can be decoded\n",
             size);
}

void report_out_of_memory()
{
    complain("\nError while allocating the working buffers: out of memory\n");
}

void report_entropy_failure()
{
    complain("\nError while inverting the Adaptive Entropy procedure: cannot recover the mapped "
             "residuals!\n");
}

void report_prediction_failure() { complain("\nError while inverting Unit Delay Prediction.\n"); }

} // namespace zerik
