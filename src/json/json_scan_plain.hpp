// The reader's byte scans as plain loops: the answers every wider scan must give.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"

namespace menusql {

// Blanks between tokens are the four of JSON only.
// One test of a bit: the set bits of the mask are those of the space, \t, \n and \r.
inline bool IsBlank(int c) {
  constexpr std::uint64_t kBlanks = std::uint64_t{1} << ' ' | 1U << '\t' | 1U << '\n' | 1U << '\r';
  return static_cast<unsigned>(c) <= ' ' && (kBlanks >> c & 1) != 0;
}

// Bytes that stand for themselves inside a text: everything but controls, the quote, the
// backslash, and the bytes of multi-byte UTF-8, which must be checked.
inline constexpr std::array<bool, 256> kPlainTextByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Each scan looks at one window of kWidth bytes, all of which must be readable.
struct PlainScan {
  static constexpr std::size_t kWidth = 16;

  // Bit i set when byte i of the window is a blank.
  static std::uint64_t blankMarks(const char* bytes) {
    std::uint64_t marks = 0;
    for (std::size_t n = 0; n < kWidth; ++n) {
      if (IsBlank(static_cast<unsigned char>(bytes[n]))) marks |= std::uint64_t{1} << n;
    }
    return marks;
  }

  // How many bytes come before the first one that is not a blank (kWidth when there is none).
  static std::size_t leadingBlanks(const char* bytes) {
    return static_cast<std::size_t>(std::countr_one(blankMarks(bytes)));
  }

  // Copies the window to `out`, whatever it holds; gives how many bytes come before the first one
  // that a text cannot take unchanged as ASCII (kPlainTextByte), or kWidth. The caller keeps
  // only those.
  static std::size_t copyPlainText(const char* bytes, char* out) {
    std::memcpy(out, bytes, kWidth);
    std::size_t n = 0;
    while (n < kWidth && kPlainTextByte[static_cast<unsigned char>(bytes[n])]) ++n;
    return n;
  }

  // How many bytes come before the first quote, backslash or control, or kWidth: where a text
  // whose other bytes are all plain or UTF-8 ends.
  static std::size_t textStop(const char* bytes) {
    std::size_t n = 0;
    for (; n < kWidth; ++n) {
      const auto c = static_cast<unsigned char>(bytes[n]);
      if (c < 0x20 || c == '"' || c == '\\') break;
    }
    return n;
  }

  // Whether the 32 bytes at `bytes` begin with the first `count` bytes of `pattern` (count < 32,
  // `pattern` on a 32-byte boundary): a member guess's test (see takeGuessedMember).
  static bool StartsWithPattern32(const char* bytes, const char* pattern, std::size_t count) {
    return std::memcmp(bytes, pattern, count) == 0;
  }

  // Whether the window's first `length` bytes (fewer than kWidth) are all ASCII or well-formed
  // UTF-8 sequences held whole within them: the bytes of a short text that it keeps as they stand.
  static bool IsWellFormedUTF8(const char* bytes, std::size_t length) {
    return menusql::IsWellFormedUTF8(reinterpret_cast<const unsigned char*>(bytes), length);
  }
};

}  // namespace menusql
