/*
 * Encodes one code point as one to four UTF-8 bytes, picking the length by range; the value is not
 * checked, so a surrogate would come out as three ill-formed bytes.
 */
#include "base/utf8.hpp"

#include <array>

namespace menusql {

void appendUTF8(std::string& out, char32_t codePoint) {
  std::array<char, 4> bytes{};
  // The count is an argument, so the array is filled before append() reads it.
  out.append(bytes.data(), encodeUTF8(bytes.data(), codePoint));
}

std::size_t encodeUTF8(char* out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    // U+4E2D splits into 0x4, 0x38 and 0x2D, giving E4 B8 AD.
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace menusql
