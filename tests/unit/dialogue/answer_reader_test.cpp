/*
 * Feeds scripted bytes to readAnswer and checks three things: the text it returns, the bytes it
 * leaves in the source, and that a source which has reported its end or a failure is not asked
 * again. Tables of cases go through expectCases, which builds a fresh input for each row. Tests in
 * which one line affects the next keep a single ScriptedInput and a single AnswerProgress over
 * several calls, because the chosen encoding and the end of input have to survive from one answer
 * to the next. The unread bytes matter as much as the word, since the next answer starts there.
 */
#include "dialogue/answer_reader.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "other_encoding.hpp"

namespace menusql {
namespace {

// A byte source over a fixed text that can fail at a given offset and records how far it was read.
struct ScriptedInput {
  std::string bytes;
  // With npos no failure occurs, because taken stops at bytes.size() and so cannot reach it.
  std::size_t failAt = std::string::npos;
  // Counts the bytes handed out, so it is also the offset of the next one. It lives here and not
  // in the closure, so that a second source() goes on where the first stopped.
  std::size_t taken = 0;
  bool stopped = false;
  int callsAfterStop = 0;  // asked again after it reported its end or failure

  // The closure keeps a pointer to this object, which must therefore stay in place for as long as
  // the source is used.
  AnswerByteSource source() {
    return [this]() -> InputByte {
      // The test comes before the byte is handed out: failAt = 2 delivers the bytes at 0 and 1 and
      // fails on the third request. Where failAt equals the length of the text, the failure wins
      // over the end.
      if (taken == failAt || taken == bytes.size()) {
        // The first stop only sets the flag, and counting begins with the second. A reader that
        // heeds the first report leaves the counter at 0.
        if (stopped) ++callsAfterStop;
        stopped = true;
        return {taken == failAt ? InputState::Failed : InputState::Ended};
      }
      // The cast keeps a byte such as 0xE2 at 226 where plain char is signed and would make it
      // negative.
      return {InputState::Ready, static_cast<unsigned char>(bytes[taken++])};
    };
  }
  // When everything has been taken, substr at the full length gives an empty string and does not
  // throw.
  std::string unread() const { return bytes.substr(taken); }
};

// One readAnswer call: the input, the word it must return and what must remain in the source.
// failAt stands last so that a row without a failure can leave it out.
struct Case {
  std::string_view what;
  std::string input;
  std::string word;
  std::string unread;
  std::size_t failAt = std::string::npos;
};

// U+FEFF in UTF-8. The tests use it both as a mark to be skipped and as an ordinary character
// inside a word.
const std::string kBOM = "\xEF\xBB\xBF";
// U+FFFD in UTF-8, the character that stands in the answer for an ill-formed byte.
const std::string kFFFD = "\xEF\xBF\xBD";

// Runs every row under the same rules. The checks are EXPECT, so a failing row is reported by its
// label and the rows after it still run.
void expectCases(const std::vector<Case>& cases, AnswerRules rules = {}) {
  for (const Case& c : cases) {
    // Only the first two members are given, so the counters start at zero for each row. This
    // relies on bytes and failAt being declared first, in that order.
    ScriptedInput in{c.input, c.failAt};
    EXPECT_EQ(readAnswer(in.source(), rules), c.word) << c.what;
    EXPECT_EQ(in.unread(), c.unread) << c.what;
    EXPECT_EQ(in.callsAfterStop, 0) << c.what;
  }
}

// The line feed belongs to the answer it ends: "3 abc\nmenu.json\n" gives "3" and leaves
// "menu.json\n". A line feed is not skipped as a leading blank, so an empty line is an empty
// answer. CR LF needs no rule of its own, because the carriage return is a blank that ends the
// word and the line feed then ends the line. The row with a NUL gives its lengths, 6 and 4,
// because a string made from the bare literal would stop at the NUL.
TEST(ReadAnswer, TakesTheFirstWordAndDropsTheRestOfItsLine) {
  expectCases({
      {"word and line feed", "3\nmenu.json\n", "3", "menu.json\n"},
      {"further words on the line are dropped", "3 abc\nmenu.json\n", "3", "menu.json\n"},
      {"a single further byte too", "3 x\nmenu.json\n", "3", "menu.json\n"},
      {"leading blanks", " \t\v\f\r3\nnext", "3", "next"},
      {"carriage return and line feed", "3\r\nnext", "3", "next"},
      {"blank line ends an empty answer", "\nnext\n", "", "next\n"},
      {"blanks then line end", " \r\nnext", "", "next"},
      {"empty input", "", "", ""},
      {"blanks then end", "  \t", "", ""},
      {"end ends the word", "menu.json", "menu.json", ""},
      {"end after trailing blanks", "menu.json  ", "menu.json", ""},
      {"end inside the dropped rest", "3 abc", "3", ""},
      {"non-ASCII word unchanged", "菜单/€😀.json\n", "菜单/€😀.json", ""},
      {"highest code point", "\xF4\x8F\xBF\xBF\n", "\xF4\x8F\xBF\xBF", ""},
      // Adjacent literals end a \x escape before a character that would extend it; the formatter
      // would put each on a line of its own.
      // clang-format off
      {"NUL and DEL are not blanks", std::string("a\0\x7F" "b\nz", 6), std::string("a\0\x7F" "b", 4), "z"},
      // clang-format on
  });
}

// The blanks are tested by their UTF-8 bytes, so the two-byte and three-byte forms also show that
// a whole character is read before it is judged.
TEST(ReadAnswer, KnowsEveryUnicodeBlankAndNothingElse) {
  const std::vector<std::string> blanks = {
      "\x09",         "\x0B",         "\x0C",         "\x0D",         " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
  };
  // Each blank stands before the word, right after it, and at the end of the dropped rest. If one
  // were not recognised, the answer would hold more than "w". PrintToString makes the blank
  // visible in a failure message.
  for (const std::string& blank : blanks) {
    ScriptedInput in{blank + "w" + blank + "rest" + blank + "\nnext"};
    EXPECT_EQ(readAnswer(in.source()), "w") << ::testing::PrintToString(blank);
    EXPECT_EQ(in.unread(), "next") << ::testing::PrintToString(blank);
  }
  // Neighbours of the blanks, and characters that other definitions of white space include.
  const std::vector<std::string> others = {
      "\xC2\x84",
      "\xC2\xA1",
      "\xE1\x9A\x81",
      "\xE1\xA0\x8E" /* U+180E */,
      "\xE2\x80\x8B" /* U+200B */,
      "\xE2\x80\xAA",
      "\xE2\x80\xB0",
      "\xE2\x81\xA0",
      "\xE3\x80\x81",
      "\xEF\xBB\xBF" /* U+FEFF */,
      "\x1C",
  };
  // The character stands between two letters, so treating it as a blank would cut the answer down
  // to "a".
  for (const std::string& other : others) {
    ScriptedInput in{"a" + other + "b\nnext"};
    EXPECT_EQ(readAnswer(in.source()), "a" + other + "b") << ::testing::PrintToString(other);
    EXPECT_EQ(in.unread(), "next") << ::testing::PrintToString(other);
  }
}

// Replacements are counted by byte and not by broken sequence: E2 82 followed by "A" gives two of
// them and then the "A". The byte that breaks a sequence is not swallowed with it, so a blank or
// line feed in that place still ends the word or the line. Overlong forms, surrogates and values
// above U+10FFFF are ill-formed too, which is why ED A0 80 gives three replacements.
TEST(ReadAnswer, GivesOneReplacementPerIllFormedByte) {
  const std::string r = kFFFD;
  expectCases({
      {"stray continuation byte", "\x80\n", r, ""},
      {"bytes that begin nothing", "\xC0\xC1\xF5\xFF\n", r + r + r + r, ""},
      {"overlong slash", "\xC0\xAF\n", r + r, ""},
      {"overlong three-byte form", "\xE0\x80\xAF\n", r + r + r, ""},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF\n", r + r + r + r, ""},
      {"surrogate", "\xED\xA0\x80\n", r + r + r, ""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\n", r + r + r + r, ""},
      // clang-format off
      {"the byte that cuts a sequence short is read afresh", "\xE2\x82" "A\n", r + r + "A", ""},
      // clang-format on
      {"a new sequence cuts the last one short", "\xE2\xE2\x82\xAC\n", r + "\xE2\x82\xAC", ""},
      {"a blank cuts a sequence short and ends the word", "a\xF0\x9F\x98 bc\nnext", "a" + r + r + r, "next"},
      {"a line end cuts a sequence short", "a\xE2\x80\nnext", "a" + r + r, "next"},
      {"the end cuts a sequence short", "a\xF0\x9F\x98", "a" + r + r + r, ""},
      // clang-format off
      {"a lone U+0085 byte is no blank", "\x85" "a\n", r + "a", ""},
      {"half an ideographic space is no blank", "\xE3\x80" "a\n", r + r + "a", ""},
      // clang-format on
      {"an ill-formed byte starts a word", " \xFE x\n", r, ""},
      {"ill-formed bytes in the dropped rest are only skipped", "a \xFF\xE2\nnext", "a", "next"},
  });
}

// A word counts as complete once the blank or line end after it has been read. In "ab cd\n" with
// failAt 3 the blank at offset 2 was read, so "ab" stands; in "abc\n" with failAt 2 nothing had
// ended the word, so the answer is empty. The end of input differs from a failure here, because it
// does complete a word. In the last row the line feed is at offset 2, so the reader stops before
// it could meet the failure at 3.
TEST(ReadAnswer, AFailedInputGivesTheWordOnlyOnceItIsComplete) {
  expectCases({
      {"failure at once", "3\n", "", "3\n", 0},
      {"failure among leading blanks", "  3\n", "", " 3\n", 1},
      {"failure inside the word", "abc\n", "", "c\n", 2},
      {"failure inside a character of the word", "a\xE2\x82\xAC\n", "", "\x82\xAC\n", 2},
      {"failure after the blank that ends the word", "ab cd\n", "ab", "cd\n", 3},
      {"failure inside the dropped rest", "ab cd\nnext", "ab", "d\nnext", 4},
      {"failure after the line end is never reached", "ab\nnext", "ab", "next", 3},
  });
}

TEST(ReadAnswer, APathMayBeQuotedToHoldBlanks) {
  // A closing quote on the same line completes the answer, blanks included, and the rest of the
  // line is dropped. Without one the answer is the first word with its quote, and the failure rows
  // follow from that: in "\"ab c\n" a failure at offset 4 comes after the blank at offset 3, so
  // "\"ab" was already complete, while at offset 2 no blank had been read and the answer is empty.
  expectCases(
      {
          {"quoted path with blanks", "\"C:\\菜单 工具\\新建文件夹 (2)\\menu.json\"\r\nnext",
           "C:\\菜单 工具\\新建文件夹 (2)\\menu.json", "next"},
          {"leading blanks before the quote", " \t\"my menu.json\"\n", "my menu.json", ""},
          {"blanks inside the quotes are kept", "\" a\u3000b \"\n", " a\u3000b ", ""},
          {"the rest of the line is dropped", "\"a b\"c d\nnext", "a b", "next"},
          {"a second quoted part is dropped too", "\"a\" \"b\"\nnext", "a", "next"},
          {"empty quotes are the empty path", "\"\"\nnext", "", "next"},
          {"the end after the closing quote", "\"a b\"", "a b", ""},
          {"a quote inside a word opens nothing", "a\"b c\"\nnext", "a\"b", "next"},
          {"ill-formed bytes inside the quotes", "\"a\xE2\x82\" b\"\n", "a" + kFFFD + kFFFD, ""},
          {"unclosed: the first word, quote included", "\"my menu.json\nnext", "\"my", "next"},
          {"unclosed without a blank", "\"menu.json\r\nnext", "\"menu.json", "next"},
          {"unclosed at the end of input", "\"my menu.json", "\"my", ""},
          {"a lone quote", "\"\nnext", "\"", "next"},
          {"the closing quote must stand on the same line", "\"a\nb\"\n", "\"a", "b\"\n"},
          {"failure after the closing quote keeps the path", "\"a b\" x\n", "a b", "x\n", 6},
          {"failure before any blank: no word yet", "\"ab c\n", "", "b c\n", 2},
          {"failure after a blank: the word was complete", "\"ab c\n", "\"ab", "c\n", 4},
      },
      {.mayBeQuoted = true});
}

// Unclosed quotes fall back to the word so exactly that the input is taken as far as a word is.
TEST(ReadAnswer, AQuotedAnswerWithoutTheRuleIsAWord) {
  // The default rules apply here, so the quote is a character like any other and the blank after
  // "my" ends the word.
  expectCases({
      {"a quoted type stays a word", "\"3\"\nnext", "\"3\"", "next"},
      {"a quoted path with blanks is its first word", "\"my menu.json\"\nnext", "\"my", "next"},
  });
}

// The mark is dropped once, before anything else is read. A second mark, or one after a blank,
// joins the word, because U+FEFF is not a blank. An incomplete mark gets no special treatment: EF
// BB before "4" gives two replacements and the "4".
TEST(ReadAnswer, AByteOrderMarkIsPassedOverOnlyAtTheStartOfInput) {
  const std::string mark = kBOM;
  expectCases(
      {
          {"before the type", mark + "4\nnext", "4", "next"},
          {"before blanks", mark + "  4 x\nnext", "4", "next"},
          {"before an empty line", mark + "\nnext", "", "next"},
          {"alone", mark, "", ""},
          {"only the first", mark + mark + "4\n", mark + "4", ""},
          {"after a blank it is a character", " " + mark + "4\n", mark + "4", ""},
          // clang-format off
          {"half a mark is two ill-formed bytes", "\xEF\xBB" "4\n", kFFFD + kFFFD + "4", ""},
          {"failure inside the mark", mark + "4\n", "", "\xBF" "4\n", 2},
          // clang-format on
      },
      {.startsInput = true});
  // The same bytes as in the first row above, now without startsInput, so the mark stays in the
  // answer.
  expectCases({
      {"anywhere else it is a character", mark + "4\nnext", mark + "4", "next"},
  });
}

// UTF-16 units as little or big endian bytes, without a mark.
std::string utf16(std::u16string_view text, bool littleEndian) {
  std::string bytes;
  // Units are written out one by one without pairing, so a test can pass a lone surrogate through
  // unchanged.
  for (const char16_t unit : text) {
    // For U+83DC the low byte is DC and the high byte 83: DC 83 in little endian, 83 DC in big
    // endian.
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    // The braces build a string of these two characters. Parentheses would select the constructor
    // that takes a count and a character.
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// The answers are expected in UTF-8, while the unread bytes stay in UTF-16. A high surrogate needs
// the next unit to form a pair; if that unit does not fit, the surrogate becomes one replacement
// and the unit is read on its own, even when it is a line feed or starts a pair. The failure
// offsets count the two bytes of the mark: 3 falls after the first byte of "a", and 6 after the
// mark, "a" and the surrogate.
TEST(ReadAnswer, ReadsUTF16AfterItsMark) {
  const std::string r = kFFFD;
  for (const bool little : {true, false}) {
    // Encodes both the input and the expected remainder in the byte order of this pass, so that
    // one table serves both orders.
    const auto u = [little](std::u16string_view text) { return utf16(text, little); };
    const std::string mark = little ? "\xFF\xFE" : "\xFE\xFF";
    const std::string lone = little ? "j" : "\x01";  // a last byte without its partner
    // clang-format off
    expectCases(
        {
            {"word and CR LF", mark + u(u"3\r\nnext"), "3", u(u"next")},
            {"every blank, the full-width space too", mark + u(u"\x3000\t4\x3000x y\nnext"), "4", u(u"next")},
            {"non-ASCII word", mark + u(u"\x83DC\x5355.json\n"), "菜单.json", ""},
            {"a pair", mark + u(u"\xD83D\xDE00\n"), "\xF0\x9F\x98\x80", ""},
            {"a lone high surrogate, the unit after it on its own", mark + u(u"a\xD800" u"b\n"), "a" + r + "b", ""},
            {"a lone high surrogate before the line end", mark + u(u"a\xD800\nnext"), "a" + r, u(u"next")},
            {"a lone high surrogate before a pair", mark + u(u"\xD800\xD83D\xDE00\n"), r + "\xF0\x9F\x98\x80", ""},
            {"a lone low surrogate", mark + u(u"\xDC00" u"a\n"), r + "a", ""},
            {"a high surrogate at the end", mark + u(u"a\xD800"), "a" + r, ""},
            {"a lone last byte", mark + u(u"ab") + lone, "ab" + r, ""},
            {"a lone last byte after a high surrogate", mark + u(u"a\xD800") + lone, "a" + r + r, ""},
            {"a second mark is a character", mark + u(u"\xFEFF" u"3\n"), kBOM + "3", ""},
            {"the mark alone", mark, "", ""},
            {"the mark and one byte", mark + lone, r, ""},
            {"failure inside a unit", mark + u(u"ab\n"), "", u(u"ab\n").substr(1), 3},
            {"failure after a high surrogate", mark + u(u"a\xD800\n"), "", u(u"\n"), 6},
        },
        {.startsInput = true});
    // clang-format on
  }
}

// FF or FE selects UTF-16 only when its partner follows. Otherwise it becomes one replacement and
// the byte after it is read afresh; a UTF-8 mark that follows is then no longer at the start, so
// it stays in the word. In the last check startsInput is not set, so FF FE gives two replacements
// and the bytes 33 00 are the characters "3" and NUL.
TEST(ReadAnswer, AnFFOrFEWithoutItsPartnerIsOneIllFormedByte) {
  const std::string r = kFFFD;
  // clang-format off
  expectCases(
      {
          {"FF before a digit", "\xFF" "3\n", r + "3", ""},
          {"FE twice", "\xFE\xFE" "3\n", r + r + "3", ""},
          {"FF alone", "\xFF", r, ""},
          {"FF before a UTF-8 mark", "\xFF" + kBOM + "3\n", r + kBOM + "3", ""},
          {"FE before a sequence cut short", "\xFE\xE2\x82" "A\n", r + r + r + "A", ""},
          {"FF, then a failure", "\xFF" "3\n", "", "3\n", 1},
      },
      {.startsInput = true});
  // clang-format on
  expectCases({{"a mark elsewhere than at the start of input", std::string("\xFF\xFE\x33\x00\n", 5),
                r + r + std::string("3\0", 2), ""}});
}

// Another encoding, as a code page reads it (other_encoding.hpp), which records the lines it is
// asked to decode.
struct OtherEncoding {
  std::vector<std::string> linesAsked;

  // The closure points to this object, which must outlive the decoder made from it.
  LineDecoder decoder() {
    return [this](std::string_view line) -> std::optional<std::string> {
      // Recorded before decoding, so a line that the decoder turns down is listed too. The copy
      // keeps the record independent of the reader's own storage.
      linesAsked.emplace_back(line);
      return testing::decodeOtherEncoding(line);
    };
  }
};

// Two successive answers from one input. linesAsked holds the raw bytes the decoder must be given,
// in order, and is empty where it must not be called.
struct OtherCase {
  std::string_view what;
  std::string input;
  std::vector<std::string> answers;  // the type, then the path
  std::string unread;
  std::vector<std::string> linesAsked;
  std::size_t failAt = std::string::npos;
};

// The choice is made line by line: a line that is valid UTF-8 does not reach the decoder. Any
// other line is handed over as read, with its leading blanks, its dropped rest and its line feed.
// If the decoder gives nothing, the line is read as UTF-8 with replacements, as for B2 FF. After a
// failure the line consists of the bytes read so far, so "\xB2 x\n" with failAt 2 asks for "\xB2
// ". A UTF-8 mark at the start rules the other encoding out for the later lines as well.
TEST(ReadAnswer, ALineThatIsNotUTF8IsReadInTheOtherEncodingWhereItIsWellFormedThere) {
  const std::string r = kFFFD;
  // U+01B2 and U+01CB, the other encoding's characters for the bytes B2 and CB.
  const std::string b2 = "\xC6\xB2";
  const std::string cb = "\xC7\x8B";
  // clang-format off
  const std::vector<OtherCase> cases = {
      {"UTF-8 lines are UTF-8", "4\r\n菜单\\m.json\nrest", {"4", "菜单\\m.json"}, "rest", {}},
      {"a line that is not", "4\n\xB2\xCB\\m.json\nrest", {"4", b2 + cb + "\\m.json"}, "rest",
       {"\xB2\xCB\\m.json\n"}},
      {"the type's line too", "\xB2\n\xB2\nrest", {b2, b2}, "rest", {"\xB2\n", "\xB2\n"}},
      {"ill-formed in both: as UTF-8", "4\n\xB2\xFF\nrest", {"4", r + r}, "rest", {"\xB2\xFF\n"}},
      {"an FF or FE without its partner", "\xFE\xB2\n\xFF" "4\n", {"\xC7\xBE" + b2, r + "4"}, "",
       {"\xFE\xB2\n", "\xFF" "4\n"}},
      {"blanks and the rest of the line", "  \xB2 x\r\n\"\xB2 \xCB\" y\nrest", {b2, b2 + " " + cb}, "rest",
       {"  \xB2 x\r\n", "\"\xB2 \xCB\" y\n"}},
      {"the last line, without a line end", "4\n\xCB", {"4", cb}, "", {"\xCB"}},
      {"a failure after the word", "\xB2 x\n", {b2, "x"}, "", {"\xB2 "}, 2},
      {"a failure inside the word", "a\xB2x\n", {"", "x"}, "", {"a\xB2"}, 2},
      {"after a UTF-8 mark every line is UTF-8", kBOM + "4\n\xB2\n", {"4", r}, "", {}},
      {"half a mark is a line like any other", "\xEF\xBB" "4\n", {"\xC7\xAF\xC6\xBB" "4", ""}, "",
       {"\xEF\xBB" "4\n"}},
  };
  // clang-format on
  for (const OtherCase& c : cases) {
    ScriptedInput in{c.input, c.failAt};
    OtherEncoding other;
    // Shared by both reads, because a mark found in the first line decides how the second is read.
    AnswerProgress progress;
    std::vector<std::string> answers;
    answers.push_back(readAnswer(in.source(), {.startsInput = true}, progress, other.decoder()));
    // Lets the second read go on from where the first failed. The stopped flag stays set, so
    // reaching the end of input now would count as a call after the stop. The failing rows avoid
    // this because a line feed ends their second answer.
    in.failAt = std::string::npos;
    answers.push_back(readAnswer(in.source(), {.mayBeQuoted = true}, progress, other.decoder()));
    EXPECT_EQ(answers, c.answers) << c.what;
    EXPECT_EQ(in.unread(), c.unread) << c.what;
    EXPECT_EQ(other.linesAsked, c.linesAsked) << c.what;
    EXPECT_EQ(in.callsAfterStop, 0) << c.what;
  }
}

TEST(ReadAnswer, UTF16IsNeverReadInTheOtherEncoding) {
  for (const bool little : {true, false}) {
    const std::string mark = little ? "\xFF\xFE" : "\xFE\xFF";
    // The B2 after the last line feed is half a unit. It would be a valid character in the other
    // encoding, so the third answer shows that even a broken UTF-16 line is not offered to the
    // decoder.
    ScriptedInput in{mark + utf16(u"4\n\x83DC\n", little) + "\xB2"};
    OtherEncoding other;
    AnswerProgress progress;
    EXPECT_EQ(readAnswer(in.source(), {.startsInput = true}, progress, other.decoder()), "4");
    EXPECT_EQ(readAnswer(in.source(), {}, progress, other.decoder()), "菜");
    EXPECT_EQ(readAnswer(in.source(), {}, progress, other.decoder()), kFFFD);
    EXPECT_TRUE(other.linesAsked.empty());
  }
}

TEST(ReadAnswer, TheEndOfInputIsFinal) {
  // The end completes a word in UTF-8, completes a word in UTF-16, or comes before any word.
  for (const std::string& bytes : {std::string("3"), std::string("\xFF\xFE\x33\x00", 4), std::string()}) {
    ScriptedInput in{bytes};
    AnswerProgress progress;
    EXPECT_EQ(readAnswer(in.source(), {.startsInput = true}, progress), bytes.empty() ? "" : "3");
    // The end is noted by the same call that returns the last word. The two calls below must
    // answer from progress alone, since asking the source again would raise callsAfterStop.
    EXPECT_TRUE(progress.ended);
    EXPECT_EQ(readAnswer(in.source(), {.mayBeQuoted = true}, progress), "");
    EXPECT_EQ(readAnswer(in.source(), {}, progress), "");
    EXPECT_EQ(in.callsAfterStop, 0);
  }
  // A failure is not an end: the next answer asks again.
  ScriptedInput failing{"3\n", 0};
  AnswerProgress progress;
  EXPECT_EQ(readAnswer(failing.source(), {}, progress), "");
  EXPECT_FALSE(progress.ended);
}

TEST(ReadAnswer, ReadsSuccessiveAnswersLineByLine) {
  // Each readAnswer below gets a new source over the same input, and each must stop right after
  // its own line feed. The empty second line is an answer of its own.
  ScriptedInput in{"3 abc\r\n\nmenu.json extra\n"};
  EXPECT_EQ(readAnswer(in.source()), "3");
  EXPECT_EQ(readAnswer(in.source()), "");
  EXPECT_EQ(readAnswer(in.source()), "menu.json");
  EXPECT_EQ(in.unread(), "");
  // The encoding chosen at the start holds for every later answer.
  for (const bool little : {true, false}) {
    // The second line has a leading blank, a blank inside the quotes and a dropped "x" after them,
    // so the quoting rule is tested on UTF-16 units as well.
    ScriptedInput wide{std::string(little ? "\xFF\xFE" : "\xFE\xFF") +
                       utf16(u"4\r\n \"C:\\\x83DC\x5355 \x5DE5\x5177\\m.json\" x\r\nrest", little)};
    AnswerProgress progress;
    EXPECT_EQ(readAnswer(wide.source(), {.startsInput = true}, progress), "4");
    EXPECT_EQ(readAnswer(wide.source(), {.mayBeQuoted = true}, progress), "C:\\菜单 工具\\m.json");
    // No line feed follows, so the end of input completes this word. The next call must give an
    // empty answer without asking the source again.
    EXPECT_EQ(readAnswer(wide.source(), {}, progress), "rest");
    EXPECT_EQ(readAnswer(wide.source(), {}, progress), "");
    EXPECT_EQ(wide.callsAfterStop, 0);
  }
}

}  // namespace
}  // namespace menusql
