#include "dialogue/answer_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf16.hpp"

namespace menusql {
namespace {

// Standard input as the platform layer would present it, over a fixed text. `taken` is the
// position of the input: what the process has consumed and can no longer give back. Once it has
// reported its end, it would give `afterEnd` if asked again, as a terminal does when more is
// typed after Ctrl+D.
struct FakeInput {
  std::string bytes;
  InputKind kind = InputKind::Other;
  std::size_t taken = 0;
  // Pipe: bytes reach the pipe in pieces of this size, a new piece whenever a read must wait.
  std::size_t arrivalSize = 1000;
  std::size_t arrived = 0;
  bool peekRefused = false;     // a pipe that cannot be looked into
  bool seekRefused = false;     // a file whose position cannot be set back
  std::size_t largestRead = 0;  // the most bytes asked for in one read
  bool endReported = false;
  int askedAfterEnd = 0;

  std::size_t available() const { return (kind == InputKind::Pipe ? arrived : bytes.size()) - taken; }
  void arrive() { arrived = std::min(bytes.size(), arrived + arrivalSize); }
  // Nothing is left: the end the first time, and from then on a new answer each time it is asked.
  std::optional<InputChunk> endOrMore() {
    if (!endReported) {
      endReported = true;
      return InputChunk{InputState::Ended};
    }
    ++askedAfterEnd;
    bytes += "4\nmore.json\n";
    arrived = bytes.size();
    return std::nullopt;
  }

  InputPrimitives primitives() {
    InputPrimitives p;
    p.kind = kind;
    p.read = [this](std::span<char> buffer) -> InputChunk {
      largestRead = std::max(largestRead, buffer.size());
      if (kind == InputKind::Pipe && available() == 0) arrive();  // a read waits for the writer
      if (available() == 0) {
        if (const std::optional<InputChunk> end = endOrMore()) return *end;
      }
      const std::size_t size = std::min(buffer.size(), available());
      std::copy_n(bytes.data() + taken, size, buffer.data());
      taken += size;
      return {InputState::Ready, size};
    };
    // As PeekNamedPipe: what the pipe holds now, possibly nothing; its end once the writer is gone
    // and nothing is left.
    p.peek = [this](std::span<char> buffer) -> std::optional<InputChunk> {
      if (peekRefused) return std::nullopt;
      if (available() == 0 && arrived == bytes.size()) {
        if (const std::optional<InputChunk> end = endOrMore()) return *end;
      }
      const std::size_t size = std::min(buffer.size(), available());
      std::copy_n(bytes.data() + taken, size, buffer.data());
      if (size == 0) arrive();
      return InputChunk{InputState::Ready, size};
    };
    p.seekBack = [this](std::size_t count) {
      EXPECT_LE(count, taken);
      if (seekRefused || count > taken) return false;
      taken -= count;
      return true;
    };
    return p;
  }
};

// The answers, and the rest of the input, that reading byte by byte gives.
struct Expected {
  std::vector<std::string> answers;
  std::string rest;
};

Expected byteByByte(std::string_view bytes, const std::vector<AnswerRules>& rules, const LineDecoder& otherwise = {}) {
  std::size_t taken = 0;
  Expected expected;
  AnswerProgress progress;
  for (const AnswerRules& r : rules) {
    expected.answers.push_back(readAnswer(
        [&]() -> InputByte {
          if (taken == bytes.size()) return {InputState::Ended};
          return {InputState::Ready, static_cast<unsigned char>(bytes[taken++])};
        },
        r, progress, otherwise));
  }
  expected.rest = bytes.substr(taken);
  return expected;
}

// A code page as the platform reads it: ASCII as it is, every other byte a character of its own
// (U+0100 plus the byte), and 0xFF none. Only code page 936 is known.
std::optional<std::wstring> fakeDecode(std::string_view bytes, std::uint32_t codePage) {
  if (codePage != 936) return std::nullopt;
  std::wstring units;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == 0xFF) return std::nullopt;
    units += static_cast<wchar_t>(value < 0x80 ? value : 0x100 + value);
  }
  return units;
}

// The same reading as a line decoder, in UTF-8.
std::optional<std::string> fakeDecodeLine(std::string_view line) {
  const std::optional<std::wstring> units = fakeDecode(line, 936);
  if (!units) return std::nullopt;
  return narrow(*units);
}

// The type, the path, and the line that the wait before a window closes reads.
const std::vector<AnswerRules> kDialogue = {{.startsInput = true}, {.mayBeQuoted = true}, {}};

// UTF-16 with its mark in front, as PowerShell 5.1 and Notepad write it.
std::string utf16(std::u16string_view text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

std::vector<std::string> inputs() {
  const std::string longWord(150'000, 'w');  // longer than two chunks
  // Pairs of six bytes each, so that chunk borders fall inside pairs and units.
  std::u16string longPairs;
  for (int i = 0; i < 30'000; ++i) longPairs += u"w\xD83D\xDE00";
  // Adjacent literals end a \x escape before a character that would extend it; the formatter
  // would put each on a line of its own.
  // clang-format off
  std::vector<std::string> all = {
      "3\nmenu.json\nleft for others\n",
      "\xEF\xBB\xBF" "4 abc\r\n  \"C:\\菜单 工具\\menu.json\" tail\r\nrest",
      "5\n\"unclosed path\nrest",
      "\n\nrest",
      "",
      "3",
      longWord + "\n\"" + longWord + " " + longWord + "\"  \nrest",
      "3\n" + longWord + "\xE2\x82",
      "\xFF" "3\nmenu.json\n",
      "\xFE\xFE\xFF",
      std::string("\xFF", 1),
  };
  for (const bool little : {true, false}) {
    all.push_back(utf16(u"3\r\n  \"C:\\\x83DC\x5355 \x5DE5\x5177\\menu.json\" tail\r\nrest\r\n", little));
    all.push_back(utf16(u"\x3000" u"4\x3000x\n\xFEFF" u"menu.json\nrest", little));
    all.push_back(utf16(u"\xFEFF" u"3\r\nm\xD800x\xDC00\r\nrest", little));
    all.push_back(utf16(u"5\n" + longPairs + u" " + longPairs + u"\nrest", little));
    all.push_back(utf16(u"3\nmenu\xD83D", little));
    all.push_back(utf16(u"3\nmenu", little) + "j");
    all.push_back(utf16(u"", little));
  }
  // clang-format on
  return all;
}

// With a code page for the lines that are not UTF-8 too, as on Windows.
TEST(ReadAnswerFrom, EveryKindOfInputGivesWhatByteByByteReadingGives) {
  std::vector<std::string> all = inputs();
  // clang-format off
  all.push_back("\xB2\n\xB2\xCB\\m.json x\r\nrest");
  all.push_back("4\n\"\xB2 \xCB\" y\n\xB2\xFF\n" + std::string(150'000, '\xB2') + "\nrest");
  // clang-format on
  for (const bool codePage : {false, true}) {
    for (const InputKind kind : {InputKind::RegularFile, InputKind::Pipe, InputKind::Other}) {
      for (const bool refused : {false, true}) {
        if (refused && kind == InputKind::Other) continue;
        for (const std::size_t arrivalSize : {std::size_t{1}, std::size_t{7}, std::size_t{100'000}}) {
          for (const std::string& bytes : all) {
            const Expected expected = byteByByte(bytes, kDialogue, codePage ? LineDecoder(fakeDecodeLine) : nullptr);
            FakeInput input{bytes, kind};
            input.arrivalSize = arrivalSize;
            input.peekRefused = refused;
            input.seekRefused = refused;
            InputPrimitives primitives = input.primitives();
            if (codePage) {
              primitives.ansiCodePage = 936;
              primitives.decode = fakeDecode;
            }
            InputProgress progress;
            std::vector<std::string> answers;
            for (const AnswerRules& rules : kDialogue) answers.push_back(readAnswerFrom(primitives, rules, progress));
            const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + (refused ? " refused" : "") +
                                     (codePage ? " code page" : "") + " arrival " + std::to_string(arrivalSize) +
                                     " input " + testing::PrintToString(bytes.substr(0, 40));
            EXPECT_EQ(answers, expected.answers) << what;
            // A file that cannot be set back has been read further, but what is left is kept.
            EXPECT_EQ(progress.unread + bytes.substr(input.taken), expected.rest) << what;
            EXPECT_EQ(input.askedAfterEnd, 0) << what;
            if (kind == InputKind::Other || (kind == InputKind::Pipe && refused)) {
              EXPECT_EQ(input.largestRead, 1u) << what;
            }
          }
        }
      }
    }
  }
}

// cmd's echo writes in the console's code page, Notepad's "ANSI" in the system's.
TEST(AnswerFileCodePage, IsTheConsolesUnlessThatIsUTF8OrMissing) {
  struct Case {
    std::uint32_t console;
    std::uint32_t ansi;
    std::optional<std::uint32_t> chosen;
  };
  const std::vector<Case> cases = {
      {0, 936, 936},             // no console: the ANSI code page
      {936, 936, 936},           // a Chinese console
      {437, 936, 437},           // a console set to another code page: what cmd's echo writes there
      {65001, 936, 936},         // after chcp 65001 echo writes UTF-8, so a line that is not is Notepad's
      {0, 65001, std::nullopt},  // UTF-8 as the ANSI code page: nothing else to try
      {65001, 65001, std::nullopt},
      {0, 0, std::nullopt},  // POSIX
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answerFileCodePage(c.console, c.ansi), c.chosen) << c.console << " " << c.ansi;
  }
}

TEST(ReadAnswerFrom, ALineThatIsNotUTF8IsReadInTheChosenCodePage) {
  const std::string bytes = "4\n\xB2\\m.json\n";
  struct Case {
    std::uint32_t console;
    std::uint32_t ansi;
    std::string path;
  };
  const std::vector<Case> cases = {
      {0, 936, "\xC6\xB2\\m.json"},
      {65001, 936, "\xC6\xB2\\m.json"},
      {437, 936, "\xEF\xBF\xBD\\m.json"},  // not 936: as UTF-8
      {0, 0, "\xEF\xBF\xBD\\m.json"},
  };
  for (const InputKind kind : {InputKind::RegularFile, InputKind::Pipe, InputKind::Other}) {
    for (const Case& c : cases) {
      FakeInput input{bytes, kind};
      InputPrimitives primitives = input.primitives();
      primitives.consoleCodePage = c.console;
      primitives.ansiCodePage = c.ansi;
      primitives.decode = fakeDecode;
      InputProgress progress;
      EXPECT_EQ(readAnswerFrom(primitives, {.startsInput = true}, progress), "4");
      EXPECT_EQ(readAnswerFrom(primitives, {.mayBeQuoted = true}, progress), c.path) << c.console << " " << c.ansi;
    }
  }
}

// Once the input has ended, later answers are empty without asking the input, which would give
// more (a terminal after Ctrl+D, a console after Ctrl+Z): the end ends the dialogue and the wait.
TEST(ReadAnswerFrom, TheEndOfInputIsFinal) {
  for (const InputKind kind : {InputKind::RegularFile, InputKind::Pipe, InputKind::Other}) {
    for (const std::string& bytes : {std::string(), std::string("3"), utf16(u"3", true), utf16(u"3", false)}) {
      FakeInput input{bytes, kind};
      const InputPrimitives primitives = input.primitives();
      InputProgress progress;
      const std::string first = readAnswerFrom(primitives, {.startsInput = true}, progress);
      EXPECT_EQ(first, bytes.empty() ? "" : "3");
      for (int later = 0; later < 3; ++later) EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "");
      EXPECT_TRUE(progress.answers.ended);
      EXPECT_EQ(input.askedAfterEnd, 0) << static_cast<int>(kind);
      // Without the progress that the run keeps, the input would give a new answer.
      InputProgress fresh;
      EXPECT_EQ(readAnswerFrom(primitives, {}, fresh), "4");
    }
  }
}

// A pipe that fails while the answer is being taken from it gives what a failing byte source gives.
TEST(ReadAnswerFrom, APipeThatFailsGivesAnEmptyAnswer) {
  InputPrimitives primitives;
  primitives.kind = InputKind::Pipe;
  primitives.peek = [](std::span<char> buffer) -> std::optional<InputChunk> {
    buffer[0] = 'a';
    return InputChunk{InputState::Ready, 1};
  };
  primitives.read = [](std::span<char>) { return InputChunk{InputState::Failed}; };
  InputProgress progress;
  EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "");
  EXPECT_FALSE(progress.answers.ended);
}

// Typed input: one console read after another, as ReadConsoleW gives them.
struct TypedReads {
  std::vector<std::wstring> reads;
  std::size_t next = 0;
  std::size_t readSize = 1024;

  InputPrimitives primitives() {
    InputPrimitives p;
    p.kind = InputKind::TypedConsole;
    p.readTyped = [this](std::span<wchar_t> buffer) -> InputChunk {
      readSize = buffer.size();
      if (next == reads.size()) return {InputState::Ready, 0};
      const std::wstring& units = reads[next++];
      std::copy(units.begin(), units.end(), buffer.begin());
      return {InputState::Ready, units.size()};
    };
    return p;
  }
};

TEST(ReadAnswerFrom, TypedLinesAreTakenAsCharacters) {
  // clang-format off
  TypedReads typed{{L"\xFEFF" L"  3 \x4E2D\r\n", L"\"\x83DC\x5355 \x76EE\x5F55\\m.json\"\r\n",
                    L"\xD83D\xDE00\xD800\r\n", L"x\xD83D"}};
  // clang-format on
  const InputPrimitives primitives = typed.primitives();
  InputProgress progress;
  EXPECT_EQ(readAnswerFrom(primitives, {.startsInput = true}, progress), "3");
  EXPECT_EQ(readAnswerFrom(primitives, {.mayBeQuoted = true}, progress), "菜单 目录\\m.json");
  EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "\xF0\x9F\x98\x80\xEF\xBF\xBD");  // a pair, then a lone half
  // A high surrogate that the input ends after is U+FFFD; a read of nothing is the end.
  EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "x\xEF\xBF\xBD");
  EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "");
}

TEST(ReadAnswerFrom, CtrlZFirstOnATypedLineEndsTheInputForGood) {
  TypedReads typed{{L"\x1A\r\n", L"a\x1A\r\n", L"4\r\n"}};
  const InputPrimitives primitives = typed.primitives();
  InputProgress progress;
  EXPECT_EQ(readAnswerFrom(primitives, {.startsInput = true}, progress), "");
  EXPECT_EQ(readAnswerFrom(primitives, {.mayBeQuoted = true}, progress), "");  // the console is not read again
  EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "");                     // nor by the wait
  EXPECT_EQ(typed.next, 1u);
  InputProgress fresh;
  EXPECT_EQ(readAnswerFrom(primitives, {}, fresh), "a\x1A");  // anywhere else it is a character like any other
}

// A line longer than one console read arrives in several; a pair may straddle two of them.
TEST(ReadAnswerFrom, LongTypedLinesArriveWhole) {
  const std::size_t readSize = 1024;
  for (const std::size_t before : {readSize - 1, readSize, 3000 * std::size_t{1}}) {
    const std::wstring line = std::wstring(before, L'x') + L"\xD83D\xDE00" + L"y\r\n";
    TypedReads typed;
    for (std::size_t at = 0; at < line.size(); at += readSize) typed.reads.push_back(line.substr(at, readSize));
    InputProgress progress;
    EXPECT_EQ(readAnswerFrom(typed.primitives(), {}, progress), std::string(before, 'x') + "\xF0\x9F\x98\x80y")
        << before;
    EXPECT_EQ(typed.readSize, readSize);
  }
}

TEST(ReadAnswerFrom, AFailedConsoleReadGivesAnEmptyAnswer) {
  InputPrimitives primitives;
  primitives.kind = InputKind::TypedConsole;
  primitives.readTyped = [](std::span<wchar_t>) { return InputChunk{InputState::Failed}; };
  InputProgress progress;
  EXPECT_EQ(readAnswerFrom(primitives, {}, progress), "");
}

}  // namespace
}  // namespace menusql
