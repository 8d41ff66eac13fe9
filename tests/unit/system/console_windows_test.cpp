// The console half needs a real console: CTest runs this program on a pseudo-terminal, which Wine
// (like Windows Terminal) presents as one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/utf16.hpp"
#include "dialogue/console.hpp"
#include "system/console_system.hpp"

namespace menusql {
namespace {

// Puts a handle in place of a standard handle for the life of the object.
struct StdHandleSwap {
  DWORD which;
  HANDLE saved;
  StdHandleSwap(DWORD standard, HANDLE replacement) : which(standard), saved(GetStdHandle(standard)) {
    SetStdHandle(which, replacement);
  }
  ~StdHandleSwap() { SetStdHandle(which, saved); }
  StdHandleSwap(const StdHandleSwap&) = delete;
  StdHandleSwap& operator=(const StdHandleSwap&) = delete;
};

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16)); }
  ~Pipe() {
    closeWrite();
    CloseHandle(read);
  }
  void closeWrite() {
    if (write != nullptr) CloseHandle(write);
    write = nullptr;
  }
  void put(std::string_view bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  // Everything left in the pipe; the write end must be closed.
  std::string rest() {
    std::string bytes;
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(read, buffer, sizeof buffer, &count, nullptr) && count > 0) bytes.append(buffer, count);
    return bytes;
  }
};

// GBK, whatever the system's own code page: a byte that is no character there fails the whole text.
TEST(ConsoleWindows, ACodePageIsReadStrictly) {
  EXPECT_EQ(decodeCodePage("\xB2\xCB\xB5\xA5\\m.json\r\n", 936), L"\x83DC\x5355\\m.json\r\n");
  EXPECT_EQ(decodeCodePage("\xA3\xB4", 936), L"\xFF14");  // the full-width digit four
  EXPECT_EQ(decodeCodePage("", 936), L"");
  EXPECT_EQ(decodeCodePage("m\x81\n", 936), std::nullopt);  // a lead byte without its second byte
  EXPECT_EQ(decodeCodePage("\xFF", 936), std::nullopt);
}

TEST(ConsoleWindows, PipeOutputGetsTheBytesWithSingleLineFeeds) {
  Pipe pipe;
  {
    StdHandleSwap output(STD_OUTPUT_HANDLE, pipe.write);
    writeConsole("请输入菜单JSON文件地址:\n");
    writeConsole("a\r\nb\n");
  }
  pipe.closeWrite();
  EXPECT_EQ(pipe.rest(), "请输入菜单JSON文件地址:\na\r\nb\n");
}

constexpr std::string_view kTwoAnswersAndMore = "3 abc\r\n 目录/菜单.json\nleft for the next reader";

TEST(ConsoleWindows, PipeInputIsReadNoFurtherThanTheAnswers) {
  Pipe pipe;
  pipe.put(kTwoAnswersAndMore);
  pipe.closeWrite();
  StdHandleSwap input(STD_INPUT_HANDLE, pipe.read);
  InputProgress progress;
  EXPECT_EQ(readConsoleAnswer(progress), "3");
  EXPECT_EQ(readConsoleAnswer(progress), "目录/菜单.json");
  EXPECT_EQ(pipe.rest(), "left for the next reader");
}

// An answer far longer than one look into the pipe: it is taken in many batches, and still no
// byte beyond it.
TEST(ConsoleWindows, LongPipedAnswersAreTakenWholeAndNoFurther) {
  const std::string word(300000, 'x');
  Pipe pipe;
  std::thread writer([&pipe, &word] {
    pipe.put(word + "\n" + word + "y \nrest");
    pipe.closeWrite();
  });
  {
    StdHandleSwap input(STD_INPUT_HANDLE, pipe.read);
    InputProgress progress;
    EXPECT_EQ(readConsoleAnswer(progress), word);
    EXPECT_EQ(readConsoleAnswer(progress), word + "y");
  }
  writer.join();
  EXPECT_EQ(pipe.rest(), "rest");
}

TEST(ConsoleWindows, FileInputIsLeftJustAfterTheAnswers) {
  wchar_t name[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(L".", L"ans", 0, name), 0u);
  const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  ASSERT_TRUE(
      WriteFile(file, kTwoAnswersAndMore.data(), static_cast<DWORD>(kTwoAnswersAndMore.size()), &count, nullptr));
  ASSERT_NE(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  {
    StdHandleSwap input(STD_INPUT_HANDLE, file);
    InputProgress progress;
    EXPECT_EQ(readConsoleAnswer(progress), "3");
    EXPECT_EQ(readConsoleAnswer(progress), "目录/菜单.json");
  }
  char rest[64] = {};
  ASSERT_TRUE(ReadFile(file, rest, sizeof rest, &count, nullptr));
  EXPECT_EQ(std::string_view(rest, count), "left for the next reader");
  CloseHandle(file);
}

TEST(ConsoleWindows, ClosedOrMissingInputGivesEmptyAnswers) {
  Pipe pipe;
  pipe.closeWrite();
  {
    StdHandleSwap input(STD_INPUT_HANDLE, pipe.read);
    InputProgress progress;
    EXPECT_EQ(readConsoleAnswer(progress), "");
  }
  StdHandleSwap none(STD_INPUT_HANDLE, nullptr);
  InputProgress progress;
  EXPECT_EQ(readConsoleAnswer(progress), "");
}

// A console of its own for each test: a fresh screen buffer to write to, and the console's input
// with typed keys put into it.
class ConsoleWindowsTyped : public testing::Test {
 protected:
  void SetUp() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input_, &mode)) << "run this program on a console or pseudo-terminal";
    ASSERT_TRUE(FlushConsoleInputBuffer(input_));
  }

  void type(std::wstring_view keys) {
    std::vector<INPUT_RECORD> records;
    for (const wchar_t key : keys) {
      for (const BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = down;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
        record.Event.KeyEvent.uChar.UnicodeChar = key;
        records.push_back(record);
      }
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  HANDLE input_ = nullptr;
};

TEST_F(ConsoleWindowsTyped, OutputIsWrittenAsCharacters) {
  const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  {
    StdHandleSwap output(STD_OUTPUT_HANDLE, screen);
    writeConsole("正在处理，请稍等……\nPC风管 \xF0\x9F\x98\x80");
  }
  const auto line = [screen](SHORT row) {
    std::wstring cells(40, L' ');
    DWORD count = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen, cells.data(), 40, COORD{0, row}, &count));
    cells.resize(count);
    cells.erase(cells.find_last_not_of(L' ') + 1);
    return narrow(cells);
  };
  EXPECT_EQ(line(0), "正在处理，请稍等……");
  EXPECT_EQ(line(1), "PC风管 \xF0\x9F\x98\x80");
  CloseHandle(screen);
}

TEST_F(ConsoleWindowsTyped, TypedAnswersAreTakenAsCharacters) {
  InputProgress progress;
  type(L"  3 \x4E2D\r");
  EXPECT_EQ(readConsoleAnswer(progress), "3");
  type(L"\x76EE\x5F55/\x83DC\x5355.json\r");
  EXPECT_EQ(readConsoleAnswer(progress), "目录/菜单.json");
  type(L"\xD83D\xDE00\xD800\r");  // a pair, then a surrogate without its partner
  EXPECT_EQ(readConsoleAnswer(progress), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
  type(L"\"C:\\\x83DC\x5355 \x5DE5\x5177\\menu.json\"\r");  // as "copy as path" gives it
  EXPECT_EQ(readConsoleAnswer(progress, {.mayBeQuoted = true}), "C:\\菜单 工具\\menu.json");
}

// After Ctrl+Z first on a line, the run's later answers and its wait do not read the console
// again: what is typed afterwards stays in the console's input.
TEST_F(ConsoleWindowsTyped, CtrlZFirstOnALineEndsTheInputForGood) {
  InputProgress progress;
  type(L"\x1A\r");
  EXPECT_EQ(readConsoleAnswer(progress, {.startsInput = true}), "");
  type(L"a\x1A\r");  // anywhere else it is a character like any other
  EXPECT_EQ(readConsoleAnswer(progress, {.mayBeQuoted = true}), "");
  DWORD waiting = 0;
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(input_, &waiting));
  EXPECT_GT(waiting, 0u);
  InputProgress fresh;
  EXPECT_EQ(readConsoleAnswer(fresh), "a\x1A");
}

// A line longer than one console read arrives in several; a pair may straddle two of them.
TEST_F(ConsoleWindowsTyped, LongLinesArriveWhole) {
  for (const std::size_t before : {1023u, 1024u, 3000u}) {
    const std::wstring word = std::wstring(before, L'x') + L"\xD83D\xDE00" + L"y";
    type(word + L"\r");
    InputProgress progress;
    EXPECT_EQ(readConsoleAnswer(progress), std::string(before, 'x') + "\xF0\x9F\x98\x80y") << before;
  }
}

}  // namespace
}  // namespace menusql
