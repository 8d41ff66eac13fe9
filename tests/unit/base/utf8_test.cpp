#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace menusql {
namespace {

// Well-formed UTF-8 from its definition: the bit pattern of each byte, then the code point, which
// must need every byte it takes (no overlong form), be no surrogate and be at most U+10FFFF.
std::size_t definedLength(const std::array<unsigned char, 4>& bytes, std::size_t available) {
  const unsigned lead = bytes[0];
  std::size_t length = 0;
  char32_t point = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    point = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    point = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    point = lead & 0x07U;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0U) != 0x80U) return 0;
    point = point << 6 | (bytes[i] & 0x3FU);
  }
  constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
  return length;
}

// Every first and second byte (where the narrower ranges lie), with the third and the fourth among
// the bytes at the edges of the continuation range, and every shorter number of bytes available.
TEST(Utf8, WellFormedLengthFollowsTheDefinitionForEverySequence) {
  constexpr std::array<unsigned, 6> kEdges = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  std::size_t wrong = 0;
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const unsigned third : kEdges) {
        for (const unsigned fourth : kEdges) {
          const std::array<unsigned char, 4> bytes = {
              static_cast<unsigned char>(first), static_cast<unsigned char>(second), static_cast<unsigned char>(third),
              static_cast<unsigned char>(fourth)};
          for (std::size_t available = 1; available <= bytes.size(); ++available) {
            if (wellFormedLength(bytes.data(), available) != definedLength(bytes, available) && ++wrong <= 5) {
              ADD_FAILURE() << std::hex << first << " " << second << " " << third << " " << fourth << " of "
                            << available;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0U);
}

}  // namespace
}  // namespace menusql
