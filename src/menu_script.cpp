#include "menu_script.hpp"

namespace menusql {

std::string headerBlock(int) { return {}; }  // placeholder
void appendStringLiteral(std::string&, std::string_view) {}
void appendRowStatement(std::string&, const MenuRow&) {}

}  // namespace menusql
