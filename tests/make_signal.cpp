// Writes a synthetic signal as 16-bit samples, least significant byte first:
//   zerik_make_signal KIND COUNT SEED OUTPUT    (KIND: walk, flat, steep, noise)
#include "support/test_signals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    using zerik_test::signal_kind;
    if (argc != 5)
        return 2;
    // "walk" is not compared: it and any unknown KIND fall through to random_walk, so a misspelt
    // kind gives a walk and no error.
    const signal_kind kind = !std::strcmp(argv[1], "flat")    ? signal_kind::flat
                             : !std::strcmp(argv[1], "steep") ? signal_kind::steep
                             : !std::strcmp(argv[1], "noise") ? signal_kind::noise
                                                              : signal_kind::random_walk;
    const auto samples = zerik_test::make_signal(kind, static_cast<uint32_t>(std::atoi(argv[2])),
                                                 static_cast<uint32_t>(std::atoi(argv[3])));
    std::FILE *out = std::fopen(argv[4], "wb");
    if (!out)
        return 1;
    // Splitting by value keeps the file the same on hosts of either byte order: 0x1234 is written
    // as 0x34, 0x12.
    for (uint16_t s : samples) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(s & 0xFF),
                                        static_cast<unsigned char>(s >> 8)};
        std::fwrite(bytes, 1, 2, out);
    }
    // fclose writes out what is still buffered, so a full disk may first show here, as exit status
    // 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
