#include "menu/menu_script.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace menusql {

namespace {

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

// How many single quotes the text holds.
std::size_t quoteCount(std::string_view text) {
  std::size_t quotes = 0;
  forEachWordMarks(text, '\'', [&quotes](std::uint64_t marks) {
    // Quotes are rare: one step per quote rather than a count of bits, which x86-64 has only as an
    // extension.
    for (; marks != 0; marks &= marks - 1) ++quotes;
  });
  return quotes;
}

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

// A statement is described once (describeListPart, describeRow) as its pieces in order, and each
// way of taking a piece below is a set of three functions over one plain value: verbatim() for
// text that stands as it is, literal() for a string literal (a single quote, the text with each
// single quote doubled, a single quote) and decimal() for a decimal integer. The counting pass,
// the bound on the room a row needs and the writing pass all come from the one description, so
// that they cannot disagree.

// The exact number of bytes. A list's part may be given by its size alone (see describeRow).
struct Measure {
  std::size_t bytes = 0;
};
void verbatim(Measure& m, std::string_view text) { m.bytes += text.size(); }
void verbatim(Measure& m, std::size_t textBytes) { m.bytes += textBytes; }
void literal(Measure& m, std::string_view text) { m.bytes += text.size() + quoteCount(text) + 2; }
template <class Integer>
void decimal(Measure& m, Integer value) {
  m.bytes += decimalSize(value);
}

// At least the number of bytes, without looking into the texts.
struct Bound {
  std::size_t bytes = 0;
};
void verbatim(Bound& b, std::string_view text) { b.bytes += text.size(); }
void literal(Bound& b, std::string_view text) { b.bytes += 2 * text.size() + 2; }
template <class Integer>
void decimal(Bound& b, Integer /*value*/) {
  b.bytes += kMostDigits;
}

// Straight into memory known to have room for the Bound: no check per piece.
struct Copy {
  char* out;
};
void verbatim(Copy& c, std::string_view text) { c.out = copyBytes(c.out, text); }
void literal(Copy& c, std::string_view text) {
  *c.out++ = '\'';
  c.out = copyQuotedBody(c.out, text);
  *c.out++ = '\'';
}
template <class Integer>
void decimal(Copy& c, Integer value) {
  c.out = copyDecimal(c.out, value);
}

// Through put(), piece by piece: for a row that may not fit the room left in the sink's buffer.
void verbatim(TextSink& sql, std::string_view text) { put(sql, text); }
void literal(TextSink& sql, std::string_view text) {
  put(sql, "'");
  putQuotedBody(sql, text);
  put(sql, "'");
}
template <class Integer>
void decimal(TextSink& sql, Integer value) {
  putDecimal(sql, value);
}

// A row statement fills these columns of FUNCMENULIST, in this order:
//
//   column         value                           written as
//   RESOURCECODE   the node's rulekey              literal
//   RESOURCENAME   its name                        literal
//   RESOURCELEVEL  the list's level                decimal
//   MENUTYPE       the terminal type               decimal
//   PARENTCODE     the rulekey above the list      literal; NULL for the top-level list
//   URL            nothing                         ''
//   SORT           the node's position             decimal
//   ICONAME        nothing                         ''
//   REMARK         the node's remark               literal
//
// The four columns from RESOURCELEVEL to URL are the same for every row of a list: the list's part.
template <class Writer>
void describeListPart(Writer& w, int level, int menuType, std::string_view parentCode) {
  verbatim(w, ", ");
  decimal(w, level);
  verbatim(w, ", ");
  decimal(w, menuType);
  verbatim(w, ", ");
  // Only the top-level list has no parent, and its rows say so with NULL rather than ''.
  if (parentCode.empty()) {
    verbatim(w, "NULL");
  } else {
    literal(w, parentCode);
  }
  verbatim(w, ", '', ");
}

// `listPart` is the list's part as appendListPart made it, or, for a Measure, only its size.
template <class Writer, class ListPart>
void describeRow(Writer& w, const ListPart& listPart, const ListRow& row) {
  verbatim(w,
           "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
           "ICONAME, REMARK)\nVALUES(");
  literal(w, row.code);
  verbatim(w, ", ");
  literal(w, row.name);
  verbatim(w, listPart);
  decimal(w, row.position);
  verbatim(w, ", '', ");
  literal(w, row.remark);
  verbatim(w, ");\n");
}

}  // namespace

bool HoldsNUL(std::string_view text) { return HoldsByte(text, '\0'); }

std::string headerBlock(TerminalType type) {
  std::array<char, kMostDigits> digits{};
  const std::string_view menuType(digits.data(), copyDecimal(digits.data(), menuTypeOf(type)));
  std::string header = "-- 权限控制\n-- 说明：MENUTYPE = ";
  header += menuType;
  header += " 为";
  header += entryOf(type).name;
  header += "专用的终端权限\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=";
  header += menuType;
  header += ";\n\n";
  return header;
}

std::size_t listPartSize(int level, int menuType, std::string_view parentCode) {
  Measure exact;
  describeListPart(exact, level, menuType, parentCode);
  return exact.bytes;
}

void appendListPart(std::string& parts, int level, int menuType, std::string_view parentCode) {
  Bound most;
  describeListPart(most, level, menuType, parentCode);
  const std::size_t start = parts.size();
  parts.resize(start + most.bytes);
  Copy copy{parts.data() + start};
  describeListPart(copy, level, menuType, parentCode);
  parts.resize(static_cast<std::size_t>(copy.out - parts.data()));
}

std::size_t rowStatementSize(std::size_t listPartBytes, const ListRow& row) {
  Measure exact;
  describeRow(exact, listPartBytes, row);
  return exact.bytes;
}

void appendRowStatement(TextSink& sql, std::string_view listPart, const ListRow& row) {
  Bound most;
  describeRow(most, listPart, row);
  if (most.bytes <= sql.buffer.size() - sql.used) {
    Copy copy{sql.buffer.data() + sql.used};
    describeRow(copy, listPart, row);
    const auto written = static_cast<std::size_t>(copy.out - (sql.buffer.data() + sql.used));
    sql.used += written;
    sql.total += written;
    return;
  }
  describeRow(sql, listPart, row);
}

}  // namespace menusql
