/*
 * Checks that writeMenuScript gives its destination callback the exact byte length of the script
 * together with a function that writes it. Each test passes a destination that runs this writer
 * into a TextSink or refuses, and then reads the returned outcome for the kind of fault and its
 * message. A malformed menu has to be reported before the destination is called, so that nothing
 * is opened for a script that cannot be made. An optional scratch block may change how the script
 * is produced, but neither its length, its text nor its errors.
 */
#include "menu/menu_to_script.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_script.hpp"
#include "menu/menu_walk.hpp"
#include "row_text.hpp"
#include "walk_text.hpp"

namespace menusql {
namespace {

// The tree is read with the members of the PC walk, so one document serves all terminal types.
// Read for Mobile it would lack isshow, and a PC walk would then emit no rows from it.
JsonDocument documentOf(std::string_view json) {
  Result<JsonDocument> tree = readMenuTree(json, TerminalType::PCBulk);
  EXPECT_TRUE(tree) << json;
  return std::move(tree).value();
}

TEST(MenuToScript, WritesTheHeaderAndTheRowsIntoTheRoomMeasuredForThem) {
  // The child is hidden by isshow, which the PC walks honour and the mobile walk ignores, so the
  // expected script has two rows for Mobile and one for the PC types.
  const JsonDocument doc = documentOf(R"([{"rulekey": "a", "title": "A", "isshow": true, "children": [
                                           {"rulekey": "b", "title": "B", "isshow": false}]}])");
  for (const TerminalType type : {TerminalType::Mobile, TerminalType::PCBulk, TerminalType::PCDuct}) {
    std::uint64_t promised = 0;
    std::string script;
    const ScriptOutcome outcome = writeMenuScript(
        doc, type, [&](std::uint64_t scriptBytes, const auto& write) -> Result<> {
          promised = scriptBytes;
          Result<> written = Done{};
          // The writer's result is kept in a variable outside the lambda, because the lambda given
          // to sinkText returns nothing and a failed write would otherwise go unnoticed.
          script = testing::sinkText([&](TextSink& sink) { written = write(sink); });
          return written;
        });
    EXPECT_EQ(outcome.fault, ScriptFault::None) << outcome.failure;
    const std::string row = "'a', 'A', 1, " + std::to_string(menuTypeOf(type)) + ", NULL, '', 1, '', ''";
    // Menu type 3 can stand here as a constant, since this row is expected for Mobile alone.
    const std::string child = "'b', 'B', 2, 3, 'a', '', 1, '', ''";
    // The last line feed is the empty line that follows each top-level entry. It comes after the
    // child's row, not between parent and child.
    EXPECT_EQ(script, headerBlock(type) + testing::rowText(row) +
                          (type == TerminalType::Mobile ? testing::rowText(child) : "") + "\n");
    // The promised length covers the whole script: header, rows and the closing empty line.
    EXPECT_EQ(promised, script.size());
  }
}

TEST(MenuToScript, TellsAShapeErrorBeforeAskingTheDestinationAndPassesOnItsFailure) {
  bool asked = false;
  const auto failing = [&asked](std::uint64_t, const auto& /*write*/) -> Result<> {
    asked = true;
    return Failure{"open out/x.sql: Permission denied"};
  };
  // A numeric title is a shape error. The destination would fail too if it were asked, so the
  // MenuShape fault and the untouched flag together prove the order.
  const ScriptOutcome broken = writeMenuScript(documentOf(R"([{"rulekey": "a", "title": 1}])"), TerminalType::Mobile,
                                               failing);
  EXPECT_EQ(broken.fault, ScriptFault::MenuShape);
  EXPECT_EQ(broken.failure, "$[0].title 应为文本，实际为数字");
  EXPECT_FALSE(asked);
  // An empty list is a valid menu, so the only possible source of a failure here is the
  // destination, and its message must come through unchanged.
  const ScriptOutcome refused = writeMenuScript(documentOf("[]"), TerminalType::PCBulk, failing);
  EXPECT_EQ(refused.fault, ScriptFault::Destination);
  EXPECT_EQ(refused.failure, "open out/x.sql: Permission denied");
  EXPECT_TRUE(asked);
}

// With a block to put the script in first, the destination is given the same length and the same
// text, whether the script fits the block or not (then it is counted and walked as without), and
// whether the destination writes through that block or another.
TEST(MenuToScript, WritesTheSameScriptThroughAScratchBlockOfAnySize) {
  const JsonDocument doc = documentOf(R"([{"rulekey": "a", "title": "A", "isshow": true, "children": [
                                           {"rulekey": "b", "title": "B", "isshow": true}]}])");
  const std::string expected = testing::menuScriptText(doc, TerminalType::Mobile).value();
  // The sizes lie around the edge where the script just fits: one byte in all, one byte short,
  // exact, one byte over, and ample room.
  for (const std::size_t scratchBytes :
       {std::size_t{1}, expected.size() - 1, expected.size(), expected.size() + 1, std::size_t{4096}}) {
    for (const bool throughScratch : {true, false}) {
      std::vector<char> scratch(scratchBytes);
      std::uint64_t promised = 0;
      std::string script;
      const ScriptOutcome outcome = writeMenuScript(
          doc, TerminalType::Mobile,
          [&](std::uint64_t scriptBytes, const auto& write) -> Result<> {
            promised = scriptBytes;
            std::vector<char> other(testing::kLargeBuffer);
            // When the destination writes through the scratch block itself, its buffer is the same
            // memory that may already hold the script, so the text must not be spoiled by being
            // written over itself.
            TextSink sink{.buffer = throughScratch ? std::span<char>(scratch) : std::span<char>(other),
                          .deliver = [&script](std::string_view bytes) -> Result<> {
                            script.append(bytes);
                            return Done{};
                          }};
            // A failed write is returned before finish. After a good one, finish hands over what
            // may still lie in the buffer, so the comparison below sees the whole script.
            if (Result<> written = write(sink); !written) return written;
            return finish(sink);
          },
          scratch);
      EXPECT_EQ(outcome.fault, ScriptFault::None) << outcome.failure;
      EXPECT_EQ(script, expected) << scratchBytes << " " << throughScratch;
      EXPECT_EQ(promised, expected.size()) << scratchBytes << " " << throughScratch;
    }
  }
}

TEST(MenuToScript, TellsAShapeErrorFoundInAScratchBlockBeforeAskingTheDestination) {
  // The fault sits in the second node, behind a row that is already valid, so the block may hold
  // part of a script when the error is met.
  const JsonDocument doc = documentOf(R"([{"rulekey": "a", "title": "A"}, {"rulekey": "b", "title": null}])");
  for (const std::size_t scratchBytes : {std::size_t{1}, std::size_t{4096}}) {
    std::vector<char> scratch(scratchBytes);
    bool asked = false;
    const ScriptOutcome broken = writeMenuScript(
        doc, TerminalType::Mobile,
        [&asked](std::uint64_t, const auto& /*write*/) -> Result<> {
          asked = true;
          return Done{};
        },
        scratch);
    EXPECT_EQ(broken.fault, ScriptFault::MenuShape) << scratchBytes;
    EXPECT_EQ(broken.failure, "$[1].title 应为文本，实际为null") << scratchBytes;
    EXPECT_FALSE(asked) << scratchBytes;
  }
}

}  // namespace
}  // namespace menusql
