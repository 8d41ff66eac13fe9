#include "menu/menu_script.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "row_text.hpp"
#include "walk_text.hpp"

namespace menusql {
namespace {

using testing::rowText;

// The values of one row, as a walk has them.
struct Row {
  std::string_view code;
  std::string_view name;
  int level = 1;
  int menuType = 3;
  std::string_view parentCode;
  std::size_t position = 1;
  std::string_view remark;
};

// The row's statement as a walk writes it: the list's part made first, behind the parts of outer
// lists, then the row, split across deliveries and written whole. Also checks that a sink that
// only counts, as in the walks' first pass, counts exactly the bytes written, since the script is
// sized by it.
std::string rowOf(const Row& row) {
  std::string parts = "x";
  appendListPart(parts, row.level, row.menuType, row.parentCode);
  const std::string_view listPart = std::string_view(parts).substr(1);
  const ListRow listRow{.code = row.code, .name = row.name, .position = row.position, .remark = row.remark};
  const auto write = [&](TextSink& sink) { appendRowStatement(sink, listPart, listRow); };
  const std::string sql = testing::sinkText(write, testing::kSmallBuffer);
  EXPECT_EQ(testing::sinkText(write, testing::kLargeBuffer), sql);
  TextSink counter;
  write(counter);
  EXPECT_EQ(counter.total, sql.size()) << sql;
  return sql;
}

// The row whose code, name, parent code and remark are all `text`; and the row that must give when
// `literal` is the text's string literal (an empty parent code gives NULL).
std::string rowOfText(std::string_view text) {
  return rowOf({.code = text, .name = text, .level = 2, .menuType = 3, .parentCode = text, .remark = text});
}
std::string rowWithLiteral(std::string_view literal) {
  const std::string l(literal);
  return rowText(l + ", " + l + ", 2, 3, " + (literal == "''" ? std::string("NULL") : l) + ", '', 1, '', " + l);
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
  for (const auto& c : cases) EXPECT_EQ(rowOfText(c.text), rowWithLiteral(c.literal)) << c.text;
}

// Texts are looked at eight bytes at a time, the last word overlapping the one before it: each
// length around a word, with the byte sought at every place.
// Texts are looked at eight bytes at a time, the last word overlapping the one before it: each
// length around a word, with the byte sought at every place. Quotes are found where the row is
// counted and where it is written alike (rowOf holds the two to the same length).
TEST(TextScan, FindsEveryQuoteAndNulAtEveryPlace) {
  const auto literalOf = [](const std::string& text) {
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? "''" : std::string(1, c);
    return literal + "'";
  };
  for (std::size_t size = 0; size <= 25; ++size) {
    const std::string plain(size, 'a');
    const std::string quotes(size, '\'');
    EXPECT_EQ(rowOfText(plain), rowWithLiteral(literalOf(plain))) << size;
    EXPECT_FALSE(HoldsNUL(plain)) << size;
    EXPECT_EQ(rowOfText(quotes), rowWithLiteral(std::string(2 * size + 2, '\''))) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string text(size, '\xA7');  // 0x27 with the high bit set, and a byte past it: neither may count
      text[at] = '\'';
      EXPECT_EQ(rowOfText(text), rowWithLiteral(literalOf(text))) << size << " " << at;
      EXPECT_FALSE(HoldsNUL(text)) << size << " " << at;
      text[at] = '\0';
      EXPECT_EQ(rowOfText(text), rowWithLiteral(literalOf(text))) << size << " " << at;
      EXPECT_TRUE(HoldsNUL(text)) << size << " " << at;
      text[at] = '(';
      EXPECT_EQ(rowOfText(text), rowWithLiteral(literalOf(text))) << size << " " << at;
      EXPECT_FALSE(HoldsNUL(text)) << size << " " << at;
    }
  }
  EXPECT_EQ(rowOfText("it's O'Neil's '报表' %s"), rowWithLiteral("'it''s O''Neil''s ''报表'' %s'"));
  EXPECT_TRUE(HoldsNUL(std::string_view("menu\0", 5)));
}

TEST(StringLiteral, CopiesLongTextsWithManyQuotes) {
  std::string text;
  std::string expected = "'";
  for (int i = 0; i < 1000; ++i) {
    text += "ab'";
    expected += "ab''";
  }
  expected += "'";
  EXPECT_EQ(rowOfText(text), rowWithLiteral(expected));
}

TEST(RowStatement, QuotesTextValuesWritesIntegersPlainAndNullForNoParent) {
  const struct {
    std::string_view what;
    Row row;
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

// Rows go after what the sink holds, each with the part of its own list.
TEST(RowStatement, AppendsAfterWhatIsThere) {
  std::string parts;
  appendListPart(parts, 1, 3, "");
  const std::size_t top = parts.size();
  appendListPart(parts, 2, 3, "a");
  const std::string_view topPart = std::string_view(parts).substr(0, top);
  const std::string_view childPart = std::string_view(parts).substr(top);
  const std::string sql = testing::sinkText([&](TextSink& sink) {
    put(sink, "x=");
    appendRowStatement(sink, topPart, {.code = "a", .name = "A", .position = 1, .remark = ""});
    appendRowStatement(sink, childPart, {.code = "b", .name = "B", .position = 1, .remark = ""});
  });
  EXPECT_EQ(sql, "x=" + rowText("'a', 'A', 1, 3, NULL, '', 1, '', ''") + rowText("'b', 'B', 2, 3, 'a', '', 1, '', ''"));
}

// A sink that has failed takes no more rows, and counts none.
TEST(RowStatement, AddsNothingToAFailedSink) {
  std::string parts;
  appendListPart(parts, 1, 3, "");
  TextSink failed{.delivered = Failure{"write out/x.sql: No space left on device"}};
  appendRowStatement(failed, parts, {.code = "a", .name = "A", .position = 1, .remark = ""});
  EXPECT_EQ(failed.total, 0u);
}

}  // namespace
}  // namespace menusql
