#include "answer_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menusql {
namespace {

// Standard input as the platform layer would present it, over a fixed text. `taken` is the
// position of the input: what the process has consumed and can no longer give back.
struct FakeInput {
  std::string bytes;
  InputKind kind = InputKind::Other;
  std::size_t taken = 0;
  // Pipe: bytes reach the pipe in pieces of this size, a new piece whenever a read must wait.
  std::size_t arrivalSize = 1000;
  std::size_t arrived = 0;
  bool peekRefused = false;     // a pipe that cannot be looked into
  std::size_t largestRead = 0;  // the most bytes asked for in one read

  std::size_t available() const { return (kind == InputKind::Pipe ? arrived : bytes.size()) - taken; }
  void arrive() { arrived = std::min(bytes.size(), arrived + arrivalSize); }

  InputPrimitives primitives() {
    InputPrimitives p;
    p.kind = kind;
    p.read = [this](std::span<char> buffer) -> InputChunk {
      largestRead = std::max(largestRead, buffer.size());
      if (kind == InputKind::Pipe && available() == 0) arrive();  // a read waits for the writer
      if (available() == 0) return {InputState::Ended};
      const std::size_t size = std::min(buffer.size(), available());
      std::copy_n(bytes.data() + taken, size, buffer.data());
      taken += size;
      return {InputState::Ready, size};
    };
    // As PeekNamedPipe: what the pipe holds now, possibly nothing; its end once the writer is gone
    // and nothing is left.
    p.peek = [this](std::span<char> buffer) -> std::optional<InputChunk> {
      if (peekRefused) return std::nullopt;
      if (available() == 0 && arrived == bytes.size()) return InputChunk{InputState::Ended};
      const std::size_t size = std::min(buffer.size(), available());
      std::copy_n(bytes.data() + taken, size, buffer.data());
      if (size == 0) arrive();
      return InputChunk{InputState::Ready, size};
    };
    p.seekBack = [this](std::size_t count) {
      ASSERT_LE(count, taken);
      taken -= count;
    };
    return p;
  }
};

// The answers, and the rest of the input, that reading byte by byte gives.
struct Expected {
  std::vector<std::string> answers;
  std::string rest;
};

Expected byteByByte(std::string_view bytes, const std::vector<AnswerRules>& rules) {
  std::size_t taken = 0;
  Expected expected;
  for (const AnswerRules& r : rules) {
    expected.answers.push_back(readAnswer(
        [&]() -> InputByte {
          if (taken == bytes.size()) return {InputState::Ended};
          return {InputState::Ready, static_cast<unsigned char>(bytes[taken++])};
        },
        r));
  }
  expected.rest = bytes.substr(taken);
  return expected;
}

const std::vector<AnswerRules> kDialogue = {{.startsInput = true}, {.mayBeQuoted = true}};

std::vector<std::string> inputs() {
  const std::string longWord(150'000, 'w');  // longer than two chunks
  // Adjacent literals end a \x escape before a character that would extend it; the formatter
  // would put each on a line of its own.
  // clang-format off
  return {
      "3\nmenu.json\nleft for others\n",
      "\xEF\xBB\xBF" "4 abc\r\n  \"C:\\菜单 工具\\menu.json\" tail\r\nrest",
      "5\n\"unclosed path\nrest",
      "\n\nrest",
      "",
      "3",
      longWord + "\n\"" + longWord + " " + longWord + "\"  \nrest",
      "3\n" + longWord + "\xE2\x82",
  };
  // clang-format on
}

TEST(ReadAnswerFrom, EveryKindOfInputGivesWhatByteByByteReadingGives) {
  for (const InputKind kind : {InputKind::RegularFile, InputKind::Pipe, InputKind::Other}) {
    for (const bool refused : {false, true}) {
      if (refused && kind != InputKind::Pipe) continue;
      for (const std::size_t arrivalSize : {std::size_t{1}, std::size_t{7}, std::size_t{100'000}}) {
        for (const std::string& bytes : inputs()) {
          const Expected expected = byteByByte(bytes, kDialogue);
          FakeInput input{bytes, kind};
          input.arrivalSize = arrivalSize;
          input.peekRefused = refused;
          const InputPrimitives primitives = input.primitives();
          std::vector<std::string> answers;
          for (const AnswerRules& rules : kDialogue) answers.push_back(readAnswerFrom(primitives, rules));
          const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + (refused ? " refused" : "") +
                                   " arrival " + std::to_string(arrivalSize) + " input " +
                                   testing::PrintToString(bytes.substr(0, 40));
          EXPECT_EQ(answers, expected.answers) << what;
          EXPECT_EQ(bytes.substr(input.taken), expected.rest) << what;
          if (kind == InputKind::Other || refused) {
            EXPECT_EQ(input.largestRead, 1u) << what;
          }
        }
      }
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
  EXPECT_EQ(readAnswerFrom(primitives, {}), "");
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
                    L"\xD83D\xDE00\xD800\r\n"}};
  // clang-format on
  const InputPrimitives primitives = typed.primitives();
  EXPECT_EQ(readAnswerFrom(primitives, {.startsInput = true}), "3");
  EXPECT_EQ(readAnswerFrom(primitives, {.mayBeQuoted = true}), "菜单 目录\\m.json");
  EXPECT_EQ(readAnswerFrom(primitives, {}), "\xF0\x9F\x98\x80\xEF\xBF\xBD");  // a pair, then a lone half
  EXPECT_EQ(readAnswerFrom(primitives, {}), "");                              // a read of nothing is the end
}

TEST(ReadAnswerFrom, CtrlZFirstOnATypedLineEndsTheInput) {
  TypedReads typed{{L"\x1A\r\n", L"a\x1A\r\n"}};
  const InputPrimitives primitives = typed.primitives();
  EXPECT_EQ(readAnswerFrom(primitives, {}), "");
  EXPECT_EQ(readAnswerFrom(primitives, {}), "a\x1A");  // anywhere else it is a character like any other
}

// A line longer than one console read arrives in several; a pair may straddle two of them.
TEST(ReadAnswerFrom, LongTypedLinesArriveWhole) {
  const std::size_t readSize = 1024;
  for (const std::size_t before : {readSize - 1, readSize, 3000 * std::size_t{1}}) {
    const std::wstring line = std::wstring(before, L'x') + L"\xD83D\xDE00" + L"y\r\n";
    TypedReads typed;
    for (std::size_t at = 0; at < line.size(); at += readSize) typed.reads.push_back(line.substr(at, readSize));
    EXPECT_EQ(readAnswerFrom(typed.primitives(), {}), std::string(before, 'x') + "\xF0\x9F\x98\x80y") << before;
    EXPECT_EQ(typed.readSize, readSize);
  }
}

TEST(ReadAnswerFrom, AFailedConsoleReadGivesAnEmptyAnswer) {
  InputPrimitives primitives;
  primitives.kind = InputKind::TypedConsole;
  primitives.readTyped = [](std::span<wchar_t>) { return InputChunk{InputState::Failed}; };
  EXPECT_EQ(readAnswerFrom(primitives, {}), "");
}

}  // namespace
}  // namespace menusql
