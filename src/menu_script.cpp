#include "menu_script.hpp"

#include <array>
#include <charconv>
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

std::size_t quoteCount(std::string_view text) {
  std::size_t quotes = 0;
  for (const char c : text) quotes += c == '\'' ? 1 : 0;
  return quotes;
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

// Writing straight into memory known to have room: no check per piece. Each returns the end of
// what it wrote.
char* copyBytes(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Needs room for twice the text. Most texts hold no quote: one copy and one scan.
char* copyQuotedBody(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  while (at != end && *at != '\'') ++at;
  if (at == end) return out + text.size();
  out += at - text.data();
  for (; at != end; ++at) {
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

std::string headerBlock(int clientType) {
  std::string_view terminal;
  switch (clientType) {
    case 3: terminal = "手机"; break;
    case 4: terminal = "PC大宗"; break;
    case 5: terminal = "PC风管"; break;
    default: return {};
  }
  const char digit = static_cast<char>('0' + clientType);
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
  std::array<char, kMostDigits + 1> digits{};
  parts += "', ";
  parts.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), level).ptr);
  parts += ", ";
  parts.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), menuType).ptr);
  parts += ", ";
  // Only the top-level list has no parent, and its rows say so with NULL rather than ''.
  if (parentCode.empty()) {
    parts += "NULL";
  } else {
    parts += '\'';
    const std::size_t start = parts.size();
    parts.resize(start + 2 * parentCode.size());
    parts.resize(static_cast<std::size_t>(copyQuotedBody(parts.data() + start, parentCode) - parts.data()));
    parts += '\'';
  }
  parts += ", '', ";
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
