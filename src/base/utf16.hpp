// UTF-8 (the tool's own texts) to and from UTF-16 (the Windows API's wide characters), and the
// surrogate rules that every reader of UTF-16 follows. Wide strings hold UTF-16 code units; where a
// wchar_t is wider than 16 bits (Linux) they hold the same units, so that these helpers are built
// and tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace menusql {

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of a high and a low surrogate taken as a pair.
constexpr char32_t pairedCodePoint(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Each byte that is not part of a well-formed UTF-8 sequence becomes one U+FFFD, as in answers.
std::wstring widen(std::string_view text);

// Each surrogate that is not part of a pair becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace menusql
