// On a console, text goes through the wide-character console API, so that the characters show
// (and are read) as they are whatever the console's code page; a file or pipe gets UTF-8 bytes.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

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

constexpr DWORD kChunkSize = 64 * 1024;

// How many bytes were read (at least one), kAnswerEnd or kAnswerFailed.
int readSome(HANDLE input, char* data, DWORD size) {
  DWORD count = 0;
  if (ReadFile(input, data, size, &count, nullptr)) return count == 0 ? kAnswerEnd : static_cast<int>(count);
  // A pipe whose writer has closed it has ended.
  return GetLastError() == ERROR_BROKEN_PIPE ? kAnswerEnd : kAnswerFailed;
}

int readByte(HANDLE input) {
  char byte = 0;
  const int got = readSome(input, &byte, 1);
  return got < 0 ? got : int{static_cast<unsigned char>(byte)};
}

// Takes exactly `count` bytes that were already looked at.
bool take(HANDLE input, std::size_t count) {
  char discard[4096];
  while (count > 0) {
    const int got = readSome(input, discard, static_cast<DWORD>(std::min(count, sizeof discard)));
    if (got < 0) return false;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// A disk file is read in large chunks and its position set back to just after the last byte
// examined, which leaves it as byte-by-byte reading would, in a fraction of the time.
std::string readAnswerFromFile(HANDLE input) {
  std::vector<char> chunk(kChunkSize);
  std::size_t next = 0;
  std::size_t filled = 0;
  std::string answer = readAnswer([&]() -> int {
    if (next == filled) {
      const int got = readSome(input, chunk.data(), kChunkSize);
      if (got < 0) return got;
      next = 0;
      filled = static_cast<std::size_t>(got);
    }
    return static_cast<unsigned char>(chunk[next++]);
  });
  LARGE_INTEGER back;
  back.QuadPart = -static_cast<LONGLONG>(filled - next);
  if (next < filled) SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
  return answer;
}

// A pipe cannot be given back what was read too far, but PeekNamedPipe looks into it without
// taking: each batch is taken only once every byte of it has been examined, and at the end just
// the bytes examined, so the pipe is left as byte-by-byte reading would leave it.
std::string readAnswerFromPipe(HANDLE input) {
  std::vector<char> chunk(kChunkSize);
  std::size_t next = 0;
  std::size_t filled = 0;
  bool peeking = true;
  std::string answer = readAnswer([&]() -> int {
    if (!peeking) return readByte(input);
    if (next == filled) {
      if (filled > 0 && !take(input, filled)) return kAnswerFailed;
      next = filled = 0;
      DWORD peeked = 0;
      if (!PeekNamedPipe(input, chunk.data(), kChunkSize, &peeked, nullptr, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return kAnswerEnd;
        peeking = false;  // a pipe that cannot be looked into: one byte at a time
        return readByte(input);
      }
      // An empty pipe: wait for its next byte, which is then examined and so taken.
      if (peeked == 0) return readByte(input);
      filled = peeked;
    }
    return static_cast<unsigned char>(chunk[next++]);
  });
  if (peeking && next > 0) take(input, next);
  return answer;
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
  switch (GetFileType(input)) {
    case FILE_TYPE_DISK:
      return readAnswerFromFile(input);
    case FILE_TYPE_PIPE:
      return readAnswerFromPipe(input);
    default:  // a device such as NUL, or no input at all
      return readAnswer([input] { return readByte(input); });
  }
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
