// The console's raw calls on Windows. On a console, text goes through the wide-character console
// API, so that the characters show (and are read) as they are whatever the console's code page; a
// file or pipe gets UTF-8 bytes.
#include <windows.h>

#include <array>
#include <cstddef>
#include <limits>

#include "system/console_system.hpp"

namespace menusql {
namespace {

SystemError lastError() { return {static_cast<int>(GetLastError())}; }

HANDLE input() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

InputKind standardInputKind() {
  if (IsConsole(input())) return InputKind::TypedConsole;
  if (GetFileType(input()) == FILE_TYPE_DISK) return InputKind::RegularFile;
  if (GetFileType(input()) == FILE_TYPE_PIPE) return InputKind::Pipe;
  return InputKind::Other;  // such as NUL or no input at all
}

std::intptr_t standardInput() { return reinterpret_cast<std::intptr_t>(input()); }
std::intptr_t standardOutput() { return reinterpret_cast<std::intptr_t>(output()); }

std::optional<InputChunk> peekInputOnce(std::span<char> buffer) {
  DWORD peeked = 0;
  if (PeekNamedPipe(input(), buffer.data(), static_cast<DWORD>(buffer.size()), &peeked, nullptr, nullptr)) {
    return InputChunk{InputState::Ready, peeked};
  }
  if (IsEndOfInput(lastError())) return InputChunk{InputState::Ended};
  return std::nullopt;  // a pipe that cannot be looked into: it is read one byte at a time
}

SystemResult<> seekInputBack(std::size_t count) {
  LARGE_INTEGER back;
  back.QuadPart = -static_cast<LONGLONG>(count);
  if (!SetFilePointerEx(input(), back, nullptr, FILE_CURRENT)) return lastError();
  return Done{};
}

SystemResult<std::size_t> readTypedOnce(std::span<wchar_t> buffer) {
  DWORD count = 0;
  if (!ReadConsoleW(input(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) return lastError();
  return std::size_t{count};
}

std::uint32_t consoleInputCodePage() { return GetConsoleCP(); }

std::uint32_t ansiCodePage() { return GetACP(); }

std::optional<std::wstring> decodeCodePage(std::string_view bytes, std::uint32_t codePage) {
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring units(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, units.data(), needed) != needed) {
    return std::nullopt;
  }
  return units;
}

// Standard input and output are never left non-blocking here: nothing to wait for.
SystemResult<> awaitInputOnce() { return Done{}; }
SystemResult<> awaitOutputOnce() { return Done{}; }

bool OutputTakesCharacters() { return IsConsole(output()); }

SystemResult<std::size_t> writeCharactersOnce(std::wstring_view units) {
  DWORD written = 0;
  if (!WriteConsoleW(output(), units.data(), static_cast<DWORD>(units.size()), &written, nullptr)) return lastError();
  return std::size_t{written};
}

// A broken pipe raises no signal on Windows.
OutputSignals holdBrokenPipeSignal() { return {}; }
void releaseBrokenPipeSignal(const OutputSignals& /*held*/, bool /*pipeBroke*/) noexcept {}
bool IsBrokenPipe(SystemError /*error*/) { return false; }

ConsoleFacts consoleFacts() {
  // Only the count matters; it is returned whatever room the list has.
  std::array<DWORD, 4> processes{};
  return {GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())), IsConsole(input()),
          IsConsole(output())};
}

}  // namespace menusql
