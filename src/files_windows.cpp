// The file system on Windows, through the wide-character API: paths arrive as UTF-8 and are
// widened, so a Chinese folder or file name works whatever the code page.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "files.hpp"
#include "long_path_windows.hpp"
#include "utf16.hpp"

namespace menusql {
namespace {

HANDLE handleOf(const InputFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

std::string failureOf(std::string_view operation, std::string_view path, DWORD code) {
  return failureText(operation, path, static_cast<int>(code));
}

// The system reads a name up to its first NUL, so a path that holds one would name another file
// than the one asked for: such a path is refused as an invalid name instead. A long path is made
// absolute and prefixed, so that it works where long paths are not enabled system-wide.
std::optional<std::wstring> systemPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return extendedLengthPath(widen(path));
}

// Reads and writes are asked for in pieces that fit a DWORD.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

std::string systemMessage(int code) {
  wchar_t* buffer = nullptr;
  // Inserts such as %1 are left as they stand: there are no arguments to put in their place.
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
  const auto systemName = systemPath(path);
  if (!systemName) return {false, failureOf("stat", path, ERROR_INVALID_NAME)};
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(systemName->c_str(), GetFileExInfoStandard, &attributes)) return {true, {}};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) return {false, {}};
  return {false, failureOf("stat", path, code)};
}

InputFile::~InputFile() {
  if (handleOf(*this) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(*this));
}

OpenedFile openForReading(std::string_view path) {
  // The system would call an empty name a missing path; it names no file at all.
  if (path.empty()) return {{}, failureOf("open", path, ERROR_FILE_NOT_FOUND)};
  const auto systemName = systemPath(path);
  if (!systemName) return {{}, failureOf("open", path, ERROR_INVALID_NAME)};
  // Backup semantics let a directory open like a file; its first read then fails.
  const HANDLE handle = CreateFileW(systemName->c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failureOf("open", path, GetLastError())};
  return {InputFile(reinterpret_cast<std::intptr_t>(handle), path), {}};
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

bool makeDirectory(std::string_view path) {
  const auto systemName = systemPath(path);
  return systemName && CreateDirectoryW(systemName->c_str(), nullptr) != 0;
}

std::string writeWholeFile(std::string_view path, std::string_view text) {
  const auto systemName = systemPath(path);
  if (!systemName) return failureOf("open", path, ERROR_INVALID_NAME);
  const HANDLE handle = CreateFileW(systemName->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failureOf("open", path, GetLastError());
  // Only a disk file is removed when it cannot be completed: a device or pipe is left alone.
  const bool diskFile = GetFileType(handle) == FILE_TYPE_DISK;

  const char* operation = "write";
  DWORD cause = ERROR_SUCCESS;
  while (cause == ERROR_SUCCESS && !text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(text.size(), kMostPerCall));
    if (!WriteFile(handle, text.data(), size, &written, nullptr)) {
      cause = GetLastError();
    } else if (written == 0) {
      cause = ERROR_DISK_FULL;  // nothing stored and no error would repeat for ever
    } else {
      text.remove_prefix(written);
    }
  }
  if (!CloseHandle(handle) && cause == ERROR_SUCCESS) {
    operation = "close";
    cause = GetLastError();
  }
  if (cause == ERROR_SUCCESS) return {};
  // A partial script would start with DELETE and lose rows if it were ever run.
  if (diskFile) DeleteFileW(systemName->c_str());
  return failureOf(operation, path, cause);
}

}  // namespace menusql
