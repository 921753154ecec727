// Fuzzes uncompress_data: the first byte is the LCI, the rest the packet.
#include "fuzz_support.h"
#include "zerik.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size)
{
    using zerik_fuzz::require;
    zerik_fuzz::silence_standard_output();
    if (input_size < 1)
        return 0;
    const uint32_t lci = input[0];
    // A copy of exactly the packet's length: any read past it is caught.
    const std::vector<uint8_t> packet(input + 1, input + input_size);
    std::vector<uint8_t> out(MAX_DISTRIBUTION_SIZE);
    int32_t out_bytes = -7;
    const int32_t status = uncompress_data(packet.data(), static_cast<uint32_t>(packet.size()), lci,
                                           out.data(), &out_bytes);
    require(status == 0 || status == -1, "status is 0 or -1");
    if (status == 0) {
        require(out_bytes >= 0 && out_bytes <= MAX_DISTRIBUTION_SIZE,
                "out_bytes within the buffer");
        require(out_bytes % 2 == 0, "out_bytes even");
    } else {
        require(out_bytes == -7, "out_bytes untouched on failure");
        require((lci & 0x0F) == 0 || (lci & 0x70) == 0, "only an incomplete LCI fails");
    }
    return 0;
}
