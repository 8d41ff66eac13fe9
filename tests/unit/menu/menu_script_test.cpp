#include "menu/menu_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "row_text.hpp"
#include "walk_text.hpp"

namespace menusql {
namespace {

using testing::rowText;

std::string literalOf(std::string_view text) {
  return testing::sinkText([text](TextSink& sql) { appendStringLiteral(sql, text); });
}

// Also checks that the row's size is told exactly, since the walks size the script by it, and that
// a row written from its list's part is the same text, split across deliveries or written whole.
std::string rowOf(const MenuRow& row) {
  const std::string sql = testing::sinkText([&row](TextSink& sink) { appendRowStatement(sink, row); });
  EXPECT_EQ(rowStatementSize(row), sql.size()) << sql;
  std::string part = "x";  // parts of outer lists stand before it
  appendListPart(part, row.level, row.menuType, row.parentCode);
  const std::string_view listPart = std::string_view(part).substr(1);
  EXPECT_EQ(listPartSize(row.level, row.menuType, row.parentCode), listPart.size());
  const ListRow listRow{.code = row.code, .name = row.name, .position = row.position, .remark = row.remark};
  EXPECT_EQ(rowStatementSize(listPart.size(), listRow), sql.size());
  for (const std::size_t bufferBytes : {testing::kSmallBuffer, testing::kLargeBuffer}) {
    EXPECT_EQ(testing::sinkText([&](TextSink& sink) { appendRowStatement(sink, listPart, listRow); }, bufferBytes),
              sql);
  }
  return sql;
}

TEST(HeaderBlock, HoldsTheFourLinesOfEachTerminalType) {
  EXPECT_EQ(headerBlock(TerminalType::Mobile),
            "-- 权限控制\n"
            "-- 说明：MENUTYPE = 3 为手机专用的终端权限\n"
            "DELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n"
            "\n");
  EXPECT_EQ(headerBlock(TerminalType::PCBulk),
            "-- 权限控制\n"
            "-- 说明：MENUTYPE = 4 为PC大宗专用的终端权限\n"
            "DELETE FROM FUNCMENULIST WHERE MENUTYPE=4;\n"
            "\n");
  EXPECT_EQ(headerBlock(TerminalType::PCDuct),
            "-- 权限控制\n"
            "-- 说明：MENUTYPE = 5 为PC风管专用的终端权限\n"
            "DELETE FROM FUNCMENULIST WHERE MENUTYPE=5;\n"
            "\n");
}

TEST(HeaderBlock, UsesTheFullWidthColonAndNoCarriageReturn) {
  const std::string header = headerBlock(TerminalType::PCBulk);
  EXPECT_NE(header.find("说明\xEF\xBC\x9A"), std::string::npos);  // U+FF1A
  EXPECT_EQ(header.find('\r'), std::string::npos);
}

TEST(StringLiteral, DoublesSingleQuotesAndPassesEverythingElse) {
  const struct {
    std::string_view text;
    std::string_view literal;
  } cases[] = {
      {"", "''"},
      {"home", "'home'"},
      {"O'Neil", "'O''Neil'"},
      {"'", "''''"},
      {"''", "''''''"},
      {"'a'", "'''a'''"},
      {"it's o'clock", "'it''s o''clock'"},
      {"100% %s %d", "'100% %s %d'"},
      {"a\\b\\", "'a\\b\\'"},
      {"line\nbreak\r\ttab", "'line\nbreak\r\ttab'"},
      {"\"双引号\" 菜单", "'\"双引号\" 菜单'"},
      {"é\xEF\xBF\xBD", "'é\xEF\xBF\xBD'"},
      {std::string_view("a\0'b", 4), std::string_view("'a\0''b'", 7)},
  };
  for (const auto& c : cases) EXPECT_EQ(literalOf(c.text), c.literal) << c.text;
}

// Texts are looked at eight bytes at a time, the last word overlapping the one before it: each
// length around a word, with the byte sought at every place.
TEST(TextScan, FindsEveryQuoteAndNulAtEveryPlace) {
  for (std::size_t size = 0; size <= 25; ++size) {
    EXPECT_EQ(quoteCount(std::string(size, 'a')), 0u) << size;
    EXPECT_FALSE(HoldsNUL(std::string(size, 'a'))) << size;
    EXPECT_EQ(quoteCount(std::string(size, '\'')), size) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string text(size, '\xA7');  // 0x27 with the high bit set, and a byte past it: neither may count
      text[at] = '\'';
      EXPECT_EQ(quoteCount(text), 1u) << size << " " << at;
      EXPECT_FALSE(HoldsNUL(text)) << size << " " << at;
      text[at] = '\0';
      EXPECT_EQ(quoteCount(text), 0u) << size << " " << at;
      EXPECT_TRUE(HoldsNUL(text)) << size << " " << at;
      text[at] = '(';
      EXPECT_EQ(quoteCount(text), 0u) << size << " " << at;
      EXPECT_FALSE(HoldsNUL(text)) << size << " " << at;
    }
  }
  EXPECT_EQ(quoteCount("it's O'Neil's '报表' %s"), 5u);
  EXPECT_TRUE(HoldsNUL(std::string_view("menu\0", 5)));
}

TEST(StringLiteral, AppendsToWhatIsThere) {
  EXPECT_EQ(testing::sinkText([](TextSink& sql) {
              put(sql, "x=");
              appendStringLiteral(sql, "a'b");
            }),
            "x='a''b'");
}

TEST(StringLiteral, CopiesLongTextsWithManyQuotes) {
  std::string text;
  std::string expected = "'";
  for (int i = 0; i < 1000; ++i) {
    text += "ab'";
    expected += "ab''";
  }
  expected += "'";
  EXPECT_EQ(literalOf(text), expected);
}

TEST(RowStatement, QuotesTextValuesWritesIntegersPlainAndNullForNoParent) {
  const struct {
    std::string_view what;
    MenuRow row;
    std::string values;
  } cases[] = {
      {"a top-level row",
       {.code = "home", .name = "Home", .level = 1, .menuType = 4, .parentCode = "", .position = 1, .remark = ""},
       "'home', 'Home', 1, 4, NULL, '', 1, '', ''"},
      {"a row below the top level",
       {.code = "home_view",
        .name = "View",
        .level = 2,
        .menuType = 4,
        .parentCode = "home",
        .position = 1,
        .remark = ""},
       "'home_view', 'View', 2, 4, 'home', '', 1, '', ''"},
      {"quotes in every text",
       {.code = "o'k",
        .name = "O'Neil %s",
        .level = 12,
        .menuType = 3,
        .parentCode = "p'q",
        .position = 10,
        .remark = "it's"},
       "'o''k', 'O''Neil %s', 12, 3, 'p''q', '', 10, '', 'it''s'"},
      {"large numbers",
       {.code = "c", .name = "n", .level = 5000, .menuType = 5, .parentCode = "p", .position = 1234567, .remark = "r"},
       "'c', 'n', 5000, 5, 'p', '', 1234567, '', 'r'"},
      {"a line break inside a name",
       {.code = "c", .name = "two\nlines", .level = 1, .menuType = 3, .parentCode = "", .position = 2, .remark = ""},
       "'c', 'two\nlines', 1, 3, NULL, '', 2, '', ''"},
  };
  for (const auto& c : cases) EXPECT_EQ(rowOf(c.row), rowText(c.values)) << c.what;
}

TEST(RowStatement, AppendsAfterEarlierRows) {
  const std::string sql = testing::sinkText([](TextSink& sink) {
    appendRowStatement(
        sink, {.code = "a", .name = "A", .level = 1, .menuType = 3, .parentCode = "", .position = 1, .remark = ""});
    appendRowStatement(
        sink, {.code = "b", .name = "B", .level = 2, .menuType = 3, .parentCode = "a", .position = 1, .remark = ""});
  });
  EXPECT_EQ(sql, rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + rowText("'b', 'B', 2, 3, 'a', '', 1, '', ''"));
}

}  // namespace
}  // namespace menusql
