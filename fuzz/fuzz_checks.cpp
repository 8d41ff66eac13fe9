#include "fuzz_checks.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace menusql::fuzz {

// The report goes to standard error just before the abort; if that fails there is nowhere else to
// tell, so the outcomes of the writes are not examined.
void fail(std::string_view property, std::string_view detail) {
  static_cast<void>(
      std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()), property.data()));
  if (!detail.empty()) {
    // Control bytes would garble the terminal; show them escaped, and keep the report short.
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string shown;
    for (const char ch : detail.substr(0, 2000)) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7F) {
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0xF];
      } else {
        shown += ch;
      }
    }
    static_cast<void>(std::fprintf(stderr, "  %s\n", shown.c_str()));
  }
  static_cast<void>(std::fflush(stderr));
  std::abort();
}

std::optional<std::u32string> decodeUTF8(std::string_view bytes) {
  std::u32string codes;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (bytes.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3F);
    }
    // Decoding first and judging the code point afterwards catches overlong forms, surrogates
    // and values above U+10FFFF without the lead-byte table the tool itself uses.
    static constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[static_cast<std::size_t>(length)] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    codes += code;
    i += static_cast<std::size_t>(length);
  }
  return codes;
}

namespace {

bool HasHexDigits(std::string_view text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// How many bytes at the start of `text` show one byte as the reader shows it; 0 if they do not.
std::size_t shownByteLength(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kEscaped = {"\\'", "\\\\", "\\a", "\\b", "\\f",
                                                                "\\n", "\\r",  "\\t", "\\v", "\""};
  // No two of them start the same text.
  for (const std::string_view escaped : kEscaped) {
    if (text.starts_with(escaped)) return escaped.size();
  }
  if (text.starts_with("\\x") && HasHexDigits(text, 2, 2)) {
    const unsigned value = static_cast<unsigned>(std::strtoul(std::string(text.substr(2, 2)).c_str(), nullptr, 16));
    // Only the controls without a letter of their own, and DEL.
    const bool named = value == 0x07 || value == 0x08 || (value >= 0x09 && value <= 0x0D);
    return (value < 0x20 && !named) || value == 0x7F ? 4 : 0;
  }
  if (text.starts_with("\\u00") && HasHexDigits(text, 4, 2) && (text[4] == '8' || text[4] == '9')) return 6;
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') return 1;
  if ((c == 0xC2 || c == 0xC3) && text.size() >= 2) {
    // U+00A0 to U+00FF in UTF-8
    const auto second = static_cast<unsigned char>(text[1]);
    if ((c == 0xC2 && second >= 0xA0 && second <= 0xBF) || (c == 0xC3 && second >= 0x80 && second <= 0xBF)) return 2;
  }
  return 0;
}

// The byte between the single quotes, as the reader shows it; gives the rest of the text after
// the closing quote, or nothing.
std::optional<std::string_view> afterShownByte(std::string_view text) {
  if (text.empty() || text[0] != '\'') return std::nullopt;
  text.remove_prefix(1);
  const std::size_t length = shownByteLength(text);
  if (length == 0 || text.size() <= length || text[length] != '\'') return std::nullopt;
  return text.substr(length + 1);
}

}  // namespace

bool IsReaderFailure(std::string_view text) {
  if (text == "EOF" || text == "unexpected EOF") return true;
  constexpr std::string_view kStart = "invalid character ";
  if (!text.starts_with(kStart)) return false;
  const auto rest = afterShownByte(text.substr(kStart.size()));
  if (!rest || !rest->starts_with(' ')) return false;
  static constexpr std::array<std::string_view, 21> kPhrases = {
      "looking for beginning of value",
      "looking for beginning of object key string",
      "after object key",
      "after object key:value pair",
      "after array element",
      "in string literal",
      "in string escape code",
      "in \\u hexadecimal character escape",
      "in numeric literal",
      "after decimal point in numeric literal",
      "in exponent of numeric literal",
      "in literal true (expecting 'r')",
      "in literal true (expecting 'u')",
      "in literal true (expecting 'e')",
      "in literal false (expecting 'a')",
      "in literal false (expecting 'l')",
      "in literal false (expecting 's')",
      "in literal false (expecting 'e')",
      "in literal null (expecting 'u')",
      "in literal null (expecting 'l')",
      "exceeded max depth",
  };
  return std::find(kPhrases.begin(), kPhrases.end(), rest->substr(1)) != kPhrases.end();
}

bool IsJSONNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

std::uint64_t hashOf(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325U;  // FNV-1a
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  return hash;
}

Result<std::size_t> ChunkedSource::operator()(std::span<char> buffer) {
  if (failAt && *failAt == 0) return Failure{failureText};
  // xorshift: sizes from 1 to 16 bytes, so that every kind of token gets split somewhere.
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  std::size_t n = std::min({static_cast<std::size_t>(seed % 16) + 1, buffer.size(), bytes.size()});
  if (failAt) {
    n = std::min(n, *failAt);
    *failAt -= n;
  }
  std::memcpy(buffer.data(), bytes.data(), n);
  bytes.remove_prefix(n);
  return n;
}

}  // namespace menusql::fuzz
