// The file system's raw calls on Windows, through the wide-character API: paths arrive as UTF-8
// and are widened, so a Chinese folder or file name works whatever the code page.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/utf16.hpp"
#include "system/files_system.hpp"
#include "system/long_path_windows.hpp"

namespace menusql {
namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

SystemError lastError() { return {static_cast<int>(GetLastError())}; }

// A long path is made absolute and prefixed, so that it works where long paths are not enabled
// system-wide.
std::wstring systemPath(std::string_view path) { return extendedLengthPath(widen(path)); }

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

// A name in the folder as a path, with the separator the folder's path uses.
std::string pathIn(const ScratchFolder& folder, std::string_view name) {
  std::string path = folder.path;
  path.append("/").append(name);
  return path;
}

void closeHandle(std::intptr_t& handle) noexcept {
  if (handleOf(handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(std::exchange(handle, -1)));
}

}  // namespace

SystemResult<> statPath(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &attributes)) return lastError();
  return Done{};
}

SystemResult<std::intptr_t> openReadOnly(std::string_view path) {
  // Backup semantics let a directory open like a file; its first read then fails.
  const HANDLE handle = CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  return reinterpret_cast<std::intptr_t>(handle);
}

void closeFile(std::intptr_t handle) noexcept { closeHandle(handle); }

SystemResult<std::size_t> readOnce(std::intptr_t handle, std::span<char> buffer) {
  DWORD count = 0;
  if (!ReadFile(handleOf(handle), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
    return lastError();
  }
  return std::size_t{count};
}

SystemResult<std::size_t> writeOnce(std::intptr_t handle, std::string_view bytes) {
  DWORD written = 0;
  if (!WriteFile(handleOf(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return lastError();
  }
  return std::size_t{written};
}

SystemResult<> createDirectory(std::string_view path) {
  if (!CreateDirectoryW(systemPath(path).c_str(), nullptr)) return lastError();
  return Done{};
}

SystemResult<> deleteDirectory(std::string_view path) {
  if (!RemoveDirectoryW(systemPath(path).c_str())) return lastError();
  return Done{};
}

void ignoreFileSizeSignal() {}

SystemResult<ScratchFolder> openScratchFolder(std::string_view path) {
  // The folder is found again by its path at each step: a folder that holds an open file cannot be
  // moved on Windows, so that the path keeps naming the folder opened. A missing one fails where
  // the scratch file is made in it, as it always has.
  return ScratchFolder{.handle = 0, .path = std::string(path)};
}

void closeScratchFolder(ScratchFolder& /*folder*/) noexcept {}

bool IsFolderInPlace(const ScratchFolder& /*folder*/) { return true; }

std::vector<std::string> fileNamesIn(const ScratchFolder& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(systemPath(folder.path + "/*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      names.push_back(narrow(found.cFileName));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void removeUnheldFile(const ScratchFolder& folder, std::string_view name) noexcept {
  try {
    // Opened without sharing, it opens only where no run holds it; closing it then deletes it.
    const HANDLE file = CreateFileW(systemPath(pathIn(folder, name)).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): out of memory; the next run tries again
  }
}

SystemResult<ScratchFile> createUnnamedScratchFile(const ScratchFolder& /*folder*/) { return ScratchFile{}; }

SystemResult<Naming> createNamedScratchFile(const ScratchFolder& folder, std::string_view name, ScratchFile& file) {
  static const bool handlerSet = SetConsoleCtrlHandler(awaitAnnouncement, TRUE) != FALSE;
  static_cast<void>(handlerSet);
  // Shared for deletion, so that the publish can move it while it is held; shared for nothing
  // else, so that no other run can open it to take it for stale.
  const HANDLE handle = CreateFileW(systemPath(pathIn(folder, name)).c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const SystemError cause = lastError();
    if (cause.code == ERROR_FILE_EXISTS || cause.code == ERROR_ALREADY_EXISTS) return Naming::taken;
    return cause;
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
    return lastError();
  }
  file.holder = reinterpret_cast<std::intptr_t>(holder);
  return Naming::made;
}

std::optional<FreeSpace> freeSpaceFor(const ScratchFile& /*file*/, const ScratchFolder& folder) {
  const std::wstring path = systemPath(folder.path + "/");
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  // NTFS keeps a file's map in its own record, which grows by little: its clusters are counted
  // like any file system's blocks, at the usual cluster size where the system cannot tell it.
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  std::uint64_t cluster = 4096;
  if (GetDiskFreeSpaceW(path.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    cluster = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  }
  return FreeSpace{.bytes = std::uint64_t{available.QuadPart}, .blockBytes = cluster};
}

SystemResult<> reserveScratchSpace(ScratchFile& file, std::uint64_t size) {
  // The end of file moved out and back to the start: the space is taken now, or the disk is full.
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handleOf(file.handle), end, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(file.handle)) ||
      !SetFilePointerEx(handleOf(file.handle), start, nullptr, FILE_BEGIN)) {
    return lastError();
  }
  return Done{};
}

SystemResult<> closeScratchFile(ScratchFile& file) {
  if (!CloseHandle(handleOf(std::exchange(file.handle, -1)))) return lastError();
  return Done{};
}

void giveScriptMode(ScratchFile& /*file*/) noexcept {}

void beginPublishing(ScratchFile& /*file*/) { gPublishing.store(true); }

void endPublishing(ScratchFile& /*file*/) noexcept { gPublishing.store(false); }

SystemResult<Naming> publishScratchFile(ScratchFile& file, const ScratchFolder& folder, std::string_view name,
                                        PublishStep step) {
  // A move without MOVEFILE_REPLACE_EXISTING never replaces what stands at the name, on every file
  // system: the other steps are for systems that lack such a step.
  if (step != PublishStep::renameNoReplace) return SystemError{ERROR_NOT_SUPPORTED};
  const std::wstring from = systemPath(pathIn(folder, file.name));
  const std::wstring to = systemPath(pathIn(folder, name));
  // A file marked for deletion cannot be moved: the mark goes first, and comes back if the move
  // fails.
  static_cast<void>(markForDeletion(file.holder, false));
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
    const SystemError cause = lastError();
    static_cast<void>(markForDeletion(file.holder, true));
    if (cause.code == ERROR_ALREADY_EXISTS || cause.code == ERROR_FILE_EXISTS) return Naming::taken;
    return cause;
  }
  file.named = false;
  closeHandle(file.holder);
  return Naming::made;
}

bool IsStepUnavailable(PublishStep /*step*/, SystemError error) { return error.code == ERROR_NOT_SUPPORTED; }

SystemResult<> tryLockFolder(const ScratchFolder& /*folder*/) { return Done{}; }

void unlockFolder(const ScratchFolder& /*folder*/) noexcept {}

void unpublish(const ScratchFolder& folder, const std::string& name) noexcept {
  try {
    DeleteFileW(systemPath(pathIn(folder, name)).c_str());
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): nothing more can be done
  }
}

void discardScratchFile(ScratchFile& file, const ScratchFolder& folder) noexcept {
  closeHandle(file.handle);
  // Marked for deletion, the file goes with its last handle; where the mark cannot be set, by name.
  const bool marked = !file.named || markForDeletion(file.holder, true);
  closeHandle(file.holder);
  if (!marked) unpublish(folder, file.name);
  file.named = false;
}

}  // namespace menusql
