/*
 * Feeds short JSON texts through readJSON into checkMenuTree and compares the failure text, or its
 * absence, with a table. The cases fix which failure wins when an input has two: "[1e400" is cut
 * short and also overflows, yet gives the reader's "unexpected EOF".
 */
#include "menu_tree.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace menusql {
namespace {

// Success becomes nullopt, so one EXPECT_EQ covers passing and failing cases and prints the
// message on a mismatch.
std::optional<std::string> failureOf(const Result<>& result) {
  if (result) return std::nullopt;
  return result.failure();
}

TEST(CheckMenuTree, ReportsTheReaderThenTheKindThenAnOverflow) {
  const struct {
    std::string_view json;
    std::optional<std::string> failure;
  } cases[] = {
      {"", "EOF"},
      {"[1", "unexpected EOF"},
      {"[1e400", "unexpected EOF"},
      {R"({"a": []})", "json: cannot unmarshal object into a list of menu nodes"},
      {R"({"a": 1e400})", "json: cannot unmarshal object into a list of menu nodes"},
      {R"("text")", "json: cannot unmarshal string into a list of menu nodes"},
      {"12", "json: cannot unmarshal number into a list of menu nodes"},
      {"-1e400", "json: cannot unmarshal number into a list of menu nodes"},
      {"true", "json: cannot unmarshal bool into a list of menu nodes"},
      {"false", "json: cannot unmarshal bool into a list of menu nodes"},
      {"[1e400]", "json: cannot unmarshal number 1e400 into a 64-bit floating-point number"},
      {R"([{"unread": -2E+999}, 1e400])", "json: cannot unmarshal number -2E+999 into a 64-bit floating-point number"},
      {"[1e-400]", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"[] trailing", std::nullopt},
  };
  // An underflow such as 1e-400 is accepted, and text after the first complete value is not an
  // error.
  for (const auto& c : cases) EXPECT_EQ(failureOf(checkMenuTree(readJSON(c.json))), c.failure) << c.json;
}

}  // namespace
}  // namespace menusql
