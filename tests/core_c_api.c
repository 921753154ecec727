/* The quiet interface as C: decodes the worked packet through the shared library. */
#include "zerik_core.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    static const uint8_t packet[] = {0x20, 0x10, 0x0D, 0x75, 0x50, 0x20};
    static const uint16_t expected[16] = {256, 256, 255, 256, 254, 254, 253, 254,
                                          254, 254, 254, 254, 254, 254, 254, 254};
    uint16_t samples[64];
    zerik_params params;
    zerik_report report;
    char version[32];
    /* The header's numbers are put in the library's own text form, so a header and a shared
       library of different versions fail here. */
    snprintf(version, sizeof version, "%d.%d.%d", ZERIK_VERSION_MAJOR, ZERIK_VERSION_MINOR,
             ZERIK_VERSION_PATCH);
    if (strcmp(zerik_version(), version) != 0)
        return 1;
    if (zerik_params_from_lci(17, &params) != ZERIK_OK)
        return 1;
    /* The capacity 16 counts samples, while memcmp takes the 32 bytes of expected. The report is
       read only once the decoder has returned ZERIK_OK, as || stops at the first failure. */
    if (zerik_decode(packet, sizeof packet, &params, samples, 16, &report) != ZERIK_OK ||
        report.samples != 16 || memcmp(samples, expected, sizeof expected) != 0)
        return 1;
    fprintf(stderr, "C caller of ZerikCore %s: 16 samples as expected, stream end %s\n",
            zerik_version(), zerik_end_text(report.end));
    return 0;
}
