// Every text the library prints, word for word. Progress goes to standard
// output, errors to standard error, after standard output has been flushed.
// Capitals, blanks and tabs are kept exactly as operators' scripts expect
// them, odd ones included ("K-Split FS" against "K-split FS", "SND EXT  NO").
//
// The per-block lines are the bulk of the narration: they are put together
// from their fixed pieces and decimal numbers into the caller's narration,
// rather than parsed from a format on every line. The comment beside each
// gives the text as a printf format.
#include "zerik_internal.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zerik
{
namespace
{

#if defined(__GNUC__)
#    define ZERIK_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#    define ZERIK_PRINTF(fmt_index, first_arg)
#endif

ZERIK_PRINTF(1, 2) void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void say_text(const char *text)
{
    std::fputs(text, stdout);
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

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline uint32_t digit_count(uint32_t value)
{
    uint32_t count = 1;
    for (uint32_t bound = 10; count < 10 && value >= bound; bound *= 10)
        ++count;
    return count;
}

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
        texts[2 * id] = make_option_text(id, false);
        texts[2 * id + 1] = make_option_text(id, true);
    }
    return texts;
}();

void set_decimal(decimal_text &counter, uint32_t value)
{
    counter.value = value;
    counter.last_two = value % 100;
    counter.length = digit_count(value);
    char *digit = counter.digits + decimal_text::END;
    do {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
}

// Appends one line's pieces to a narration. No line is longer than
// LONGEST_LINE, so room for one is made first.
class line
{
  public:
    static constexpr size_t LONGEST_LINE = 160;

    explicit line(narration &pending) : pending_(pending)
    {
        if (pending.length > narration::CAPACITY - LONGEST_LINE)
            write_narration(pending);
        end_ = pending.text + pending.length;
    }
    ~line() { pending_.length = static_cast<size_t>(end_ - pending_.text); }
    line(const line &) = delete;
    line &operator=(const line &) = delete;

    template <size_t N> line &text(const char (&piece)[N])
    {
        std::memcpy(end_, piece, N - 1);
        end_ += N - 1;
        return *this;
    }
    // The first `length` characters of a piece kept in an array: the whole
    // array is copied, a fixed-size copy that compiles to a few moves.
    template <size_t N> line &text(const char (&piece)[N], size_t length)
    {
        static_assert(N < LONGEST_LINE / 2);
        std::memcpy(end_, piece, N);
        end_ += length;
        return *this;
    }
    line &number(uint32_t value) // %u
    {
        end_ += digit_count(value);
        char *digit = end_;
        while (value >= 100) {
            const uint32_t pair = value % 100;
            value /= 100;
            *--digit = DIGIT_PAIRS[2 * pair + 1];
            *--digit = DIGIT_PAIRS[2 * pair];
        }
        if (value >= 10) {
            *--digit = DIGIT_PAIRS[2 * value + 1];
            *--digit = DIGIT_PAIRS[2 * value];
        } else {
            *--digit = static_cast<char>('0' + value);
        }
        return *this;
    }
    // %u of a counter kept as decimal text, moved on to `value`. The common
    // step copies the digits as they stood and writes the new last two
    // over them: reading the digits back right after storing two of them
    // would stall the processor.
    line &number(decimal_text &counter, uint32_t value)
    {
        const uint32_t last_two = counter.last_two + (value - counter.value);
        if (value >= counter.value && last_two < 100 && counter.length >= 2) {
            const char *pair = DIGIT_PAIRS + 2 * last_two;
            std::memcpy(end_, counter.digits + decimal_text::END - counter.length,
                        decimal_text::END); // a fixed width: only `length` counts
            std::memcpy(end_ + counter.length - 2, pair, 2);
            std::memcpy(counter.digits + decimal_text::END - 2, pair, 2);
            counter.value = value;
            counter.last_two = last_two;
        } else {
            set_decimal(counter, value);
            std::memcpy(end_, counter.digits + decimal_text::END - counter.length,
                        decimal_text::END);
        }
        end_ += counter.length;
        return *this;
    }

  private:
    narration &pending_;
    char *end_;
};

} // namespace

void write_narration(narration &pending)
{
    std::fwrite(pending.text, 1, pending.length, stdout);
    pending.length = 0;
}

void report_end_of_data(const bit_cursor &cursor, uint32_t bits_wanted, uint32_t partial_value)
{
    if (cursor.pending)
        write_narration(*cursor.pending);
    complain("feob=%d, to_read=%d, read_value=%#x\n", 1, static_cast<int>(bits_wanted),
             partial_value);
}

void narrate_decoder_start(narration &pending, int32_t size, uint32_t snu)
{
    say("Input File Size: %d\n\n\n", size);
    set_decimal(pending.byte_mark, 0);
    set_decimal(pending.sample_count, 0);
    set_decimal(pending.block_id, 1);
    pending.packet_size_length = static_cast<size_t>(
        std::snprintf(pending.packet_size, sizeof pending.packet_size, "|sz:%d][REL:", size));
    pending.sample_limit_length = static_cast<size_t>(std::snprintf(
        pending.sample_limit, sizeof pending.sample_limit, "|SNU:%u] BLOCK-ID(): ", snu));
}

void narrate_block_start(narration &pending, int32_t byte_mark, uint32_t sample_count,
                         uint32_t block_id)
{
    // "[byte:%d|sz:%d][REL:%u|SNU:%u] BLOCK-ID(): %u  ", with no line break:
    // the option line continues this one.
    line(pending)
        .text("[byte:")
        .number(pending.byte_mark, static_cast<uint32_t>(byte_mark))
        .text(pending.packet_size, pending.packet_size_length)
        .number(pending.sample_count, sample_count)
        .text(pending.sample_limit, pending.sample_limit_length)
        .number(pending.block_id, block_id)
        .text("  ");
}

void narrate_option(narration &pending, uint32_t option_id, bool with_reference)
{
    const option_text &text = OPTION_TEXTS[2 * (option_id & 15u) + (with_reference ? 1 : 0)];
    line(pending).text(text.text, text.length);
}

void narrate_zero_run(narration &pending, uint32_t run, bool with_reference)
{
    // "  ZB  [_R_ ] ZB(%u) with ref sample\n" or "  ZB  [_ _ ] ZB(%u) NO ref sample\n"
    line text(pending);
    if (with_reference)
        text.text("  ZB  [_R_ ] ZB(").number(run).text(") with ref sample\n");
    else
        text.text("  ZB  [_ _ ] ZB(").number(run).text(") NO ref sample\n");
}

void narrate_second_extension(narration &pending, bool with_reference)
{
    if (with_reference)
        line(pending).text("  SE  [_R_ ] SND EXT with ref sample\n");
    else
        line(pending).text("  SE  [_ _ ] SND EXT  NO ref sample\n");
}

void narrate_decoder_end(narration &pending, uint32_t sample_count)
{
    write_narration(pending);
    say("\n\tPacket Decompressed: decoded %u samples\n", sample_count);
}

void report_option_failure(narration &pending, uint32_t option_id, bool extension_bit)
{
    write_narration(pending);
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
    say_text("\n********************************"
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
    say_text("\t Prediction Scheme Inverted: Unit-Delay prediction\n");
    say_text("\t Compression Product: Reconstructed Original Samples (further pre-processing "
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

void report_prediction_failure()
{
    complain("\nError while inverting Unit Delay Prediction.\n");
}

} // namespace zerik
