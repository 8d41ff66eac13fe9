// The expected text of one row statement, written out independently of menu_script so that tests
// compare against the bytes the script must hold.
#pragma once

#include <string>
#include <string_view>

namespace menusql::testing {

// The two lines of one INSERT, given the text between the parentheses of VALUES.
inline std::string rowText(std::string_view values) {
  return "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
         "ICONAME, REMARK)\nVALUES(" +
         std::string(values) + ");\n";
}

}  // namespace menusql::testing
