// The text of the menu script: the header block of a terminal type and one row statement per
// emitted menu node. Every byte here is part of the tool's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_sink.hpp"
#include "menu/terminal_type.hpp"

namespace menusql {

// The values of one FUNCMENULIST row.
struct MenuRow {
  std::string_view code;        // RESOURCECODE: the node's rulekey
  std::string_view name;        // RESOURCENAME: title, or label in the PC walk
  int level = 1;                // RESOURCELEVEL
  int menuType = 3;             // MENUTYPE
  std::string_view parentCode;  // PARENTCODE; empty gives NULL
  std::size_t position = 1;     // SORT: 1-based index in the node's own list
  std::string_view remark;      // REMARK
};

// The four header lines of the type's script (comments, DELETE, empty line).
std::string headerBlock(TerminalType type);

// How many single quotes the text holds, and whether it holds a NUL byte. Both run over every text
// of the script, most of them a few bytes long, so they look at eight bytes at a time.
std::size_t quoteCount(std::string_view text);
bool HoldsNUL(std::string_view text);

// Appends the text in single quotes, each single quote in it doubled, every other byte unchanged.
void appendStringLiteral(TextSink& sql, std::string_view text);

// Appends the two lines of the row's INSERT statement.
void appendRowStatement(TextSink& sql, const MenuRow& row);

// How many bytes appendRowStatement appends for the row.
std::size_t rowStatementSize(const MenuRow& row);

// Every row of one list has the same level, menu type and parent code, and they stand side by side
// in the statement. A walk makes that part of the text once per list: a long parent code over many
// children is then quoted once, not once per child (a 1 MiB code over a million children).
void appendListPart(std::string& parts, int level, int menuType, std::string_view parentCode);
std::size_t listPartSize(int level, int menuType, std::string_view parentCode);

// The values of a row that differ within a list.
struct ListRow {
  std::string_view code;
  std::string_view name;
  std::size_t position = 1;
  std::string_view remark;
};

// appendRowStatement and rowStatementSize for a row of the list whose part appendListPart made.
void appendRowStatement(TextSink& sql, std::string_view listPart, const ListRow& row);
std::size_t rowStatementSize(std::size_t listPartBytes, const ListRow& row);

}  // namespace menusql
