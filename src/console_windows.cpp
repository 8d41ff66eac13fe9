// On a console, text goes through the wide-character console API, so that the characters show
// (and are read) as they are whatever the console's code page; a file or pipe gets UTF-8 bytes.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "answer_input.hpp"
#include "console.hpp"
#include "utf16.hpp"

namespace menusql {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Reads and looks are asked for in pieces that fit a DWORD.
DWORD sizeOf(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30)); }

InputChunk readSome(HANDLE input, std::span<char> buffer) {
  DWORD count = 0;
  if (ReadFile(input, buffer.data(), sizeOf(buffer.size()), &count, nullptr)) {
    return count == 0 ? InputChunk{InputState::Ended} : InputChunk{InputState::Ready, count};
  }
  // A pipe whose writer has closed it has ended.
  return {GetLastError() == ERROR_BROKEN_PIPE ? InputState::Ended : InputState::Failed};
}

std::optional<InputChunk> peekPipe(HANDLE input, std::span<char> buffer) {
  DWORD peeked = 0;
  if (PeekNamedPipe(input, buffer.data(), sizeOf(buffer.size()), &peeked, nullptr, nullptr)) {
    return InputChunk{InputState::Ready, peeked};
  }
  if (GetLastError() == ERROR_BROKEN_PIPE) return InputChunk{InputState::Ended};
  return std::nullopt;  // a pipe that cannot be looked into: it is read one byte at a time
}

InputChunk readTyped(HANDLE input, std::span<wchar_t> buffer) {
  DWORD count = 0;
  if (!ReadConsoleW(input, buffer.data(), sizeOf(buffer.size()), &count, nullptr)) return {InputState::Failed};
  return {InputState::Ready, count};
}

void writeCharacters(HANDLE output, std::wstring_view text) {
  // Old consoles refuse a single write of more than 64 KiB; a piece never splits a pair.
  constexpr std::size_t kPieceSize = 8192;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPieceSize);
    if (size < text.size() && IsHighSurrogate(static_cast<char16_t>(text[size - 1]))) --size;
    DWORD written = 0;
    if (!WriteConsoleW(output, text.data(), static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void writeBytes(HANDLE output, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(output, text.data(), sizeOf(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

std::string readConsoleAnswer(InputProgress& progress, AnswerRules rules) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  InputPrimitives primitives;
  primitives.read = [input](std::span<char> buffer) { return readSome(input, buffer); };
  if (IsConsole(input)) {
    primitives.kind = InputKind::TypedConsole;
    primitives.readTyped = [input](std::span<wchar_t> buffer) { return readTyped(input, buffer); };
  } else if (GetFileType(input) == FILE_TYPE_DISK) {
    primitives.kind = InputKind::RegularFile;
    primitives.seekBack = [input](std::size_t count) {
      LARGE_INTEGER back;
      back.QuadPart = -static_cast<LONGLONG>(count);
      return SetFilePointerEx(input, back, nullptr, FILE_CURRENT) != 0;
    };
  } else if (GetFileType(input) == FILE_TYPE_PIPE) {
    primitives.kind = InputKind::Pipe;
    primitives.peek = [input](std::span<char> buffer) { return peekPipe(input, buffer); };
  }
  // Anything else, such as NUL or no input at all, is read one byte at a time.
  return readAnswerFrom(primitives, rules, progress);
}

void writeConsole(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    writeCharacters(output, widen(text));
  } else {
    writeBytes(output, text);
  }
}

ConsoleFacts consoleFacts() {
  // Only the count matters; it is returned whatever room the list has.
  std::array<DWORD, 4> processes{};
  return {GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())),
          IsConsole(GetStdHandle(STD_INPUT_HANDLE)), IsConsole(GetStdHandle(STD_OUTPUT_HANDLE))};
}

}  // namespace menusql
