/*
 * Answers both directions of one question: which parameters an LCI byte selects, or which LCI
 * selects given parameters. The mapping itself is the library's; this code splits the bits for
 * display and turns a refusal into a message and exit status 1.
 */
#include "lci_command.h"

#include <cstdio>

namespace zerik_tool
{
namespace
{

// A group of the LCI's bits: its value, and whether more than one is set
// (the highest counts).
void print_group(const char *bits, uint32_t group, uint32_t value, const char *what,
                 const char *unit)
{
    if (group == 0) {
        std::printf("  %-9s 0x%X  none set: no %s\n", bits, group, what);
        return;
    }
    // Subtracting 1 and masking clears the lowest set bit, so something remains only if another
    // was set: 6 & 5 = 4, but 4 & 3 = 0.
    const bool several = (group & (group - 1)) != 0;
    std::printf("  %-9s 0x%X  %s %u %s%s\n", bits, group, what, value, unit,
                several ? " (the highest set bit counts)" : "");
}

int explain_lci(uint32_t lci)
{
    zerik_params params{};
    const int status = zerik_params_from_lci(lci, &params);
    // Printed before the status is looked at, so a refused LCI still shows its bits. LCI 34 is
    // 0x22: both groups are 0x2 and bit 7 is 0.
    std::printf("LCI %u = 0x%02X\n", lci, lci);
    print_group("bits 0-3", lci & 0x0F, params.block_size, "block size", "samples");
    print_group("bits 4-6", (lci >> 4) & 0x07, params.ref_interval, "reference interval", "blocks");
    std::printf("  %-9s %u    compression mode %u\n", "bit 7", (lci >> 7) & 1,
                params.compression_mode);
    if (status != ZERIK_OK) {
        // Keeps the breakdown ahead of the refusal when both streams go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "zerik: LCI %u is refused: %s\n", lci, zerik_status_text(status));
        return 1;
    }
    return 0;
}

int lci_for_config(const run_settings &settings)
{
    const zerik_params &params = settings.coding.params;
    uint32_t lci = 0;
    if (zerik_lci_for(params.block_size, params.ref_interval, settings.mode, &lci) != ZERIK_OK) {
        std::fprintf(stderr,
                     "zerik: no LCI selects block size %u and reference interval %u (block sizes "
                     "8, 16, 32, 64; reference intervals 32, 64, 128)\n",
                     params.block_size, params.ref_interval);
        return 1;
    }
    // The bare number, so that a script can pass it on.
    std::printf("%u\n", lci);
    return 0;
}

} // namespace

int run_lci_command(const run_settings &settings)
{
    return settings.lci_for_config ? lci_for_config(settings) : explain_lci(settings.coding.lci);
}

} // namespace zerik_tool
