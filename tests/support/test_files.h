// Files that the tests read: golden transcripts and example packets.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zerik_test
{

inline std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string golden(const std::string &name)
{
    return read_text(std::string(ZERIK_TEST_SOURCE_DIR) + "/golden/" + name);
}

// The packet of the format's worked example: J = 8, r = 32 (LCI 17). It holds
// identifier 2 (k = 1), the reference sample 256, the residuals 0, 1, 2, 3,
// 0, 1, 2, then a zero block and five fill bits.
inline const std::vector<uint8_t> WORKED_PACKET{0x20, 0x10, 0x0D, 0x75, 0x50, 0x20};

// Its samples, and its mapped residuals as the entropy decoder leaves them.
inline const std::vector<uint16_t> WORKED_SAMPLES{256, 256, 255, 256, 254, 254, 253, 254,
                                                  254, 254, 254, 254, 254, 254, 254, 254};
inline const std::vector<uint16_t> WORKED_RESIDUALS{0, 0, 1, 2, 3, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace zerik_test
