/*
 * Converts UTF-8 to UTF-16 and back with a decoder and an encoder of its own. widen() takes one
 * sequence at a time off the front of its text through decodeFront() and splits code points past
 * U+FFFF into surrogate pairs; narrow() joins such pairs and encodes the result with appendUTF8().
 * What is ill-formed on either side becomes U+FFFD, so a conversion goes on to the end of its
 * input.
 */
#include "utf16_windows.hpp"

#include <cstddef>
#include <cstdint>

namespace menusql {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the well-formed sequence at the front of `text` and its length; length 0 when
// the first byte begins none (overlong forms, surrogates and values past U+10FFFF included).
struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// Reads the first byte at once, so `text` must not be empty; widen()'s loop condition sees to
// that.
Decoded decodeFront(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t codePoint = 0;
  // The second byte's range depends on the lead; later bytes are any continuation byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {};
  }
  // The size is checked first, so that byte(1) is not read past the end of a sequence cut short.
  // E0 80 80 fails here: its second byte lies below A0.
  if (text.size() < length || byte(1) < low || byte(1) > high) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return {};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  return {codePoint, length};
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUTF8(std::string& out, char32_t codePoint) {
  const auto put = [&out](char32_t bits) { out += static_cast<char>(bits); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

std::wstring widen(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    const Decoded front = decodeFront(text);
    const char32_t codePoint = front.length == 0 ? kReplacement : front.codePoint;
    // After an ill-formed byte only that byte is dropped, so the next one gets its own try: E2 82
    // 41 gives U+FFFD twice and then A.
    text.remove_prefix(front.length == 0 ? 1 : front.length);
    if (codePoint < 0x10000) {
      wide += static_cast<wchar_t>(codePoint);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give D83D and the
      // lower ten, 0x200, give DE00.
      wide += static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
  }
  return wide;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Going through 16 bits keeps a signed or wider wchar_t from carrying extra high bits into the
    // comparisons.
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    if (IsHighSurrogate(unit) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<std::uint16_t>(text[i + 1]))) {
      // The index moves on here, so that the low half is not read again as a lone surrogate.
      const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(text[++i]));
      appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      appendUTF8(out, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit);
    }
  }
  return out;
}

}  // namespace menusql
