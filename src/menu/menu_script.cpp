#include "menu/menu_script.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace menusql {

namespace {

// A row statement is these constant pieces with the values between them; the level, the menu type
// and the parent code stand together in the list's part:
//   head code kCodeToName name listPart position kPositionToRemark remark kRowTail
constexpr std::string_view kRowHead =
    "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
    "ICONAME, REMARK)\nVALUES('";
constexpr std::string_view kCodeToName = "', '";
constexpr std::string_view kPositionToRemark = ", '', '";
constexpr std::string_view kRowTail = "');\n";
constexpr std::size_t kRowConstantBytes = kRowHead.size() + kCodeToName.size() + kPositionToRemark.size() +
                                          kRowTail.size();

// 20 digits hold every 64-bit value.
constexpr std::size_t kMostDigits = 20;

// Word-at-a-time search: in a word of eight bytes, the high bit of each byte that equals the one
// sought, exactly (no carry crosses a byte, since the high bits are masked off before the add).
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7FU;
constexpr std::uint64_t kEachByte = 0x0101010101010101U;

constexpr std::uint64_t bytesEqualTo(std::uint64_t word, char c) {
  const std::uint64_t diff = word ^ (kEachByte * static_cast<unsigned char>(c));
  return ~(((diff & kLowSeven) + kLowSeven) | diff) & ~kLowSeven;
}

template <class Word>
Word wordAt(const char* at) {
  Word word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The marks of `c` in the text, word by word, each byte of the text marked once: f(marks) per word.
// A text of eight bytes or more ends with its last eight bytes, the bytes already seen cleared; a
// shorter one is gathered into one word from loads that overlap (a byte loaded twice lands on the
// same place, unchanged). A machine that does not store words with their low byte first is served
// byte by byte.
template <class F>
void forEachWordMarks(std::string_view text, char c, F&& f) {
  const std::size_t size = text.size();
  const char* const p = text.data();
  if constexpr (std::endian::native != std::endian::little) {
    for (const char b : text) f(b == c ? std::uint64_t{0x80} : 0);
    return;
  }
  if (size >= sizeof(std::uint64_t)) {
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
      f(bytesEqualTo(wordAt<std::uint64_t>(p + at), c));
    }
    if (at == size) return;
    const std::size_t seen = sizeof(std::uint64_t) - (size - at);
    f(bytesEqualTo(wordAt<std::uint64_t>(p + size - sizeof(std::uint64_t)), c) >> (8 * seen) << (8 * seen));
    return;
  }
  if (size == 0) return;
  std::uint64_t word = 0;
  if (size >= sizeof(std::uint32_t)) {
    word = std::uint64_t{wordAt<std::uint32_t>(p)} |
           std::uint64_t{wordAt<std::uint32_t>(p + size - sizeof(std::uint32_t))} << (8 * (size - 4));
  } else {
    const auto byteAt = [p](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(p[at])} << (8 * at); };
    word = byteAt(0) | byteAt(size / 2) | byteAt(size - 1);
  }
  f(bytesEqualTo(word, c) & ((std::uint64_t{1} << (8 * size)) - 1));
}

// The bytes a text takes inside its literal, quotes not counted.
std::size_t quotedSize(std::string_view text) { return text.size() + quoteCount(text); }

template <class Integer>
std::size_t decimalSize(Integer value) {
  std::array<char, kMostDigits + 1> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  static_cast<void>(ec);
  return static_cast<std::size_t>(end - digits.data());
}

// Writing through put(), piece by piece: for a row that may not fit the room left in the buffer.
void putQuotedBody(TextSink& sql, std::string_view text) {
  // Whole runs up to and including each quote, then the quote once more.
  while (!text.empty()) {
    const auto* quote = static_cast<const char*>(std::memchr(text.data(), '\'', text.size()));
    if (quote == nullptr) {
      put(sql, text);
      return;
    }
    const auto run = static_cast<std::size_t>(quote - text.data()) + 1;
    put(sql, text.substr(0, run));
    put(sql, "'");
    text.remove_prefix(run);
  }
}

template <class Integer>
void putDecimal(TextSink& sql, Integer value) {
  std::array<char, kMostDigits + 1> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  static_cast<void>(ec);
  put(sql, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

bool HoldsByte(std::string_view text, char c) {
  std::uint64_t marks = 0;
  forEachWordMarks(text, c, [&marks](std::uint64_t word) { marks |= word; });
  return marks != 0;
}

// Writing straight into memory known to have room: no check per piece. Each returns the end of
// what it wrote.
// The texts of a row are mostly shorter than 16 bytes, where a call to memcpy would cost more than
// the copy: two loads and two stores that may overlap, each byte landing where it belongs.
char* copyBytes(char* out, std::string_view text) {
  const std::size_t size = text.size();
  const char* const in = text.data();
  if (size >= 8 && size <= 16) {
    const auto head = wordAt<std::uint64_t>(in);
    const auto tail = wordAt<std::uint64_t>(in + size - 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    const auto head = wordAt<std::uint32_t>(in);
    const auto tail = wordAt<std::uint32_t>(in + size - 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + size - 4, &tail, 4);
  } else if (size < 4) {
    for (std::size_t at = 0; at != size; ++at) out[at] = in[at];
  } else {
    std::memcpy(out, in, size);
  }
  return out + size;
}

// Needs room for twice the text. Most texts hold no quote: one copy and one scan.
char* copyQuotedBody(char* out, std::string_view text) {
  if (!HoldsByte(text, '\'')) return copyBytes(out, text);
  for (const char* at = text.data(); at != text.data() + text.size(); ++at) {
    *out++ = *at;
    if (*at == '\'') *out++ = '\'';
  }
  return out;
}

template <class Integer>
char* copyDecimal(char* out, Integer value) {
  return std::to_chars(out, out + kMostDigits, value).ptr;
}

std::string listPartOf(const MenuRow& row) {
  std::string part;
  appendListPart(part, row.level, row.menuType, row.parentCode);
  return part;
}

}  // namespace

std::size_t quoteCount(std::string_view text) {
  std::size_t quotes = 0;
  forEachWordMarks(text, '\'', [&quotes](std::uint64_t marks) {
    // Quotes are rare: one step per quote rather than a count of bits, which x86-64 has only as an
    // extension.
    for (; marks != 0; marks &= marks - 1) ++quotes;
  });
  return quotes;
}

bool HoldsNUL(std::string_view text) { return HoldsByte(text, '\0'); }

std::string headerBlock(TerminalType type) {
  std::string_view terminal;
  switch (type) {
    case TerminalType::Mobile: terminal = "手机"; break;
    case TerminalType::PCBulk: terminal = "PC大宗"; break;
    case TerminalType::PCDuct: terminal = "PC风管"; break;
  }
  const char digit = static_cast<char>('0' + menuTypeOf(type));
  std::string header = "-- 权限控制\n-- 说明：MENUTYPE = ";
  header += digit;
  header += " 为";
  header += terminal;
  header += "专用的终端权限\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=";
  header += digit;
  header += ";\n\n";
  return header;
}

void appendStringLiteral(TextSink& sql, std::string_view text) {
  put(sql, "'");
  putQuotedBody(sql, text);
  put(sql, "'");
}

void appendListPart(std::string& parts, int level, int menuType, std::string_view parentCode) {
  const std::size_t start = parts.size();
  parts.resize(start + std::string_view("', , , '', , '', ").size() + 2 * kMostDigits + 2 * parentCode.size() + 2);
  char* out = copyBytes(parts.data() + start, "', ");
  out = copyDecimal(out, level);
  out = copyBytes(out, ", ");
  out = copyDecimal(out, menuType);
  out = copyBytes(out, ", ");
  // Only the top-level list has no parent, and its rows say so with NULL rather than ''.
  if (parentCode.empty()) {
    out = copyBytes(out, "NULL");
  } else {
    *out++ = '\'';
    out = copyQuotedBody(out, parentCode);
    *out++ = '\'';
  }
  out = copyBytes(out, ", '', ");
  parts.resize(static_cast<std::size_t>(out - parts.data()));
}

std::size_t listPartSize(int level, int menuType, std::string_view parentCode) {
  const std::size_t parent = parentCode.empty() ? std::string_view("NULL").size() : quotedSize(parentCode) + 2;
  return std::string_view("', , , , '', ").size() + decimalSize(level) + decimalSize(menuType) + parent;
}

void appendRowStatement(TextSink& sql, std::string_view listPart, const ListRow& row) {
  const std::size_t most = kRowConstantBytes + listPart.size() + kMostDigits +
                           2 * (row.code.size() + row.name.size() + row.remark.size());
  if (most <= sql.buffer.size() - sql.used) {
    char* const first = sql.buffer.data() + sql.used;
    char* out = copyBytes(first, kRowHead);
    out = copyQuotedBody(out, row.code);
    out = copyBytes(out, kCodeToName);
    out = copyQuotedBody(out, row.name);
    out = copyBytes(out, listPart);
    out = copyDecimal(out, row.position);
    out = copyBytes(out, kPositionToRemark);
    out = copyQuotedBody(out, row.remark);
    out = copyBytes(out, kRowTail);
    const auto written = static_cast<std::size_t>(out - first);
    sql.used += written;
    sql.total += written;
    return;
  }
  put(sql, kRowHead);
  putQuotedBody(sql, row.code);
  put(sql, kCodeToName);
  putQuotedBody(sql, row.name);
  put(sql, listPart);
  putDecimal(sql, row.position);
  put(sql, kPositionToRemark);
  putQuotedBody(sql, row.remark);
  put(sql, kRowTail);
}

std::size_t rowStatementSize(std::size_t listPartBytes, const ListRow& row) {
  return kRowConstantBytes + listPartBytes + decimalSize(row.position) + quotedSize(row.code) + quotedSize(row.name) +
         quotedSize(row.remark);
}

void appendRowStatement(TextSink& sql, const MenuRow& row) {
  appendRowStatement(sql, listPartOf(row),
                     {.code = row.code, .name = row.name, .position = row.position, .remark = row.remark});
}

std::size_t rowStatementSize(const MenuRow& row) {
  return rowStatementSize(listPartSize(row.level, row.menuType, row.parentCode),
                          {.code = row.code, .name = row.name, .position = row.position, .remark = row.remark});
}

}  // namespace menusql
