// Builds coded packets field by field, most significant bit first, written
// from the stream format rather than from the decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace zerik_test
{

class bit_writer
{
  public:
    // The low `width` bits of value, first bit most significant.
    bit_writer &put(uint32_t value, uint32_t width)
    {
        for (uint32_t i = width; i-- > 0;)
            put_bit((value >> i) & 1u);
        return *this;
    }

    // Fundamental sequence codeword: m zeros and a one.
    bit_writer &put_fs(uint32_t m)
    {
        for (uint32_t i = 0; i < m; ++i)
            put_bit(0);
        put_bit(1);
        return *this;
    }

    // The bytes so far; the last one filled with zero bits.
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    uint64_t bit_count() const { return bits_; }

  private:
    void put_bit(uint32_t bit)
    {
        if (bits_ % 8 == 0)
            bytes_.push_back(0);
        if (bit)
            bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (bits_ % 8)));
        ++bits_;
    }

    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

} // namespace zerik_test
