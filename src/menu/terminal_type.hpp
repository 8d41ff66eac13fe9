// The terminal types a script can be made for. The type is read once from the dialogue's answer;
// the header, the walk and the rows all take it from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace menusql {

// Each type's value is the MENUTYPE its rows carry.
enum class TerminalType : std::uint8_t { Mobile = 3, PCBulk = 4, PCDuct = 5 };

// Only the single characters 3, 4 and 5 name a terminal type; "03" or a full-width digit do not.
constexpr std::optional<TerminalType> terminalTypeOf(std::string_view answer) {
  if (answer.size() != 1) return std::nullopt;
  switch (answer[0]) {
    case '3': return TerminalType::Mobile;
    case '4': return TerminalType::PCBulk;
    case '5': return TerminalType::PCDuct;
    default: return std::nullopt;
  }
}

// The MENUTYPE of the type's rows.
constexpr int menuTypeOf(TerminalType type) { return static_cast<int>(type); }

}  // namespace menusql
