/*
 * Turns code points into UTF-8 bytes and measures the well-formed sequence at the front of a byte
 * range.
 */
#include "utf8.hpp"

namespace menusql {

void appendUTF8(std::string& out, char32_t codePoint) {
  const auto put = [&out](char32_t bits) { out += static_cast<char>(bits); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    // U+20AC, for example, gives E2 82 AC: its top four bits, then two groups of six.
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

std::size_t wellFormedLength(const unsigned char* bytes, std::size_t available) {
  // The lead byte is read before `available` is checked, so at least one byte must be there.
  const SequenceShape shape = sequenceShape(bytes[0]);
  if (shape.length == 0 || available < shape.length) return 0;
  for (unsigned i = 1; i < shape.length; ++i) {
    if (!FitsSequence(shape, i, bytes[i])) return 0;
  }
  return shape.length;
}

}  // namespace menusql
