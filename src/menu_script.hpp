// The text of the menu script: the header block of a terminal type and one row statement per
// emitted menu node. Every byte here is part of the tool's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text_sink.hpp"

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

// The four header lines of terminal type 3, 4 or 5 (comments, DELETE, empty line).
std::string headerBlock(int clientType);

// Appends the text in single quotes, each single quote in it doubled, every other byte unchanged.
void appendStringLiteral(TextSink& sql, std::string_view text);

// Appends the two lines of the row's INSERT statement.
void appendRowStatement(TextSink& sql, const MenuRow& row);

// How many bytes appendRowStatement appends for the row.
std::size_t rowStatementSize(const MenuRow& row);

// How many bytes the parent code takes in a row statement (NULL, or its literal).
std::size_t parentCodeSize(std::string_view parentCode);

// rowStatementSize, given parentCodeSize(row.parentCode): every row of a list repeats its parent's
// code, so a walk measures it once per list. Otherwise one node with a long code over many
// children would cost the product of the two to count (a 1 MiB code over a million children).
std::size_t rowStatementSize(const MenuRow& row, std::size_t parentCodeBytes);

}  // namespace menusql
