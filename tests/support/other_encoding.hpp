// A stand-in for a code page that the answer reader may be given for lines that are not UTF-8:
// ASCII as it is, every other byte a character of its own (U+0100 plus the byte), and a line that
// holds 0xFF no text of it at all, so that some lines decode and some do not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace menusql::testing {

inline std::optional<std::string> decodeOtherEncoding(std::string_view line) {
  std::string characters;
  for (const char byte : line) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == 0xFF) return std::nullopt;
    appendUTF8(characters, value < 0x80 ? value : 0x100 + value);
  }
  return characters;
}

}  // namespace menusql::testing
