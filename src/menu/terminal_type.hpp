// The terminal types a script can be made for, in one table: the dialogue's prompt, the reading of
// its answer, the header block, the choice of walk and the members the reader keeps all come from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace menusql {

// Each type's value is the MENUTYPE its rows carry.
enum class TerminalType : std::uint8_t { Mobile = 3, PCBulk = 4, PCDuct = 5 };

// The walk that makes a type's rows: buildSQL for the mobile terminal, buildPCWEBSQL for the PC ones.
enum class MenuWalk : std::uint8_t { Mobile, PC };

// The keys of a menu node that a walk reads: the mobile walk the first four, the PC walk all seven.
inline constexpr std::array<std::string_view, 7> kMenuNodeKeys = {"rulekey", "title",  "remark", "children",
                                                                  "label",   "isshow", "auth"};

struct TerminalTypeEntry {
  TerminalType type;
  std::string_view answer;  // the dialogue's answer that names it
  std::string_view name;    // in the prompt ("3-手机") and in the header's comment ("为手机专用的终端权限")
  MenuWalk walk;
  // The members of a node that its walk reads: a reader may leave every other member out, and with
  // it everything beneath (the mobile walk reads no auth).
  std::span<const std::string_view> readKeys;
};

inline constexpr std::array<TerminalTypeEntry, 3> kTerminalTypes = {{
    {TerminalType::Mobile, "3", "手机", MenuWalk::Mobile, std::span(kMenuNodeKeys).first<4>()},
    {TerminalType::PCBulk, "4", "PC大宗", MenuWalk::PC, kMenuNodeKeys},
    {TerminalType::PCDuct, "5", "PC风管", MenuWalk::PC, kMenuNodeKeys},
}};

// Only the answers of the table name a terminal type: "03", "4 " or a full-width digit do not.
constexpr std::optional<TerminalType> terminalTypeOf(std::string_view answer) {
  for (const TerminalTypeEntry& entry : kTerminalTypes) {
    if (answer == entry.answer) return entry.type;
  }
  return std::nullopt;
}

constexpr const TerminalTypeEntry& entryOf(TerminalType type) {
  for (const TerminalTypeEntry& entry : kTerminalTypes) {
    if (entry.type == type) return entry;
  }
  return kTerminalTypes[0];  // not reached: every TerminalType has its entry
}

// The MENUTYPE of the type's rows.
constexpr int menuTypeOf(TerminalType type) { return static_cast<int>(type); }

// What the prompt offers: each answer and its terminal's name, "3-手机 4-PC大宗 5-PC风管".
inline std::string terminalTypeChoices() {
  std::string choices;
  for (const TerminalTypeEntry& entry : kTerminalTypes) {
    if (!choices.empty()) choices += ' ';
    choices += entry.answer;
    choices += '-';
    choices += entry.name;
  }
  return choices;
}

}  // namespace menusql
