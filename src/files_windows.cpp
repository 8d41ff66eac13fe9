// The file system through the wide-character API: paths arrive as UTF-8 and are widened, so a
// Chinese folder or file name works whatever the code page.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "files.hpp"
#include "utf16_windows.hpp"

namespace menusql {
namespace {

HANDLE handleOf(const InputFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

std::string failureOf(std::string_view operation, std::string_view path, DWORD code) {
  return std::string(operation) + " " + std::string(path) + ": " + systemMessage(static_cast<int>(code));
}

// Reads and writes of a file are asked for in pieces that fit a DWORD.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

std::string systemMessage(int code) {
  wchar_t* buffer = nullptr;
  // Inserts are left as they stand: the message is shown, not formatted with arguments.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  std::wstring_view message(buffer, length);
  // The system's messages end in CR LF, which would break the line of the dialogue's message.
  while (!message.empty() && std::wstring_view(L" \t\r\n\v\f").find(message.back()) != std::wstring_view::npos) {
    message.remove_suffix(1);
  }
  std::string text = narrow(message);
  LocalFree(buffer);
  return text;
}

PathStatus PathExists(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &attributes)) return {true, ""};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) return {false, ""};
  return {false, failureOf("stat", path, code)};
}

InputFile::InputFile(std::intptr_t openHandle, std::string_view openPath) : handle(openHandle), path(openPath) {}

InputFile::InputFile(InputFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)), path(std::move(other.path)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  std::swap(handle, other.handle);
  std::swap(path, other.path);
  return *this;
}

InputFile::~InputFile() {
  if (handleOf(*this) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(*this));
}

OpenedFile openForReading(std::string_view path) {
  // The system would call an empty name a missing path; it names no file, so say that.
  if (path.empty()) return {{}, failureOf("open", path, ERROR_FILE_NOT_FOUND)};
  // Backup semantics let a directory open like a file; its first read then fails.
  const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failureOf("open", path, GetLastError())};
  return {InputFile(reinterpret_cast<std::intptr_t>(handle), path), ""};
}

std::ptrdiff_t readChunk(InputFile& file, std::span<char> buffer, std::string& failure) {
  DWORD count = 0;
  const auto size = static_cast<DWORD>(std::min(buffer.size(), kMostPerCall));
  if (ReadFile(handleOf(file), buffer.data(), size, &count, nullptr)) return count;
  const DWORD code = GetLastError();
  // A pipe whose writer has closed it has ended.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  failure = failureOf("read", file.path, code);
  return -1;
}

bool makeDirectory(std::string_view path) { return CreateDirectoryW(widen(path).c_str(), nullptr) != 0; }

std::string writeWholeFile(std::string_view path, std::string_view text) {
  const std::wstring name = widen(path);
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failureOf("open", path, GetLastError());
  std::string failure;
  while (failure.empty() && !text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(text.size(), kMostPerCall));
    if (!WriteFile(handle, text.data(), size, &written, nullptr)) {
      failure = failureOf("write", path, GetLastError());
    } else if (written == 0) {
      // A disk file takes all or fails; nothing stored and no error means no room.
      failure = failureOf("write", path, ERROR_DISK_FULL);
    } else {
      text.remove_prefix(written);
    }
  }
  if (!CloseHandle(handle) && failure.empty()) failure = failureOf("close", path, GetLastError());
  // A script cut short must not be taken for a whole one.
  if (!failure.empty()) DeleteFileW(name.c_str());
  return failure;
}

}  // namespace menusql
