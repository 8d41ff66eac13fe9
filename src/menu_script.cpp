#include "menu_script.hpp"

#include <charconv>
#include <cstring>

namespace menusql {

namespace {

// A script can hold millions of rows, so numbers go straight into the text without a stream or a
// format string.
template <class Integer>
void appendDecimal(std::string& sql, Integer value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  static_cast<void>(ec);  // 24 digits hold every 64-bit value
  sql.append(digits, end);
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

void appendStringLiteral(std::string& sql, std::string_view text) {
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

void appendRowStatement(std::string& sql, const MenuRow& row) {
  sql +=
      "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
      "ICONAME, REMARK)\nVALUES(";
  appendStringLiteral(sql, row.code);
  sql += ", ";
  appendStringLiteral(sql, row.name);
  sql += ", ";
  appendDecimal(sql, row.level);
  sql += ", ";
  appendDecimal(sql, row.menuType);
  sql += ", ";
  // Only the top-level list has no parent, and its rows say so with NULL rather than ''.
  if (row.parentCode.empty()) {
    sql += "NULL";
  } else {
    appendStringLiteral(sql, row.parentCode);
  }
  sql += ", '', ";
  appendDecimal(sql, row.position);
  sql += ", '', ";
  appendStringLiteral(sql, row.remark);
  sql += ");\n";
}

}  // namespace menusql
