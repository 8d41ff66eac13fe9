// The UTF-8 pieces that the JSON reader, the answer reader and the Windows layer share.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace menusql {

// What every ill-formed byte, and every unpaired surrogate, becomes.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// A well-formed sequence of two to four bytes, by its first byte: how long it is, and the range
// of its second byte (every later byte lies in 80..BF). Unicode's table of well-formed byte
// sequences: the narrower second ranges rule out overlong forms (E0, F0), surrogates (ED) and
// everything above U+10FFFF (F4). Length 0 marks a byte that begins no such sequence (ASCII
// included).
struct SequenceShape {
  unsigned length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

constexpr SequenceShape sequenceShape(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

// Whether `byte` may stand at position `index` (1 to 3) of a sequence of that shape.
constexpr bool FitsSequence(const SequenceShape& shape, unsigned index, unsigned char byte) {
  return index == 1 ? byte >= shape.secondLow && byte <= shape.secondHigh : byte >= 0x80 && byte <= 0xBF;
}

// Appends the UTF-8 form of a code point (a scalar value: at most U+10FFFF, no surrogate).
void appendUTF8(std::string& out, char32_t codePoint);

// Stores the UTF-8 form of a code point (as for appendUTF8) at `out`, which has room for four
// bytes; gives how many it stored.
std::size_t encodeUTF8(char* out, char32_t codePoint);

// The length of the well-formed UTF-8 sequence of two to four bytes at the front of `bytes`, or
// 0 when it does not begin one. Only the `available` bytes are looked at: a sequence cut short is
// ill-formed. Inline: the JSON reader calls it for every character of a text that is not ASCII.
inline std::size_t wellFormedLength(const unsigned char* bytes, std::size_t available) {
  // By the first byte, looked up rather than worked out: nearly every character of a Chinese menu
  // text comes this way.
  static constexpr std::array<SequenceShape, 256> kShapes = [] {
    std::array<SequenceShape, 256> shapes{};
    for (unsigned lead = 0; lead < shapes.size(); ++lead)
      shapes[lead] = sequenceShape(static_cast<unsigned char>(lead));
    return shapes;
  }();
  const SequenceShape shape = kShapes[bytes[0]];
  if (shape.length == 0 || available < shape.length) return 0;
  for (unsigned i = 1; i < shape.length; ++i) {
    if (!FitsSequence(shape, i, bytes[i])) return 0;
  }
  return shape.length;
}

// Whether the `length` bytes at `bytes` are all ASCII or well-formed sequences held whole.
inline bool IsWellFormedUTF8(const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t sequence = wellFormedLength(bytes + i, length - i);
    if (sequence == 0) return false;
    i += sequence;
  }
  return true;
}

}  // namespace menusql
