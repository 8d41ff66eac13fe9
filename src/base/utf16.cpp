/*
 * Converts text between UTF-8 and UTF-16 in a single pass each way, with no state kept between
 * calls. widen() has wellFormedLength() check a multi-byte sequence before decoding it, while
 * narrow() joins surrogate pairs and leaves the encoding to appendUTF8(). Ill-formed input is
 * replaced, not reported.
 */
#include "base/utf16.hpp"

#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"

namespace menusql {
namespace {

// A unit as the 16 bits it stands for, whatever the width and signedness of wchar_t.
char32_t unitAt(std::wstring_view text, std::size_t i) { return static_cast<std::uint16_t>(text[i]); }

}  // namespace

std::wstring widen(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = bytes[i] < 0x80 ? 1 : wellFormedLength(bytes + i, text.size() - i);
    char32_t codePoint = kReplacementCharacter;
    if (length == 1) {
      codePoint = bytes[i];
    } else if (length > 1) {
      // The shifted mask strips the length bits of the first byte: E4 B8 AD has length 3, so the
      // mask is 0x0F and the value grows 0x4, 0x138, 0x4E2D.
      codePoint = bytes[i] & (0x7FU >> length);
      for (std::size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (bytes[i + k] & 0x3FU);
    }
    // Length 0 must still advance by one byte, or the loop would never end.
    i += length == 0 ? 1 : length;
    if (codePoint < 0x10000) {
      wide += static_cast<wchar_t>(codePoint);
    } else {
      wide += static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
  }
  return wide;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  // Three bytes per unit is the upper bound, as a pair takes four for two units.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = unitAt(text, i);
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(unitAt(text, i + 1))) {
      appendUTF8(out, pairedCodePoint(unit, unitAt(text, ++i)));
    } else {
      appendUTF8(out, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacementCharacter : unit);
    }
  }
  return out;
}

}  // namespace menusql
