// Characters of the programs' UTF-8 text (paths and arguments), and on
// Windows its conversion to and from the system's UTF-16.
//
// On Windows the text is WTF-8: UTF-8 in which a lone surrogate, which a
// file name may hold though it is not valid UTF-16, is encoded like any other
// code point of three bytes, so that every name the file system can hold
// survives the round trip. Elsewhere text is taken as UTF-8 when it is valid
// UTF-8, and as bytes otherwise.
//
// Plain functions, no state: safe on several threads at once.
#pragma once

#include <cstddef>

namespace zerik_tool
{

// The characters of text[0, length): code points when the text is valid
// UTF-8 (WTF-8 on Windows), else its bytes, each one character.
[[nodiscard]] size_t character_count(const char *text, size_t length);

// The bytes that the last `characters` characters of text[0, length) take,
// counted as character_count does; `characters` is at most
// character_count(text, length).
[[nodiscard]] size_t trailing_bytes(const char *text, size_t length, size_t characters);

#if defined(_WIN32)
// text (WTF-8, terminated) as UTF-16, terminated, in memory to free() with
// std::free; null when the text is not WTF-8 or there is no memory.
[[nodiscard]] wchar_t *wide_from_utf8(const char *text);

// text (UTF-16, terminated, lone surrogates allowed) as WTF-8, terminated, in
// memory to free() with std::free; null when there is no memory.
[[nodiscard]] char *utf8_from_wide(const wchar_t *text);
#endif

} // namespace zerik_tool
