#include "base/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace menusql {
namespace {

TEST(Utf16, WellFormedTextRoundTrips) {
  const std::string texts[] = {
      "",
      "out/20240303090507.sql",
      "请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n",
      "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",  // the edges of each length
      "\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",                    // outside the BMP
      std::string("a\0b", 3),
  };
  for (const std::string& text : texts) EXPECT_EQ(narrow(widen(text)), text) << text;
}

TEST(Utf16, CharactersOutsideTheBasicPlaneBecomeSurrogatePairs) {
  EXPECT_EQ(widen("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
  EXPECT_EQ(narrow(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(widen("中"), std::wstring(L"\x4E2D"));
}

// Each byte that no well-formed sequence accounts for becomes one U+FFFD, and the next byte is
// looked at afresh.
TEST(Utf16, IllFormedBytesBecomeOneReplacementEach) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  };
  // Adjacent literals end a \x escape before a character that would extend it; the formatter
  // would put each on a line of its own.
  // clang-format off
  const Case cases[] = {
      {"\x80", L"\xFFFD"},                           // a continuation byte alone
      {"a\xFF" "b", L"a\xFFFD" L"b"},                // never a UTF-8 byte
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                 // overlong '/'
      {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},       // overlong, three bytes
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},       // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
      {"\xE4\xB8", L"\xFFFD\xFFFD"},                 // cut short at the end
      {"\xE4\xB8" "a", L"\xFFFD\xFFFD" L"a"},        // cut short by an ASCII byte
      {"\xE4\xE4\xB8\xAD", L"\xFFFD\x4E2D"},         // a lead byte, then a whole character
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(widen(c.bytes), c.wide) << testing::PrintToString(c.bytes);
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacements) {
  EXPECT_EQ(narrow(L"\xD800"), "\xEF\xBF\xBD");
  // clang-format off
  EXPECT_EQ(narrow(L"\xDC00" L"a"), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(narrow(L"\xD83D" L"a"), "\xEF\xBF\xBD" "a");
  // clang-format on
  EXPECT_EQ(narrow(L"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // the wrong order is no pair
  EXPECT_EQ(narrow(L"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace menusql
