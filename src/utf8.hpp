// The UTF-8 pieces that the JSON reader, the answer reader and the Windows layer share.
#pragma once

#include <cstddef>
#include <string>

namespace menusql {

// What every ill-formed byte, and every unpaired surrogate, becomes.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 form of a code point (a scalar value: at most U+10FFFF, no surrogate).
void appendUTF8(std::string& out, char32_t codePoint);

// The length of the well-formed UTF-8 sequence of two to four bytes at the front of `bytes`, or
// 0 when it does not begin one (Unicode's table: no overlong forms, no surrogates, nothing above
// U+10FFFF). Only the `available` bytes are looked at: a sequence cut short is ill-formed.
std::size_t wellFormedLength(const unsigned char* bytes, std::size_t available);

}  // namespace menusql
