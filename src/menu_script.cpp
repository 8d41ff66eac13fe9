#include "menu_script.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace menusql {

namespace {

// Stands in for the script where only the size of what would be appended is wanted; it takes the
// same calls as std::string, so a row is measured by the very code that writes it.
struct ByteCount {
  std::size_t bytes = 0;
  void append(const char* first, const char* last) { bytes += static_cast<std::size_t>(last - first); }
  ByteCount& operator+=(std::string_view text) {
    bytes += text.size();
    return *this;
  }
  ByteCount& operator+=(char /*c*/) {
    ++bytes;
    return *this;
  }
};

// Hands the pieces of a row to a sink; it takes the same calls as ByteCount.
struct SinkWriter {
  TextSink& sink;
  void append(const char* first, const char* last) {
    put(sink, std::string_view(first, static_cast<std::size_t>(last - first)));
  }
  SinkWriter& operator+=(std::string_view text) {
    put(sink, text);
    return *this;
  }
  SinkWriter& operator+=(char c) {
    put(sink, std::string_view(&c, 1));
    return *this;
  }
};

// A script can hold millions of rows, so numbers go straight into the text without a stream or a
// format string.
template <class Out, class Integer>
void putDecimal(Out& sql, Integer value) {
  std::array<char, 24> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  static_cast<void>(ec);  // 24 digits hold every 64-bit value
  sql.append(digits.data(), end);
}

template <class Out>
void putStringLiteral(Out& sql, std::string_view text) {
  sql += '\'';
  // Copy whole runs up to and including each quote, then double it.
  const char* run = text.data();
  const char* const end = run + text.size();
  while (run != end) {
    const auto* quote = static_cast<const char*>(std::memchr(run, '\'', static_cast<std::size_t>(end - run)));
    if (quote == nullptr) {
      sql.append(run, end);
      break;
    }
    sql.append(run, quote + 1);
    sql += '\'';
    run = quote + 1;
  }
  sql += '\'';
}

// Only the top-level list has no parent, and its rows say so with NULL rather than ''.
template <class Out>
void putParentCode(Out& sql, std::string_view parentCode) {
  if (parentCode.empty()) {
    sql += std::string_view("NULL");
  } else {
    putStringLiteral(sql, parentCode);
  }
}

template <class Out>
void putRowStatement(Out& sql, const MenuRow& row) {
  sql += std::string_view(
      "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
      "ICONAME, REMARK)\nVALUES(");
  putStringLiteral(sql, row.code);
  sql += std::string_view(", ");
  putStringLiteral(sql, row.name);
  sql += std::string_view(", ");
  putDecimal(sql, row.level);
  sql += std::string_view(", ");
  putDecimal(sql, row.menuType);
  sql += std::string_view(", ");
  putParentCode(sql, row.parentCode);
  sql += std::string_view(", '', ");
  putDecimal(sql, row.position);
  sql += std::string_view(", '', ");
  putStringLiteral(sql, row.remark);
  sql += std::string_view(");\n");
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
  SinkWriter writer{sql};
  putStringLiteral(writer, text);
}

void appendRowStatement(TextSink& sql, const MenuRow& row) {
  SinkWriter writer{sql};
  putRowStatement(writer, row);
}

std::size_t rowStatementSize(const MenuRow& row) {
  ByteCount count;
  putRowStatement(count, row);
  return count.bytes;
}

std::size_t parentCodeSize(std::string_view parentCode) {
  ByteCount count;
  putParentCode(count, parentCode);
  return count.bytes;
}

std::size_t rowStatementSize(const MenuRow& row, std::size_t parentCodeBytes) {
  MenuRow withoutParent = row;
  withoutParent.parentCode = {};
  return rowStatementSize(withoutParent) - parentCodeSize({}) + parentCodeBytes;
}

}  // namespace menusql
