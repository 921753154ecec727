/* The public header as C: decodes the worked packet through the shared library. */
#include "zerik.h"

#include <stdio.h>

int main(void)
{
    static const uint8_t packet[] = {0x20, 0x10, 0x0D, 0x75, 0x50, 0x20};
    static const uint16_t expected[16] = {256, 256, 255, 256, 254, 254, 253, 254,
                                          254, 254, 254, 254, 254, 254, 254, 254};
    /* The call takes no capacity for out, so the buffer has to be large enough beforehand. */
    static uint8_t out[MAX_DISTRIBUTION_SIZE];
    int32_t out_bytes = 0;
    int i;
    /* 16 samples of two bytes each make 32. */
    if (uncompress_data(packet, sizeof packet, 17, out, &out_bytes) != 0 || out_bytes != 32)
        return 1;
    /* Joined from bytes, low one first, whatever the host's byte order: 0x00, 0x01 gives 256. */
    for (i = 0; i < 16; ++i)
        if ((uint16_t)(out[2 * i] | out[2 * i + 1] << 8) != expected[i])
            return 1;
    fprintf(stderr, "C caller: 16 samples as expected\n");
    return 0;
}
