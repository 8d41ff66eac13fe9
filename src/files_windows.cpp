// The file system on Windows, through the wide-character API: paths arrive as UTF-8 and are
// widened, so a Chinese folder or file name works whatever the code page.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "files.hpp"
#include "files_system.hpp"
#include "long_path_windows.hpp"
#include "utf16.hpp"

namespace menusql {
namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string failureOf(std::string_view operation, std::string_view path, DWORD code) {
  return failureText(operation, path, static_cast<int>(code));
}

Failure causeOf(DWORD code) { return Failure{systemMessage(static_cast<int>(code))}; }

// The system reads a name up to its first NUL, so a path that holds one would name another file
// than the one asked for: such a path is refused as an invalid name instead. A long path is made
// absolute and prefixed, so that it works where long paths are not enabled system-wide.
std::optional<std::wstring> systemPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return extendedLengthPath(widen(path));
}

// Reads and writes are asked for in pieces that fit a DWORD.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// The scratch file's name, for the console control handler, which runs on a thread of its own and
// can reach nothing else: the one static of the file layer. Empty when no scratch file stands.
std::array<wchar_t, MAX_PATH * 4> gScratchName{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Ctrl+C, Ctrl+Break and closing the console end the process; the scratch file goes first. It
// was opened with FILE_SHARE_DELETE, so it can be deleted while the main thread holds it open.
BOOL WINAPI removeScratchAndEnd(DWORD /*event*/) {
  if (gScratchName[0] != L'\0') DeleteFileW(gScratchName.data());
  return FALSE;  // on to the default handler, which ends the process
}

void forgetScratchName() { gScratchName[0] = L'\0'; }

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

Result<bool> PathExists(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureOf("stat", path, ERROR_INVALID_NAME)};
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(systemName->c_str(), GetFileExInfoStandard, &attributes)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) return false;
  return Failure{failureOf("stat", path, code)};
}

InputFile::~InputFile() {
  if (handleOf(handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(handle));
}

Result<InputFile> openForReading(std::string_view path) {
  // The system would call an empty name a missing path; it names no file at all.
  if (path.empty()) return Failure{failureOf("open", path, ERROR_FILE_NOT_FOUND)};
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureOf("open", path, ERROR_INVALID_NAME)};
  // Backup semantics let a directory open like a file; its first read then fails.
  const HANDLE handle = CreateFileW(systemName->c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure{failureOf("open", path, GetLastError())};
  return InputFile(reinterpret_cast<std::intptr_t>(handle), path);
}

Result<std::size_t> readChunk(InputFile& file, std::span<char> buffer) {
  DWORD count = 0;
  const auto size = static_cast<DWORD>(std::min(buffer.size(), kMostPerCall));
  if (ReadFile(handleOf(file.handle), buffer.data(), size, &count, nullptr)) return std::size_t{count};
  const DWORD code = GetLastError();
  // A pipe whose writer has closed it has ended.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
  return Failure{failureOf("read", file.path, code)};
}

Result<> makeDirectory(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureOf("mkdir", path, ERROR_INVALID_NAME)};
  if (!CreateDirectoryW(systemName->c_str(), nullptr)) return Failure{failureOf("mkdir", path, GetLastError())};
  return Done{};
}

void ignoreFileSizeSignal() {}

Result<ScratchFile> createScratchFile(std::string_view, std::string_view namePrefix) {
  ScratchFile file;
  file.name = std::string(namePrefix) + std::to_string(GetCurrentProcessId());
  const auto systemName = systemPath(file.name);
  if (!systemName) return causeOf(ERROR_INVALID_NAME);
  if (systemName->size() >= gScratchName.size()) return causeOf(ERROR_FILENAME_EXCED_RANGE);
  // Recorded before the file exists, so that no moment leaves a name the handler does not know;
  // the name holds the process number, so it can be no other process's file.
  std::copy(systemName->begin(), systemName->end(), gScratchName.begin());
  gScratchName[systemName->size()] = L'\0';
  SetConsoleCtrlHandler(removeScratchAndEnd, TRUE);
  const HANDLE handle = CreateFileW(systemName->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    forgetScratchName();
    return causeOf(code);
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  file.named = true;
  return file;
}

Result<> reserveScratchSpace(ScratchFile& file, std::uint64_t size) {
  // The end of file moved out and back to the start: the space is taken now, or the disk is full.
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handleOf(file.handle), end, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(file.handle)) ||
      !SetFilePointerEx(handleOf(file.handle), start, nullptr, FILE_BEGIN)) {
    return causeOf(GetLastError());
  }
  return Done{};
}

Result<> writeScratchBytes(ScratchFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
    if (!WriteFile(handleOf(file.handle), bytes.data(), size, &written, nullptr)) return causeOf(GetLastError());
    // Nothing stored and no error would repeat for ever.
    if (written == 0) return causeOf(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
  return Done{};
}

Result<> nameScratchFile(ScratchFile&) { return Done{}; }

Result<> closeScratchFile(ScratchFile& file) {
  if (!CloseHandle(handleOf(std::exchange(file.handle, -1)))) return causeOf(GetLastError());
  return Done{};
}

Result<> renameScratchFile(ScratchFile& file, std::string_view path) {
  const auto from = systemPath(file.name);
  const auto to = systemPath(path);
  if (!from || !to) return causeOf(ERROR_INVALID_NAME);
  if (!MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD code = GetLastError();
    // Windows will not replace a read-only file: the attribute goes, and comes back if the move
    // still fails.
    const DWORD attributes = GetFileAttributesW(to->c_str());
    if (code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetFileAttributesW(to->c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      return causeOf(code);
    }
    if (!MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING)) {
      code = GetLastError();
      SetFileAttributesW(to->c_str(), attributes);
      return causeOf(code);
    }
  }
  file.named = false;
  forgetScratchName();
  return Done{};
}

void discardScratchFile(ScratchFile& file) noexcept {
  if (handleOf(file.handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(std::exchange(file.handle, -1)));
  // The name as the handler holds it: widening it again could fail for want of memory.
  if (file.named && gScratchName[0] != L'\0') DeleteFileW(gScratchName.data());
  file.named = false;
  forgetScratchName();
}

}  // namespace menusql
