// On a console, text goes through the wide-character console API, so that the characters show
// (and are read) as they are whatever the console's code page; a file or pipe gets UTF-8 bytes.
#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "answer_reader.hpp"
#include "console.hpp"
#include "utf16_windows.hpp"

namespace menusql {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Typed lines come one console read at a time, as UTF-16 ending in CR LF. A long line takes
// several reads; a surrogate pair split between two of them is joined before it is converted.
std::string readTypedAnswer(HANDLE input) {
  constexpr DWORD kReadSize = 1024;
  std::string typed;  // UTF-8 of the characters read and not yet handed to the reader
  std::size_t next = 0;
  std::wstring carried;  // a high surrogate that ended the previous read
  bool atLineStart = true;
  return readAnswer([&]() -> int {
    while (next == typed.size()) {
      wchar_t buffer[kReadSize];
      DWORD count = 0;
      if (!ReadConsoleW(input, buffer, kReadSize, &count, nullptr)) return kAnswerFailed;
      if (count == 0) return kAnswerEnd;
      // Ctrl+Z typed first on a line is how a console user ends the input.
      if (atLineStart && buffer[0] == L'\x1A') return kAnswerEnd;
      std::wstring units = carried + std::wstring(buffer, count);
      carried.clear();
      if (units.back() >= 0xD800 && units.back() <= 0xDBFF) {
        carried = units.back();
        units.pop_back();
      }
      atLineStart = units.empty() ? atLineStart : units.back() == L'\n';
      typed = narrow(units);
      next = 0;
    }
    return static_cast<unsigned char>(typed[next++]);
  });
}

// Taking nothing beyond the bytes examined leaves the rest of a file or pipe to whoever reads next.
int nextByteOf(HANDLE input) {
  unsigned char byte = 0;
  DWORD count = 0;
  if (ReadFile(input, &byte, 1, &count, nullptr)) return count == 1 ? int{byte} : kAnswerEnd;
  // A pipe whose writer has closed it has ended.
  return GetLastError() == ERROR_BROKEN_PIPE ? kAnswerEnd : kAnswerFailed;
}

void writeCharacters(HANDLE output, std::wstring_view text) {
  // Old consoles refuse a single write of more than 64 KiB; a piece never splits a pair.
  constexpr std::size_t kPieceSize = 8192;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPieceSize);
    if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
    DWORD written = 0;
    if (!WriteConsoleW(output, text.data(), static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void writeBytes(HANDLE output, std::string_view text) {
  constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
  while (!text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(text.size(), kMostPerWrite));
    if (!WriteFile(output, text.data(), size, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

std::string readConsoleAnswer() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(input)) return readTypedAnswer(input);
  return readAnswer([input] { return nextByteOf(input); });
}

void writeConsole(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    writeCharacters(output, widen(text));
  } else {
    writeBytes(output, text);
  }
}

}  // namespace menusql
