// The file system on Windows, through the wide-character API: paths arrive as UTF-8 and are
// widened, so a Chinese folder or file name works whatever the code page.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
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

// Whether a script is being published and announced, for the console control handler, which runs
// on a thread of its own: the one static of the file layer. Atomic, since two threads share it.
std::atomic<bool> gPublishing{false};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Ctrl+C, Ctrl+Break and closing the console end the process. A scratch file needs nothing from
// here: it is marked for deletion, so it goes with the process's handles however the process ends.
// A publish under way is let finish with its announcement first, so that a published script is
// never left without its success message.
BOOL WINAPI awaitAnnouncement(DWORD /*event*/) {
  while (gPublishing.load()) Sleep(1);
  return FALSE;  // on to the default handler, which ends the process
}

// Marks the open file for deletion when its last handle closes, or takes the mark back.
bool markForDeletion(std::intptr_t handle, bool deletes) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deletes ? TRUE : FALSE;
  return SetFileInformationByHandle(handleOf(handle), FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

void closeHandle(std::intptr_t& handle) noexcept {
  if (handleOf(handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(std::exchange(handle, -1)));
}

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

Result<> removeDirectory(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureOf("rmdir", path, ERROR_INVALID_NAME)};
  if (!RemoveDirectoryW(systemName->c_str())) return Failure{failureOf("rmdir", path, GetLastError())};
  return Done{};
}

std::intptr_t lockScratchDirectory(std::string_view /*directory*/) { return 0; }

void unlockScratchDirectory(std::intptr_t /*lock*/) noexcept {}

void removeStaleScratchFiles(std::string_view directory) {
  try {
    const auto pattern = systemPath(std::string(directory) + "/.menusql-*.tmp");
    if (!pattern) return;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern->c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
          !IsScratchName(narrow(found.cFileName))) {
        continue;
      }
      // Opened without sharing, it opens only where no run holds it; closing it then deletes it.
      const auto stale = systemPath(std::string(directory) + "/" + narrow(found.cFileName));
      if (!stale) continue;
      const HANDLE file = CreateFileW(stale->c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): out of memory; the next run tries again
  }
}

Result<ScratchFile> createUnnamedScratchFile(std::string_view /*directory*/, std::string_view path) {
  if (!systemPath(path)) return causeOf(ERROR_INVALID_NAME);
  return ScratchFile{};
}

Result<Naming> createNamedScratchFile(std::string_view name, ScratchFile& file) {
  const auto systemName = systemPath(name);
  if (!systemName) return causeOf(ERROR_INVALID_NAME);
  static const bool handlerSet = SetConsoleCtrlHandler(awaitAnnouncement, TRUE) != FALSE;
  static_cast<void>(handlerSet);
  // Shared for deletion, so that the publish can move it while it is held; shared for nothing
  // else, so that no other run can open it to take it for stale.
  const HANDLE handle = CreateFileW(systemName->c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Naming::taken;
    return causeOf(code);
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  file.name = std::string(name);
  file.named = true;
  // Marked for deletion at once: from here, however the process ends (Ctrl+C, a closed console,
  // Task Manager), the system removes the file with its last handle. Where the file system cannot
  // mark it, a later run removes it as stale.
  static_cast<void>(markForDeletion(file.handle, true));
  HANDLE holder = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &holder, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return causeOf(GetLastError());
  }
  file.holder = reinterpret_cast<std::intptr_t>(holder);
  return Naming::made;
}

std::optional<std::uint64_t> freeSpaceFor(const ScratchFile& /*file*/, std::string_view directory) {
  const auto systemDirectory = systemPath(std::string(directory) + "/");
  ULARGE_INTEGER available{};
  if (!systemDirectory || !GetDiskFreeSpaceExW(systemDirectory->c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return std::uint64_t{available.QuadPart};
}

std::string noSpaceCause() { return systemMessage(ERROR_DISK_FULL); }
std::string nameTakenCause() { return systemMessage(ERROR_ALREADY_EXISTS); }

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

Result<> closeScratchFile(ScratchFile& file) {
  if (!CloseHandle(handleOf(std::exchange(file.handle, -1)))) return causeOf(GetLastError());
  return Done{};
}

void beginPublishing(ScratchFile& /*file*/) { gPublishing.store(true); }

void endPublishing(ScratchFile& /*file*/) noexcept { gPublishing.store(false); }

Result<Naming> publishScratchFile(ScratchFile& file, std::string_view path) {
  const auto from = systemPath(file.name);
  const auto to = systemPath(path);
  if (!from || !to) return causeOf(ERROR_INVALID_NAME);
  // A file marked for deletion cannot be moved: the mark goes first, and comes back if the move
  // fails. Without MOVEFILE_REPLACE_EXISTING the move never replaces what stands at `path`.
  static_cast<void>(markForDeletion(file.holder, false));
  if (!MoveFileExW(from->c_str(), to->c_str(), 0)) {
    const DWORD code = GetLastError();
    static_cast<void>(markForDeletion(file.holder, true));
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Naming::taken;
    return causeOf(code);
  }
  file.named = false;
  closeHandle(file.holder);
  return Naming::made;
}

void unpublish(const std::string& path) noexcept {
  try {
    if (const auto systemName = systemPath(path)) DeleteFileW(systemName->c_str());
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): nothing more can be done
  }
}

void discardScratchFile(ScratchFile& file) noexcept {
  closeHandle(file.handle);
  // Marked for deletion, the file goes with its last handle; where the mark cannot be set, by name.
  const bool marked = !file.named || markForDeletion(file.holder, true);
  closeHandle(file.holder);
  if (!marked) unpublish(file.name);
  file.named = false;
}

}  // namespace menusql
