// The text of the menu script: the header block of a terminal type and one row statement per
// emitted menu node. Every byte here is part of the tool's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_sink.hpp"
#include "menu/terminal_type.hpp"

namespace menusql {

// The four header lines of the type's script (comments, DELETE, empty line).
std::string headerBlock(TerminalType type);

// Whether the text holds a NUL byte. It runs over every text of the script, most of them a few
// bytes long, so it looks at eight bytes at a time.
bool HoldsNUL(std::string_view text);

// Every row of one list has the same level, menu type and parent code, and they stand side by side
// in the statement. A walk makes that part of the text once per list, appended to `parts`: a long
// parent code over many children is then quoted once, not once per child (a 1 MiB code over a
// million children). listPartSize is how many bytes appendListPart appends.
void appendListPart(std::string& parts, int level, int menuType, std::string_view parentCode);
std::size_t listPartSize(int level, int menuType, std::string_view parentCode);

// The values of a row that differ within a list.
struct ListRow {
  std::string_view code;     // RESOURCECODE: the node's rulekey
  std::string_view name;     // RESOURCENAME: title, or label in the PC walk
  std::size_t position = 1;  // SORT: 1-based index in the node's own list
  std::string_view remark;   // REMARK
};

// Appends the two lines of the row's INSERT statement, of the list whose part appendListPart made.
// rowStatementSize is how many bytes it appends, given the size of the list's part: a walk's
// counting pass needs no text.
void appendRowStatement(TextSink& sql, std::string_view listPart, const ListRow& row);
std::size_t rowStatementSize(std::size_t listPartBytes, const ListRow& row);

}  // namespace menusql
