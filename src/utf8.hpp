// The UTF-8 pieces that the JSON reader, the answer reader and the Windows layer share.
#pragma once

#include <cstddef>
#include <string>

namespace menusql {

// What every ill-formed byte, and every unpaired surrogate, becomes.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 form of a code point (a scalar value: at most U+10FFFF, no surrogate).
void appendUTF8(std::string& out, char32_t codePoint);

// Stores the UTF-8 form of a code point (as for appendUTF8) at `out`, which has room for four
// bytes; gives how many it stored.
std::size_t encodeUTF8(char* out, char32_t codePoint);

// The length of the well-formed UTF-8 sequence of two to four bytes at the front of `bytes`, or
// 0 when it does not begin one (Unicode's table: no overlong forms, no surrogates, nothing above
// U+10FFFF). Only the `available` bytes are looked at: a sequence cut short is ill-formed.
// Inline: the JSON reader calls it for every character of a text that is not ASCII.
inline std::size_t wellFormedLength(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (available < length || bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace menusql
