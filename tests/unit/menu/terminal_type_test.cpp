/*
 * Checks that terminalTypeOf accepts only an exact one-character answer, that menuTypeOf gives
 * back the number, and that the offered choices pair the same digits with names.
 */
#include "menu/terminal_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace menusql {
namespace {

TEST(TerminalType, IsNamedOnlyByTheSingleDigitsThreeToFive) {
  const struct {
    // The last case passes length 2 so the NUL stays in the view; measured as a C string it would
    // equal the accepted "4".
    std::string_view answer;
    std::optional<TerminalType> type;
  } cases[] = {
      {"3", TerminalType::Mobile},
      {"4", TerminalType::PCBulk},
      {"5", TerminalType::PCDuct},
      {"", std::nullopt},
      {"2", std::nullopt},
      {"6", std::nullopt},
      {"03", std::nullopt},
      {"4 ", std::nullopt},
      {"\xEF\xBC\x94", std::nullopt},  // a full-width 4
      {std::string_view("4\0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalTypeOf(c.answer), c.type) << c.answer;
  EXPECT_EQ(menuTypeOf(TerminalType::PCDuct), 5);
}

// The first prompt shows them: "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)".
TEST(TerminalType, OffersEachAnswerWithItsTerminalsName) {
  EXPECT_EQ(terminalTypeChoices(), "3-手机 4-PC大宗 5-PC风管");
}

}  // namespace
}  // namespace menusql
