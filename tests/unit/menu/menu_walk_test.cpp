/*
 * Runs menu JSON through the mobile and PC walks and compares the resulting SQL rows, or the shape
 * error message, with expected text. Most tests are tables of cases that go through walkOf, which
 * decodes the text, makes the script, strips the header and repeats the work on a tree with every
 * member kept. Later tests call the walk functions directly to check counting, failed deliveries
 * and a start below the top level. The last ones run chains of 5000 nested nodes on a thread with
 * a small stack, to bound what each level of the walk may use.
 */
#include "menu/menu_walk.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure_of.hpp"
#include "json/json_reader.hpp"
#include "menu/menu_script.hpp"
#include "row_text.hpp"
#include "walk_text.hpp"

#if __has_include(<pthread.h>)
#include <pthread.h>
// Set where POSIX threads exist, since runWithStack needs them to choose a stack size. Elsewhere
// the function runs on the caller's own stack.
#define MENUSQL_HAVE_PTHREAD 1
#endif

namespace menusql {
namespace {

using testing::buildPCWEBSQLText;
using testing::buildSQLText;
using testing::rowText;

// The body of the script that the tool makes of a decoded menu for the type (the script after its
// header), or the shape error message.
Result<std::string> bodyOf(const JsonDocument& datas, TerminalType type) {
  // A shape error comes back from here with the prefix 菜单结构错误： in front of the path. The tests
  // that call the walk functions directly expect the message without it.
  Result<std::string> script = testing::menuScriptText(datas, type);
  if (!script) return script;
  const std::string header = headerBlock(type);
  // Cutting by length alone would hide a wrong header, so the start is compared first. A mismatch
  // becomes a failure text, which no test expects and which therefore shows up in the comparison.
  if (!script.value().starts_with(header)) return Failure{"the script does not begin with its header"};
  return script.value().substr(header.size());
}

// Folds rows and error message into one string, so that a single comparison tells both whether the
// walk succeeded and what it gave.
std::string outcomeOf(const JsonDocument& datas, TerminalType type) {
  Result<std::string> body = bodyOf(datas, type);
  return body ? std::move(body).value() : std::move(body).failure();
}

// What the tool makes of a menu file for a terminal type: the body of the script, the shape error
// message, or the decoding failure. The tool's reader leaves out what the type's walk does not
// read; the same file read with every member kept must give the same.
std::string walkOf(std::string_view json, int type) {
  // The cases name a type by its MENUTYPE number: 3 is Mobile, 4 is PCBulk and 5 is PCDuct.
  const auto terminal = static_cast<TerminalType>(type);
  const Result<JsonDocument> tree = readMenuTree(json, terminal);
  // The prefix keeps a decoding failure apart from a shape error, so a case cannot pass because
  // its JSON was rejected for another reason.
  if (!tree) return "decoding failure: " + tree.failure();
  const std::string outcome = outcomeOf(tree.value(), terminal);
  // Reads the same text with no member dropped. If the reader left out a member that the walk does
  // look at, the two outcomes would differ here.
  const Result<JsonRead> whole = readJSON(json);
  if (!whole) {
    // This records a failure without ending the function, so the caller still gets its outcome to
    // compare.
    ADD_FAILURE() << "with every member kept: " << whole.failure();
  } else {
    EXPECT_EQ(outcomeOf(whole.value().document, terminal), outcome) << "with every member kept";
  }
  return outcome;
}

// A tree read as the tool reads it for the type; the test stops at a decoding failure.
JsonDocument treeOf(std::string_view json, std::optional<TerminalType> type = TerminalType::PCBulk) {
  Result<JsonDocument> tree = readMenuTree(json, type);
  // For a tree that was read, failureOf gives no value. Comparing with nullopt therefore prints
  // the reader's message when the read failed.
  EXPECT_EQ(failureOf(tree), std::nullopt) << json;
  // An empty tree in place of one that failed, so that the test goes on to report its other faults.
  return tree ? std::move(tree).value() : std::move(readMenuTree("null", type)).value();
}

// The inputs with several faults fix the order of the checks. "[1e400" is told as cut short and
// not as an overflow, and an object holding 1e400 is told as the wrong kind. In a list the first
// overflowing number in text order is named, as it was spelled, even when it sits under a key that
// no walk reads. A number too small to represent, such as 1e-400, is no failure, and text after
// the first value is ignored.
TEST(ReadMenuTree, ReportsTheReaderThenTheKindThenAnOverflow) {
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
  for (const auto& c : cases) {
    // Reading for one type leaves members out, but that must not change which failure is reported.
    // Each case therefore runs for every type and for none.
    for (const std::optional<TerminalType> type :
         {std::optional<TerminalType>{}, std::optional(TerminalType::Mobile), std::optional(TerminalType::PCBulk),
          std::optional(TerminalType::PCDuct)}) {
      EXPECT_EQ(failureOf(readMenuTree(c.json, type)), c.failure) << c.json;
    }
  }
}

// The members a walk does not read are left out of its tree; for an answer that names no type the
// file is read with the members of the PC walk, which reads the most.
TEST(ReadMenuTree, KeepsTheMembersThatTheTypesWalkReads) {
  // The node has an auth list, which only the PC walk follows, so the row of "b" shows whether
  // that member was kept.
  constexpr std::string_view kJson = R"([{"rulekey": "a", "title": "A", "isshow": true, "path": "/a",
                                          "auth": [{"rulekey": "b", "label": "B", "isshow": true}]}])";
  const std::string pcRows = rowText("'a', 'A', 1, 4, NULL, '', 1, '', ''") +
                             rowText("'b', 'B', 2, 4, 'a', '', 1, '', ''") + "\n";
  EXPECT_EQ(outcomeOf(treeOf(kJson, std::nullopt), TerminalType::PCBulk), pcRows);
  // PCBulk and PCDuct share one walk and so read the same members. The menu type in the rows comes
  // from the type given to the walk, 4 here, not from the type the tree was read for.
  EXPECT_EQ(outcomeOf(treeOf(kJson, TerminalType::PCDuct), TerminalType::PCBulk), pcRows);
  // Read for the mobile walk, the tree holds no auth (nor isshow) for a PC walk to find.
  EXPECT_EQ(outcomeOf(treeOf(kJson, TerminalType::Mobile), TerminalType::PCBulk), "");
  EXPECT_EQ(outcomeOf(treeOf(kJson, TerminalType::Mobile), TerminalType::Mobile),
            rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n");
}

// One menu text and the outcome it must give. The type is a MENUTYPE number as walkOf takes it,
// and the expected text is either the rows with their empty lines or the whole error message.
struct WalkCase {
  std::string_view what;
  int type;
  std::string_view json;
  std::string expected;
};

// The description and the JSON are printed with a mismatch, since all cases of a table fail at
// this one line.
void expectWalks(const std::vector<WalkCase>& cases) {
  for (const WalkCase& c : cases) EXPECT_EQ(walkOf(c.json, c.type), c.expected) << c.what << "\n" << c.json;
}

// The statements are spelled out here instead of being built by rowText, so this test fixes the
// exact column list and line breaks without leaning on that helper.
TEST(MenuWalk, WritesTheWorkedExampleOfAPCScript) {
  const std::string_view json = R"([{"rulekey": "home", "title": "Home", "isshow": true,
                                     "children": [{"rulekey": "home_view", "isshow": true, "label": "View"}]}])";
  EXPECT_EQ(headerBlock(TerminalType::PCBulk) + walkOf(json, 4),
            "-- 权限控制\n"
            "-- 说明：MENUTYPE = 4 为PC大宗专用的终端权限\n"
            "DELETE FROM FUNCMENULIST WHERE MENUTYPE=4;\n"
            "\n"
            "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
            "ICONAME, REMARK)\n"
            "VALUES('home', 'Home', 1, 4, NULL, '', 1, '', '');\n"
            "INSERT INTO FUNCMENULIST (RESOURCECODE, RESOURCENAME, RESOURCELEVEL, MENUTYPE, PARENTCODE, URL, SORT, "
            "ICONAME, REMARK)\n"
            "VALUES('home_view', 'View', 2, 4, 'home', '', 1, '', '');\n"
            "\n");
}

// Three top-level nodes: one without rulekey whose children are never visited, one with auth and
// children (one of them hidden), and a plain one.
constexpr std::string_view kWorkedTree = R"([
  {"children": [{"rulekey": "never", "title": "Never", "isshow": true}]},
  {"rulekey": "sys", "title": "System", "isshow": true,
   "auth": [{"rulekey": "sys_add", "label": "Add", "isshow": true}],
   "children": [{"rulekey": "sys_user", "title": "Users", "isshow": false},
                {"rulekey": "sys_role", "title": "Roles", "isshow": true, "remark": "r"}]},
  {"rulekey": "log", "title": "Log", "isshow": true}
])";

// The sort number is the place in the list, counting nodes that give no row. "sys" gets 2 because
// the node without rulekey took 1, and "sys_role" gets 2 even where the PC walk hides "sys_user".
// The PC walk writes the auth rows before those of children. The mobile walk passes over auth and
// emits the hidden "sys_user".
TEST(MenuWalk, WritesTheWorkedExampleForBothWalks) {
  EXPECT_EQ(walkOf(kWorkedTree, 5), rowText("'sys', 'System', 1, 5, NULL, '', 2, '', ''") +
                                        rowText("'sys_add', 'Add', 2, 5, 'sys', '', 1, '', ''") +
                                        rowText("'sys_role', 'Roles', 2, 5, 'sys', '', 2, '', 'r'") + "\n" +
                                        rowText("'log', 'Log', 1, 5, NULL, '', 3, '', ''") + "\n");
  EXPECT_EQ(walkOf(kWorkedTree, 3), rowText("'sys', 'System', 1, 3, NULL, '', 2, '', ''") +
                                        rowText("'sys_user', 'Users', 2, 3, 'sys', '', 1, '', ''") +
                                        rowText("'sys_role', 'Roles', 2, 3, 'sys', '', 2, '', 'r'") + "\n" +
                                        rowText("'log', 'Log', 1, 3, NULL, '', 3, '', ''") + "\n");
}

TEST(MenuWalk, GivesAnEmptyBodyForATreeWithoutEmittedNodes) {
  // A missing isshow hides a node in the PC walk just as false does. In the last case the second
  // list is never read, because decoding stops after the first value.
  expectWalks({
      {"null tree", 3, "null", ""},
      {"null tree", 4, "null", ""},
      {"empty list", 3, "[]", ""},
      {"empty list", 5, " [ ] ", ""},
      {"no rulekey", 3, R"([{"title": "t"}, {}])", ""},
      {"no isshow", 4, R"([{"rulekey": "a", "title": "A"}])", ""},
      {"list followed by more text", 3, R"([] [{"rulekey": "a", "title": "A"}])", ""},
  });
}

TEST(MenuWalk, QuotesTextValuesAndPassesTheRestThrough) {
  expectWalks({
      {"quotes in code, name, remark and in the parent code of children", 3,
       R"([{"rulekey": "a'b", "title": "O'Neil", "remark": "it's",
            "children": [{"rulekey": "c", "title": "C"}]}])",
       rowText("'a''b', 'O''Neil', 1, 3, NULL, '', 1, '', 'it''s'") + rowText("'c', 'C', 2, 3, 'a''b', '', 1, '', ''") +
           "\n"},
      {"percent signs", 4, R"([{"rulekey": "%d", "title": "100% %s", "remark": "%s%%", "isshow": true}])",
       rowText("'%d', '100% %s', 1, 4, NULL, '', 1, '', '%s%%'") + "\n"},
      {"line break and backslash in a name", 3, R"([{"rulekey": "a", "title": "two\nlines\\"}])",
       rowText("'a', 'two\nlines\\', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"escaped and non-ASCII texts", 3, R"([{"rulekey": "\u00e9", "title": "菜单\ud800"}])",
       rowText("'é', '菜单\xEF\xBF\xBD', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"remark absent or null", 5,
       R"([{"rulekey": "a", "title": "A", "isshow": true},
           {"rulekey": "b", "title": "B", "isshow": true, "remark": null}])",
       rowText("'a', 'A', 1, 5, NULL, '', 1, '', ''") + "\n" + rowText("'b', 'B', 1, 5, NULL, '', 2, '', ''") + "\n"},
  });
}

TEST(MenuWalk, CountsEveryElementForSortAndEveryListForLevel) {
  // Nine nodes with an empty rulekey stand before "x", so its sort value must be 10, a number of
  // two digits.
  std::string tenth = "[";
  for (int i = 0; i < 9; ++i) tenth += R"({"rulekey": "", "title": "skipped"},)";
  tenth += R"({"rulekey": "x", "title": "X", "isshow": true}])";
  // The nesting is built from the inside out: the text starts as the node of level 12, and each
  // pass wraps it as the only child of the level above, down to level 1.
  std::string twelve = R"({"rulekey": "k12", "title": "t", "isshow": true})";
  for (int level = 11; level >= 1; --level) {
    twelve = R"({"rulekey": "k)" + std::to_string(level) + R"(", "title": "t", "isshow": true, "children": [)" +
             twelve + "]}";
  }
  twelve = "[" + twelve + "]";
  const std::string twelveRows = walkOf(twelve, 4);
  EXPECT_NE(twelveRows.find(rowText("'k12', 't', 12, 4, 'k11', '', 1, '', ''") + "\n"), std::string::npos)
      << twelveRows;
  // The first and the last NULL being at the same place means that there is no second one. Each
  // nested row must name its parent.
  EXPECT_EQ(twelveRows.find("NULL"), twelveRows.rfind("NULL")) << "only the top-level row has no parent";

  // The numbering starts again at 1 in each list, and auth and children are numbered separately
  // although both lie one level below their node. In the case with both, auth comes after children
  // in the JSON, yet its row "a2" is written first, with sort 2 because a hidden element stands
  // before it.
  expectWalks({
      {"skipped elements count", 3,
       R"([{"title": "no rulekey"}, {"rulekey": "", "title": "e"}, {"rulekey": "c", "title": "C"}])",
       rowText("'c', 'C', 1, 3, NULL, '', 3, '', ''") + "\n"},
      {"tenth element", 3, tenth, rowText("'x', 'X', 1, 3, NULL, '', 10, '', ''") + "\n"},
      {"hidden element counts", 4,
       R"([{"rulekey": "a", "title": "A", "isshow": false}, {"rulekey": "b", "title": "B", "isshow": true}])",
       rowText("'b', 'B', 1, 4, NULL, '', 2, '', ''") + "\n"},
      {"auth and children each count from 1, both one level down", 5,
       R"([{"isshow": false}, {"rulekey": "p", "title": "P", "isshow": true,
            "children": [{"rulekey": "c1", "title": "C1", "isshow": true},
                         {"rulekey": "c2", "title": "C2", "isshow": true}],
            "auth": [{"isshow": false}, {"rulekey": "a2", "title": "A2", "isshow": true}]}])",
       rowText("'p', 'P', 1, 5, NULL, '', 2, '', ''") + rowText("'a2', 'A2', 2, 5, 'p', '', 2, '', ''") +
           rowText("'c1', 'C1', 2, 5, 'p', '', 1, '', ''") + rowText("'c2', 'C2', 2, 5, 'p', '', 2, '', ''") + "\n"},
      {"empty line only after top-level entries", 3,
       R"([{"rulekey": "a", "title": "A", "children": [{"rulekey": "b", "title": "B",
                                                          "children": [{"rulekey": "c", "title": "C"}]}]},
           {"rulekey": "d", "title": "D"}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + rowText("'b', 'B', 2, 3, 'a', '', 1, '', ''") +
           rowText("'c', 'C', 3, 3, 'b', '', 1, '', ''") + "\n" + rowText("'d', 'D', 1, 3, NULL, '', 2, '', ''") +
           "\n"},
  });
}

TEST(MenuWalk, EmitsByRulekeyAndIsshowPerWalk) {
  // An absent or empty rulekey quietly drops a node and all beneath it, while a null or any other
  // non-text value is an error. The PC walk looks at isshow first and reaches rulekey only when
  // that is true, so a hidden node may hold a bad rulekey. An absent isshow counts as hidden, but
  // a null one is an error, even on a node without rulekey. The mobile walk goes straight to
  // rulekey.
  expectWalks({
      {"empty rulekey skips the subtree unexamined", 3,
       R"([{"rulekey": "", "title": "t", "children": [{"rulekey": "x", "title": "X"}, 1, null]}])", ""},
      {"empty rulekey skips the subtree unexamined", 4,
       R"([{"rulekey": "", "isshow": true, "title": 5, "auth": 5, "children": [{"rulekey": "x", "isshow": true}]}])",
       ""},
      {"null rulekey is not text", 3, R"([{"rulekey": null, "title": "t"}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为null"},
      {"number rulekey is not text", 3, R"([{"rulekey": 5, "title": "t"}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为数字"},
      {"hidden node with a null rulekey is skipped", 4, R"([{"rulekey": null, "title": "t", "isshow": false}])", ""},
      {"node without isshow with a number rulekey is skipped", 4, R"([{"rulekey": 5, "title": "t"}])", ""},
      {"shown node with a null rulekey", 5, R"([{"rulekey": null, "title": "t", "isshow": true}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为null"},
      {"shown node with a list rulekey", 5, R"([{"rulekey": [], "isshow": true}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为列表"},
      {"shown node with an object rulekey", 4, R"([{"rulekey": {}, "isshow": true}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为对象"},
      {"shown node with a bool rulekey", 4, R"([{"rulekey": false, "isshow": true}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为布尔值"},
      {"isshow null is checked even without rulekey", 4, R"([{"isshow": null}])",
       "菜单结构错误：$[0].isshow 应为布尔值，实际为null"},
      {"isshow number", 5, R"([{"rulekey": "a", "title": "A", "isshow": 1}])",
       "菜单结构错误：$[0].isshow 应为布尔值，实际为数字"},
      {"isshow text", 5, R"([{"rulekey": "a", "title": "A", "isshow": "true"}])",
       "菜单结构错误：$[0].isshow 应为布尔值，实际为文本"},
      {"the mobile walk reads neither isshow nor label nor auth", 3,
       R"([{"rulekey": "a", "title": "A", "isshow": "yes", "label": [], "auth": 7}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"the mobile walk emits hidden nodes", 3, R"([{"rulekey": "a", "title": "A", "isshow": false}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
  });
}

TEST(MenuWalk, NamesANodeByTitleOrInThePCWalkByLabel) {
  // In the PC walk only an absent or null title gives way to label. An empty title is a name like
  // any other, and a title of a wrong type is an error instead of a reason to try label. When both
  // are lacking, the error names label, the last one tried. The mobile walk knows title alone, so
  // there a null title is an error.
  expectWalks({
      {"empty title wins over label", 4, R"([{"rulekey": "a", "title": "", "label": "L", "isshow": true}])",
       rowText("'a', '', 1, 4, NULL, '', 1, '', ''") + "\n"},
      {"null title takes label", 4, R"([{"rulekey": "a", "title": null, "label": "L", "isshow": true}])",
       rowText("'a', 'L', 1, 4, NULL, '', 1, '', ''") + "\n"},
      {"label is not examined where title names the node", 5,
       R"([{"rulekey": "a", "title": "T", "label": 5, "isshow": true}])",
       rowText("'a', 'T', 1, 5, NULL, '', 1, '', ''") + "\n"},
      {"neither title nor label", 4, R"([{"rulekey": "a", "isshow": true}])", "菜单结构错误：$[0].label 缺失"},
      {"null title and no label", 4, R"([{"rulekey": "a", "title": null, "isshow": true}])",
       "菜单结构错误：$[0].label 缺失"},
      {"null title and null label", 4, R"([{"rulekey": "a", "title": null, "label": null, "isshow": true}])",
       "菜单结构错误：$[0].label 应为文本，实际为null"},
      {"number title is not passed over for label", 5,
       R"([{"rulekey": "a", "title": 5, "label": "L", "isshow": true}])",
       "菜单结构错误：$[0].title 应为文本，实际为数字"},
      {"mobile walk: title absent", 3, R"([{"rulekey": "a", "label": "L"}])", "菜单结构错误：$[0].title 缺失"},
      {"mobile walk: title null", 3, R"([{"rulekey": "a", "title": null, "label": "L"}])",
       "菜单结构错误：$[0].title 应为文本，实际为null"},
      {"mobile walk: empty title", 3, R"([{"rulekey": "a", "title": ""}])",
       rowText("'a', '', 1, 3, NULL, '', 1, '', ''") + "\n"},
  });
}

TEST(MenuWalk, WalksSubListsThatAreListsAndPassesOverAbsentOrNull) {
  // Absent, null and empty sub-lists all mean that there is nothing below the node. Any other type
  // is an error, even an empty object. Remark follows the same rule, with null allowed and numbers
  // or booleans refused.
  expectWalks({
      {"empty and null sub-lists", 4,
       R"([{"rulekey": "a", "title": "A", "isshow": true, "auth": [], "children": null},
           {"rulekey": "b", "title": "B", "isshow": true, "auth": null, "children": []}])",
       rowText("'a', 'A', 1, 4, NULL, '', 1, '', ''") + "\n" + rowText("'b', 'B', 1, 4, NULL, '', 2, '', ''") + "\n"},
      {"mobile walk: children null", 3, R"([{"rulekey": "a", "title": "A", "children": null}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"children of another type", 3, R"([{"rulekey": "a", "title": "A", "children": {}}])",
       "菜单结构错误：$[0].children 应为列表或null，实际为对象"},
      {"auth of another type", 5, R"([{"rulekey": "a", "title": "A", "isshow": true, "auth": "x"}])",
       "菜单结构错误：$[0].auth 应为列表或null，实际为文本"},
      {"remark of another type", 4, R"([{"rulekey": "a", "title": "A", "isshow": true, "remark": 1}])",
       "菜单结构错误：$[0].remark 应为文本或null，实际为数字"},
      {"remark bool", 3, R"([{"rulekey": "a", "title": "A", "remark": true}])",
       "菜单结构错误：$[0].remark 应为文本或null，实际为布尔值"},
  });
}

TEST(MenuWalk, RejectsListElementsThatAreNotObjects) {
  // Unlike a node without rulekey, an element that is not an object is never skipped, and null is
  // no exception. In the last case "b" has no isshow and gives no row, but it still takes index 0,
  // so the number after it is children[1].
  expectWalks({
      {"number", 3, "[1]", "菜单结构错误：$[0] 应为对象，实际为数字"},
      {"text", 4, R"(["x"])", "菜单结构错误：$[0] 应为对象，实际为文本"},
      {"bool", 5, "[true]", "菜单结构错误：$[0] 应为对象，实际为布尔值"},
      {"list", 3, "[[]]", "菜单结构错误：$[0] 应为对象，实际为列表"},
      {"null after an emitted node", 3, R"([{"rulekey": "a", "title": "A"}, null])",
       "菜单结构错误：$[1] 应为对象，实际为null"},
      {"beneath a node", 4,
       R"([{"rulekey": "a", "title": "A", "isshow": true, "children": [{"rulekey": "b", "label": "B"}, 0]}])",
       "菜单结构错误：$[0].children[1] 应为对象，实际为数字"},
  });
}

// A NUL byte in the script would let SQL clients cut a line short and read later texts as SQL.
TEST(MenuWalk, RefusesWrittenTextsThatHoldUPlus0000) {
  expectWalks({
      {"rulekey", 3, R"([{"rulekey": "a\u0000", "title": "A"}])", "菜单结构错误：$[0].rulekey 不能含有U+0000"},
      {"title", 4, R"([{"rulekey": "a", "title": "x\u0000y", "isshow": true}])",
       "菜单结构错误：$[0].title 不能含有U+0000"},
      {"label", 5, R"([{"rulekey": "a", "label": "\u0000", "isshow": true}])",
       "菜单结构错误：$[0].label 不能含有U+0000"},
      {"remark, before the name", 3, R"([{"rulekey": "a", "remark": "\u0000", "title": 5}])",
       "菜单结构错误：$[0].remark 不能含有U+0000"},
      {"beneath a node", 3, R"([{"rulekey": "a", "title": "A", "children": [{"rulekey": "b", "title": "\u0000"}]}])",
       "菜单结构错误：$[0].children[0].title 不能含有U+0000"},
      // Texts that are not written may hold it.
      {"hidden node", 4, R"([{"rulekey": "\u0000", "title": "\u0000", "isshow": false}])", ""},
      {"unread key and unused label", 3, R"([{"rulekey": "a", "title": "A", "label": "\u0000", "path": "\u0000"}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
  });
}

TEST(MenuWalk, KeepsTheLastValueOfARepeatedKey) {
  // The last value replaces the earlier ones even when it is null: a final null title sends the PC
  // walk to label, and a final null children drops the list given before. Keys are compared with
  // their case, so "RULEKEY" and "Title" are unknown members and the number under "Title" does no
  // harm.
  expectWalks({
      {"rulekey", 3, R"([{"rulekey": "a", "rulekey": "b", "title": "T", "title": "U"}])",
       rowText("'b', 'U', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"rulekey null last", 3, R"([{"rulekey": "a", "rulekey": null, "title": "T"}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为null"},
      {"rulekey null last, hidden", 4, R"([{"rulekey": "a", "rulekey": null, "title": "T", "isshow": false}])", ""},
      {"rulekey null first", 3, R"([{"rulekey": null, "rulekey": "a", "title": "T"}])",
       rowText("'a', 'T', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"isshow", 4, R"([{"rulekey": "a", "title": "T", "isshow": true, "isshow": false}])", ""},
      {"title null last takes label", 5,
       R"([{"rulekey": "a", "title": "T", "isshow": true, "label": "x", "label": "L", "title": null}])",
       rowText("'a', 'L', 1, 5, NULL, '', 1, '', ''") + "\n"},
      {"children", 3,
       R"([{"rulekey": "a", "title": "A", "children": [{"rulekey": "x", "title": "X"}], "children": null}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"keys differ in case", 3, R"([{"RULEKEY": "a", "rulekey": "b", "Title": 5, "title": "T"}])",
       rowText("'b', 'T', 1, 3, NULL, '', 1, '', ''") + "\n"},
  });
}

// Within a node: object, isshow, emission test, rulekey, remark, name, then the sub-lists in walk
// order; across nodes the first error met in walk order.
TEST(MenuWalk, ReportsTheFirstShapeErrorInWalkOrder) {
  // The first seven cases hold at least two faults each, and the expected message shows which one
  // is met first. A sub-list is walked to its end before the next member is looked at, so a fault
  // inside auth comes before a wrong type of children, and a fault deep in the first node comes
  // before a bad second element. The remaining cases check how the path is spelled, including an
  // index of two digits.
  expectWalks({
      {"isshow before rulekey", 4, R"([{"rulekey": 5, "isshow": 1}])",
       "菜单结构错误：$[0].isshow 应为布尔值，实际为数字"},
      {"rulekey before remark and name", 3, R"([{"rulekey": 5, "remark": 5, "title": 5}])",
       "菜单结构错误：$[0].rulekey 应为文本，实际为数字"},
      {"remark before name", 3, R"([{"rulekey": "a", "remark": 5}])",
       "菜单结构错误：$[0].remark 应为文本或null，实际为数字"},
      {"name before sub-lists", 5, R"([{"rulekey": "a", "isshow": true, "auth": 1, "children": 1}])",
       "菜单结构错误：$[0].label 缺失"},
      {"auth before children", 5, R"([{"rulekey": "a", "title": "A", "isshow": true, "children": 1, "auth": 1}])",
       "菜单结构错误：$[0].auth 应为列表或null，实际为数字"},
      {"inside auth before the type of children", 4,
       R"([{"rulekey": "a", "title": "A", "isshow": true, "auth": [{"isshow": "x"}], "children": 1}])",
       "菜单结构错误：$[0].auth[0].isshow 应为布尔值，实际为文本"},
      {"an earlier subtree before a later sibling", 3,
       R"([{"rulekey": "a", "title": "A", "children": [{}, {"rulekey": "b"}]}, 5])",
       "菜单结构错误：$[0].children[1].title 缺失"},
      {"the example path", 3, R"([{}, {"rulekey": "s", "title": "S", "children": [{"rulekey": "c", "title": null}]}])",
       "菜单结构错误：$[1].children[0].title 应为文本，实际为null"},
      {"auth and children on one path", 5,
       R"([{"rulekey": "a", "title": "A", "isshow": true, "children": [
             {"isshow": false},
             {"rulekey": "b", "title": "B", "isshow": true, "auth": [
               {"rulekey": "c", "isshow": true, "label": "C", "children": [
                 {"rulekey": "d", "isshow": true, "title": []}]}]}]}])",
       "菜单结构错误：$[0].children[1].auth[0].children[0].title 应为文本，实际为列表"},
      {"index above ten", 3, "[{},{},{},{},{},{},{},{},{},{},{},{},1]", "菜单结构错误：$[12] 应为对象，实际为数字"},
  });
}

TEST(MenuWalk, LeavesUnvisitedPartsUnexamined) {
  // These trees are full of wrong types that would be errors if they were looked at. They pass
  // because a node that gives no row ends the walk of its branch, and because a walk reads only
  // its own members.
  expectWalks({
      {"beneath a hidden node", 4,
       R"([{"rulekey": "a", "title": 1, "remark": 2, "isshow": false, "auth": 3, "children": [4, null]}])", ""},
      {"beneath a node without rulekey", 3, R"([{"title": 1, "remark": 2, "children": [4, {"rulekey": 5}]}])", ""},
      {"keys that no walk reads", 3, R"([{"rulekey": "a", "title": "A", "url": 5, "sort": [1, {}], "x": null}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
      {"auth in the mobile walk", 3, R"([{"rulekey": "a", "title": "A", "auth": [1, 2, {"rulekey": null}]}])",
       rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + "\n"},
  });
}

TEST(MenuWalk, StartsBeneathAGivenParent) {
  const JsonDocument datas = treeOf(R"([{"rulekey": "a", "title": "A", "isshow": true},
                                       {"rulekey": "b", "title": "B", "isshow": true}])");
  // The walk starts at level 3 beneath the parent "p'q". The parent's quote is doubled in both
  // rows, and no empty line follows them, since that belongs to top-level entries only.
  EXPECT_EQ(buildPCWEBSQLText(datas, 0, "p'q", 3, TerminalType::PCDuct).value(),
            rowText("'a', 'A', 3, 5, 'p''q', '', 1, '', ''") + rowText("'b', 'B', 3, 5, 'p''q', '', 2, '', ''"));
}

TEST(MenuWalk, CountsWithoutTextAndWritesIntoTheSinkBehindWhatItHolds) {
  const JsonDocument datas = treeOf(R"([{"rulekey": "a", "title": "A", "isshow": true}])");
  const std::string row = rowText("'a', 'A', 1, 4, NULL, '', 1, '', ''") + "\n";
  // This sink has no buffer and no delivery, so it only counts. It starts at 5, the length of
  // "head\n", to show that the walk adds to the total and does not reset it.
  TextSink counter{.total = 5};
  EXPECT_EQ(failureOf(buildPCWEBSQL(datas, 0, "", 1, TerminalType::PCBulk, counter)), std::nullopt);
  EXPECT_EQ(counter.total, 5 + row.size());
  const std::string text = testing::sinkText([&](TextSink& sink) {
    // The text put in first must stay in front of the rows: a walk appends to its sink and does
    // not start it afresh.
    put(sink, "head\n");
    EXPECT_EQ(failureOf(buildPCWEBSQL(datas, 0, "", 1, TerminalType::PCBulk, sink)), std::nullopt);
  });
  EXPECT_EQ(text, "head\n" + row);
}

TEST(MenuWalk, CountingFindsAShapeErrorBeforeAnyText) {
  // The first node is valid and is counted before the second one fails, so this checks that a
  // counting walk examines each node as a writing one does.
  const JsonDocument datas = treeOf(R"([{"rulekey": "a", "title": "A", "isshow": true},
                                       {"rulekey": "b", "title": "B", "isshow": true, "remark": 1}])");
  for (const TerminalType type : {TerminalType::Mobile, TerminalType::PCBulk}) {
    // The second node's remark is a number: a shape error after the first row.
    TextSink counter;
    // The failure comes straight from the walk, so it begins with the path and has no prefix.
    EXPECT_EQ(failureOf(walkMenu(datas, type, counter)), "$[1].remark 应为文本或null，实际为数字") << menuTypeOf(type);
  }
}

TEST(MenuWalk, StopsAtTheFirstFailedDeliveryAndReportsIt) {
  std::string json = "[";
  for (int i = 0; i < 1000; ++i) json += R"({"rulekey": "a", "title": "A", "isshow": true},)";
  json += R"({"rulekey": "b", "title": null, "isshow": true}])";  // a shape error that is never reached
  // Read for Mobile because buildSQL is the mobile walk. That walk would report the null title at
  // the end if it went on after the failed delivery.
  const JsonDocument datas = treeOf(json, TerminalType::Mobile);
  // The column list of a single INSERT is already longer than 100 bytes, so the buffer overflows,
  // and the failing delivery is called, within the first row.
  char buffer[100];
  int deliveries = 0;
  TextSink sink{.buffer = buffer, .deliver = [&deliveries](std::string_view) -> Result<> {
                  ++deliveries;
                  return Failure{"write out/x.sql: No space left on device"};
                }};
  EXPECT_EQ(failureOf(buildSQL(datas, 0, "", 1, sink)), "write out/x.sql: No space left on device");
  // One call in all means that the sink remembers its failure and that the remaining nodes do not
  // try to write again.
  EXPECT_EQ(deliveries, 1);
  // finish gives the remembered failure back. It must not deliver what is left in the buffer, so
  // the count stays at 1.
  EXPECT_EQ(failureOf(finish(sink)), "write out/x.sql: No space left on device");
  EXPECT_EQ(deliveries, 1);
}

// The tool's own reading refuses such a tree (ReadMenuTree); the walk tells it too, in its words.
TEST(MenuWalk, ReportsAValueThatIsNotAListAsTheTree) {
  // readJSON accepts any kind of value at the top, whereas readMenuTree would turn this object
  // away. That is how it can reach the walk at all.
  const Result<JsonRead> read = readJSON(R"({"rulekey": "a", "title": "A"})");
  const Result<std::string> walk = buildSQLText(read.value().document, 0, "", 1);
  ASSERT_FALSE(walk);
  // The path is a bare "$", since the fault is the root itself and not an element of a list.
  EXPECT_EQ(walk.failure(), "$ 应为列表或null，实际为对象");
}

// A chain of nodes, each the only child of the one above, down to the deepest level a menu file
// can hold. `leaf` holds the remaining members of the deepest node.
std::string chainOf(int levels, std::string_view leaf) {
  // Each upper level opens a list and a node and leaves them open at "children", the deepest node
  // is closed at once, and the second loop closes the levels - 1 others. With 2 levels and a leaf
  // of "title": null the text is [{"rulekey": "k1", "title": "t", "isshow": true, "children":
  // [{"rulekey": "k2", "title": null}]}].
  std::string json;
  for (int level = 1; level < levels; ++level) {
    json += R"([{"rulekey": "k)" + std::to_string(level) + R"(", "title": "t", "isshow": true, "children": )";
  }
  json += R"([{"rulekey": "k)" + std::to_string(levels) + "\", " + std::string(leaf) + "}]";
  for (int level = 1; level < levels; ++level) json += "}]";
  return json;
}

// Runs f on a thread with a stack of the given size, where the platform lets one choose it.
template <class F>
void runWithStack(std::size_t bytes, F f) {
#ifdef MENUSQL_HAVE_PTHREAD
  // A failed ASSERT in here returns from this function only, not from the test. f is then not run,
  // which the callers notice because their results start out as failures.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  // pthread_create takes a plain function and one void pointer. The lambda captures nothing, so it
  // converts to such a function, and f travels through the pointer.
  auto body = [](void* function) -> void* {
    (*static_cast<F*>(function))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &f), 0);
  // The thread uses f, which lives in this frame, and through it the caller's variables, so it
  // must have ended before this function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
#else
  // The size cannot be applied here. The cast only marks the parameter as used.
  static_cast<void>(bytes);
  f();
#endif
}

// Sanitizers enlarge every frame several times over: there the walk only has to finish, and the
// 1 MiB bound holds for the tool as built without them.
#ifdef MENUSQL_SANITIZED
constexpr std::size_t kSmallStack = std::size_t{4} << 20;
#else
// 1 << 20 is 1048576 bytes. Shared among 5000 levels that leaves about 209 bytes for each, so a
// walk that spent an ordinary call frame or more on every level could run out.
constexpr std::size_t kSmallStack = std::size_t{1} << 20;
#endif
// Each menu level nests a list and an object, so 5000 levels make JSON that is 10000 deep.
constexpr int kDeepestLevel = 5000;

TEST(MenuWalk, WalksTheDeepestLegalChainOnASmallStack) {
  // The tree is read here, on the test's own stack. Only the walks run on the small one.
  const JsonDocument datas = treeOf(chainOf(kDeepestLevel, R"("title": "leaf", "isshow": true)"));
  // Both results start as failures, so a thread that never ran shows as "not run" in the checks
  // below and cannot pass for an empty script.
  Result<std::string> mobile = Failure{"not run"};
  Result<std::string> pc = Failure{"not run"};
  runWithStack(kSmallStack, [&] {
    mobile = bodyOf(datas, TerminalType::Mobile);
    pc = bodyOf(datas, TerminalType::PCBulk);
  });
  ASSERT_TRUE(mobile) << mobile.failure();
  ASSERT_TRUE(pc) << pc.failure();
  // The two bodies may differ only in the menu type, 3 against 4, which is one digit in every row,
  // so their lengths must be equal.
  EXPECT_EQ(mobile.value().size(), pc.value().size());
  const std::string& sql = pc.value();
  std::size_t rows = 0;
  // Searching on from at + 1 steps past the match just counted. Without it the loop would find the
  // same one for ever.
  for (std::size_t at = sql.find("INSERT"); at != std::string::npos; at = sql.find("INSERT", at + 1)) ++rows;
  EXPECT_EQ(rows, std::size_t{kDeepestLevel});
  // The rows are checked at the start, in the middle and at the end, which shows that level and
  // parent code stay in step all the way down.
  EXPECT_TRUE(sql.starts_with(rowText("'k1', 't', 1, 4, NULL, '', 1, '', ''") +
                              rowText("'k2', 't', 2, 4, 'k1', '', 1, '', ''")));
  EXPECT_NE(sql.find(rowText("'k2500', 't', 2500, 4, 'k2499', '', 1, '', ''")), std::string::npos);
  // There is one top-level entry, so a single empty line ends the body, after the deepest row.
  EXPECT_TRUE(sql.ends_with(rowText("'k5000', 'leaf', 5000, 4, 'k4999', '', 1, '', ''") + "\n"));
  EXPECT_TRUE(mobile.value().ends_with(rowText("'k5000', 'leaf', 5000, 3, 'k4999', '', 1, '', ''") + "\n"));
}

TEST(MenuWalk, ReportsTheFullPathOfAShapeErrorAtTheDeepestLevel) {
  // In the PC walk a null title falls back to label, which the leaf does not have, so the error
  // names label.
  const JsonDocument datas = treeOf(chainOf(kDeepestLevel, R"("title": null, "isshow": true)"));
  Result<std::string> walk = Failure{"not run"};
  runWithStack(kSmallStack, [&] { walk = bodyOf(datas, TerminalType::PCDuct); });
  std::string path = "$";
  // The 4999 upper levels each add "[0].children", and the failing node adds "[0].label". The
  // whole path has to appear in the message, however long it gets.
  for (int level = 1; level < kDeepestLevel; ++level) path += "[0].children";
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.failure(), "菜单结构错误：" + path + "[0].label 缺失");
}

}  // namespace
}  // namespace menusql
