/*
 * Reads UTF-8 one sequence at a time and builds character counting, tail measuring and, on
 * Windows, conversion to UTF-16 on that one strict decoder. A zero length from decode is the
 * signal for bad bytes: counting then falls back to one character per byte, while wide_from_utf8
 * gives up and returns null. trailing_bytes relies on that fallback, taking a count equal to the
 * length to mean that bytes and characters coincide. The way back from UTF-16 does not use the
 * decoder and accepts lone surrogates, writing them as three bytes.
 */
#include "utf8_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace zerik_tool
{
namespace
{

// Windows text comes from UTF-16 names, which may hold lone surrogates;
// elsewhere an encoded surrogate is not UTF-8 and makes the text bytes.
#if defined(_WIN32)
constexpr bool SURROGATES_ARE_CHARACTERS = true;
#else
constexpr bool SURROGATES_ARE_CHARACTERS = false;
#endif

struct code_point {
    uint32_t value;
    size_t length; // bytes of its sequence; 0 when the bytes are no sequence
};

// The sequence at text[0, left), left at least 1: the shortest form only,
// nothing above U+10FFFF.
code_point decode(const unsigned char *text, size_t left)
{
    const uint32_t lead = text[0];
    if (lead < 0x80)
        return {lead, 1};
    size_t length = 0;
    uint32_t value = 0;
    // The lead bytes 0xC0 and 0xC1 are left out because they could begin nothing but overlong
    // forms of ASCII, and 0xF5 and up because their values would pass U+10FFFF. A continuation
    // byte in the lead's place ends in the last branch too.
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {0, 0};
    }
    // Tested before the loop reads further bytes, so a sequence cut off by the end of the text is
    // refused without reading past it.
    if (left < length)
        return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and ends as
        // 0x20AC.
        value = value << 6 | (text[i] & 0x3Fu);
    }
    // Indexed by the sequence's length, the least value that needs so many bytes. E0 80 80 gives
    // 0, below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000 and is refused as too
    // large.
    constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (value < SMALLEST[length] || value > 0x10FFFF || (surrogate && !SURROGATES_ARE_CHARACTERS))
        return {0, 0};
    return {value, length};
}

} // namespace

size_t character_count(const char *text, size_t length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t characters = 0;
    for (size_t at = 0; at < length; ++characters) {
        const code_point next = decode(bytes + at, length - at);
        // One bad sequence turns the whole text into bytes, so the characters counted so far are
        // dropped.
        if (next.length == 0)
            return length;
        at += next.length;
    }
    return characters;
}

size_t trailing_bytes(const char *text, size_t length, size_t characters)
{
    // As many characters as bytes: plain ASCII, or not UTF-8 at all.
    if (character_count(text, length) == length)
        return characters;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    // Walks back from the end, passing over continuation bytes until it stands on a lead byte. For
    // 61 C3 A9 E2 82 AC and two characters, the position goes from 6 to 3 to 1, and the result is
    // 5. Asking for more characters than the text has would take the position below 0.
    size_t at = length;
    for (size_t i = 0; i < characters; ++i) {
        do
            --at;
        while ((bytes[at] & 0xC0) == 0x80);
    }
    return length - at;
}

#if defined(_WIN32)
wchar_t *wide_from_utf8(const char *text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    // Never more UTF-16 units than UTF-8 bytes.
    auto *wide = static_cast<wchar_t *>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (!wide)
        return nullptr;
    size_t units = 0;
    for (size_t at = 0; at < length;) {
        const code_point next = decode(bytes + at, length - at);
        if (next.length == 0) {
            std::free(wide);
            return nullptr;
        }
        at += next.length;
        if (next.value >= 0x10000) {
            // Splits a value past the 16-bit range into two units of ten bits each. U+1F600 leaves
            // 0xF600, whose upper part 0x3D gives D83D and whose lower part 0x200 gives DE00.
            const uint32_t above = next.value - 0x10000;
            wide[units++] = static_cast<wchar_t>(0xD800 | above >> 10);
            wide[units++] = static_cast<wchar_t>(0xDC00 | (above & 0x3FF));
        } else {
            wide[units++] = static_cast<wchar_t>(next.value);
        }
    }
    wide[units] = L'\0';
    return wide;
}

char *utf8_from_wide(const wchar_t *text)
{
    const size_t units = std::wcslen(text);
    // Never more than three bytes per unit: a pair of units makes four.
    auto *utf8 = static_cast<char *>(std::malloc(3 * units + 1));
    if (!utf8)
        return nullptr;
    size_t length = 0;
    auto put = [&](uint32_t byte) { utf8[length++] = static_cast<char>(byte); };
    for (size_t i = 0; i < units; ++i) {
        uint32_t value = static_cast<uint16_t>(text[i]);
        const bool high = value >= 0xD800 && value <= 0xDBFF;
        // After the last unit this is 0, which is no low surrogate, so a high one at the end
        // counts as alone.
        const uint32_t next = i + 1 < units ? static_cast<uint16_t>(text[i + 1]) : 0;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            // A high and a low surrogate join into one value, and the low one is skipped: D83D
            // DE00 gives 0x1F600. A surrogate without its partner keeps its own value and takes
            // the three-byte branch below.
            value = 0x10000 + ((value - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (value < 0x80) {
            put(value);
        } else if (value < 0x800) {
            put(0xC0 | value >> 6);
            put(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            put(0xE0 | value >> 12);
            put(0x80 | (value >> 6 & 0x3F));
            put(0x80 | (value & 0x3F));
        } else {
            put(0xF0 | value >> 18);
            put(0x80 | (value >> 12 & 0x3F));
            put(0x80 | (value >> 6 & 0x3F));
            put(0x80 | (value & 0x3F));
        }
    }
    utf8[length] = '\0';
    return utf8;
}
#endif

} // namespace zerik_tool
