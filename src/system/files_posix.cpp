// The file system's raw calls on POSIX systems. What only Linux has (O_TMPFILE, AT_EMPTY_PATH,
// /proc/self/fd, renameat2) stands behind a check where it is used, each with the portable way
// beside it; MENUSQL_POSIX_ONLY turns them off, so that the portable ways build and run on Linux too
// (the portable preset).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and pthread_sigmask are POSIX's, not C++'s
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "system/files_system.hpp"

namespace menusql {

namespace {

SystemError lastError() { return {errno}; }

// A scratch file is its owner's alone while it is written: every run of that owner can open it to
// judge it, whatever the file-creation mask, and no other user's run can.
constexpr mode_t kScratchMode = 0600;
constexpr mode_t kScriptMode = 0644;

// Creates a scratch file with exactly kScratchMode. The mask is set for the one call, not changed
// after it, so that no kill between two calls can leave a file that no run may open; the process
// has one thread, and no other call runs meanwhile.
int openScratch(int at, const char* name, int flags) {
  const mode_t mask = ::umask(0077);
  const int fd = ::openat(at, name, flags | O_CLOEXEC | O_NOCTTY, kScratchMode);
  const int cause = errno;
  ::umask(mask);
  errno = cause;
  return fd;
}

// Whether `name` in the directory `at` is still the file whose status is `status`.
bool IsSameFile(int at, const std::string& name, const struct stat& status) {
  struct stat named {};
  return ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == status.st_dev &&
         named.st_ino == status.st_ino;
}

int openFile(std::string_view path, int flags, mode_t mode = 0) {
  return ::open(std::string(path).c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
}

// Every signal whose default is to end the process and that a handler can catch, but SIGPIPE
// (the console's writes handle it), SIGXFSZ (ignored, so that a file size limit is a failure) and
// the signals of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT,
// SIGSYS), which sanitizers and debuggers take for their own.
sigset_t endingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signalNumber :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU}) {
    sigaddset(&ending, signalNumber);
  }
#ifdef SIGPOLL
  sigaddset(&ending, SIGPOLL);
#endif
#ifdef SIGPWR
  sigaddset(&ending, SIGPWR);
#endif
#ifdef SIGSTKFLT
  sigaddset(&ending, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) sigaddset(&ending, signalNumber);
#endif
  return ending;
}

// One bit per signal number, for the signals that ScratchFile::heldSignals records.
constexpr int kMostSignalNumber = 64;
std::uint64_t bitOf(int signalNumber) { return std::uint64_t{1} << static_cast<unsigned>(signalNumber - 1); }

// The name of the scratch file that stands in the directory, for the signal handler. A handler can
// reach nothing else, so this is the one static of the file layer; it is written only while the
// ending signals wait, and read only by the handler.
std::array<char, PATH_MAX> gScratchName{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t gScratchFolder = -1;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t gScratchNamed = 0;    // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void removeScratchAndEnd(int signalNumber) {
  if (gScratchNamed != 0) ::unlinkat(gScratchFolder, gScratchName.data(), 0);
  // Ended as the signal would have ended it, so that the parent sees the same status. Neither call
  // can fail for a valid signal number, and a handler has nothing to report a failure to.
  static_cast<void>(::signal(signalNumber, SIG_DFL));
  static_cast<void>(::raise(signalNumber));
}

// Holds the ending signals back in this thread, the one that writes; returns which of them were
// not held before, to let go later.
std::uint64_t holdEndingSignals() {
  const sigset_t ending = endingSignals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::uint64_t held = 0;
  for (int signalNumber = 1; signalNumber <= kMostSignalNumber; ++signalNumber) {
    if (sigismember(&ending, signalNumber) == 1 && sigismember(&before, signalNumber) == 0) held |= bitOf(signalNumber);
  }
  return held;
}

void releaseEndingSignals(std::uint64_t held) {
  if (held == 0) return;
  sigset_t released;
  sigemptyset(&released);
  for (int signalNumber = 1; signalNumber <= kMostSignalNumber; ++signalNumber) {
    if ((held & bitOf(signalNumber)) != 0) sigaddset(&released, signalNumber);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

// Makes the ending signals remove the named scratch file, except those the process was started to
// ignore (nohup), which stay ignored.
void removeScratchOnEndingSignals() {
  const sigset_t ending = endingSignals();
  for (int signalNumber = 1; signalNumber <= kMostSignalNumber; ++signalNumber) {
    if (sigismember(&ending, signalNumber) != 1) continue;
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removing {};
    removing.sa_handler = removeScratchAndEnd;
    sigemptyset(&removing.sa_mask);
    ::sigaction(signalNumber, &removing, nullptr);
  }
}

void closeHandle(std::intptr_t& handle) noexcept {
  if (handle >= 0) ::close(static_cast<int>(std::exchange(handle, -1)));
}

// The name is gone from the directory (published or removed): the handler must not remove it.
void forgetName(ScratchFile& file) noexcept {
  file.named = false;
  gScratchNamed = 0;
}

}  // namespace

SystemResult<> statPath(std::string_view path) {
  struct stat status {};
  if (::stat(std::string(path).c_str(), &status) != 0) return lastError();
  return Done{};
}

SystemResult<std::intptr_t> openReadOnly(std::string_view path) {
  const int fd = openFile(path, O_RDONLY);
  if (fd < 0) return lastError();
  return std::intptr_t{fd};
}

void closeFile(std::intptr_t handle) noexcept { closeHandle(handle); }

SystemResult<std::size_t> readOnce(std::intptr_t handle, std::span<char> buffer) {
  const ssize_t got = ::read(static_cast<int>(handle), buffer.data(), buffer.size());
  if (got < 0) return lastError();
  return static_cast<std::size_t>(got);
}

SystemResult<std::size_t> writeOnce(std::intptr_t handle, std::string_view bytes) {
  const ssize_t written = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
  if (written < 0) return lastError();
  return static_cast<std::size_t>(written);
}

SystemResult<> createDirectory(std::string_view path) {
  if (::mkdir(std::string(path).c_str(), 0777) != 0) return lastError();
  return Done{};
}

SystemResult<> deleteDirectory(std::string_view path) {
  if (::rmdir(std::string(path).c_str()) != 0) return lastError();
  return Done{};
}

// Setting a disposition fails only for an invalid signal number.
void ignoreFileSizeSignal() { static_cast<void>(::signal(SIGXFSZ, SIG_IGN)); }

SystemResult<ScratchFolder> openScratchFolder(std::string_view path) {
  int fd = openFile(path, O_RDONLY | O_DIRECTORY);
#if defined(O_PATH) && !defined(MENUSQL_POSIX_ONLY)
  // A folder that this user may search and write but not list still takes a script; its stale
  // files then stay, since they cannot be listed.
  if (fd < 0 && errno == EACCES) fd = openFile(path, O_PATH | O_DIRECTORY);
#endif
  if (fd < 0) return lastError();
  return ScratchFolder{.handle = fd, .path = std::string(path)};
}

void closeScratchFolder(ScratchFolder& folder) noexcept { closeHandle(folder.handle); }

bool IsFolderInPlace(const ScratchFolder& folder) {
  struct stat opened {};
  struct stat atPath {};
  if (::fstat(static_cast<int>(folder.handle), &opened) != 0) return false;
  if (::stat(folder.path.c_str(), &atPath) != 0) return false;
  return opened.st_dev == atPath.st_dev && opened.st_ino == atPath.st_ino;
}

std::vector<std::string> fileNamesIn(const ScratchFolder& folder) {
  std::vector<std::string> names;
  // A descriptor of its own, so that the listing starts at the beginning and closes with it.
  const int listed = ::openat(static_cast<int>(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return names;
  DIR* const entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) names.emplace_back(&entry->d_name[0]);
  ::closedir(entries);
  return names;
}

void removeUnheldFile(const ScratchFolder& folder, std::string_view name) noexcept {
  try {
    const int at = static_cast<int>(folder.handle);
    const std::string entry(name);
    // A file that cannot be opened cannot be judged, and is left alone.
    const int fd = ::openat(at, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    // Locked without waiting: a live run holds its file's lock until it is published or removed.
    // The name is removed only while it still names the file judged.
    if (struct stat status{}; ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                              ::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsSameFile(at, entry, status)) {
      ::unlinkat(at, entry.c_str(), 0);
    }
    ::close(fd);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): out of memory; the next run tries again
  }
}

SystemResult<ScratchFile> createUnnamedScratchFile([[maybe_unused]] const ScratchFolder& folder) {
  ScratchFile file;
#if defined(O_TMPFILE) && !defined(MENUSQL_POSIX_ONLY)
  // Unnamed until it is complete, so that even SIGKILL leaves nothing behind. File systems without
  // support refuse with EOPNOTSUPP (EISDIR on kernels before 3.11).
  const int unnamed = openScratch(static_cast<int>(folder.handle), ".", O_TMPFILE | O_WRONLY);
  if (unnamed < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return lastError();
    return file;
  }
  file.handle = unnamed;
  file.holder = ::fcntl(unnamed, F_DUPFD_CLOEXEC, 0);
  if (file.holder < 0) {
    const SystemError cause = lastError();
    closeHandle(file.handle);
    return cause;
  }
#endif
  return file;
}

SystemResult<Naming> createNamedScratchFile(const ScratchFolder& folder, std::string_view name, ScratchFile& file) {
  if (name.size() >= gScratchName.size()) return SystemError{ENAMETOOLONG};
  const int at = static_cast<int>(folder.handle);
  // The name is recorded for the handler before the file exists, with the signals held back, so
  // that no moment leaves a name the handler does not know.
  file.heldSignals |= holdEndingSignals();
  std::memcpy(gScratchName.data(), name.data(), name.size());
  gScratchName[name.size()] = '\0';
  gScratchFolder = at;
  const int fd = openScratch(at, gScratchName.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd < 0) {
    const SystemError cause = lastError();
    releaseEndingSignals(std::exchange(file.heldSignals, 0U));
    if (cause.code == EEXIST) return Naming::taken;
    return cause;
  }
  file.handle = fd;
  file.name = std::string(name);
  file.named = true;
  gScratchNamed = 1;
  // The lock tells other runs that this file is alive. Another run's sweep may have judged the file
  // in the moment before it was locked: then it is given up for another name. Where the file system
  // has no locks, the file is still written; no run can then judge it, and none removes it.
  struct stat status {};
  const bool lost = (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ::fstat(fd, &status) != 0 ||
                    !IsSameFile(at, file.name, status);
  file.holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const SystemError cause = lastError();
  removeScratchOnEndingSignals();
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
  if (lost) {
    discardScratchFile(file, folder);
    file = ScratchFile{};
    return Naming::taken;
  }
  if (file.holder < 0) return cause;
  return Naming::made;
}

std::optional<FreeSpace> freeSpaceFor(const ScratchFile& file, const ScratchFolder& /*folder*/) {
  struct statvfs space {};
  if (::fstatvfs(static_cast<int>(file.handle), &space) != 0) return std::nullopt;
  return FreeSpace{.bytes = std::uint64_t{space.f_bavail} * space.f_frsize, .blockBytes = space.f_frsize};
}

SystemResult<> reserveScratchSpace([[maybe_unused]] ScratchFile& file, [[maybe_unused]] std::uint64_t size) {
// posix_fallocate is POSIX's, but of its advisory information option, which macOS lacks; without
// it the writes themselves find a full disk.
#if defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return SystemError{EFBIG};
  if (const int cause = ::posix_fallocate(static_cast<int>(file.handle), 0, static_cast<off_t>(size)); cause != 0) {
    return SystemError{cause};
  }
#endif
  return Done{};
}

SystemResult<> closeScratchFile(ScratchFile& file) {
  // After close, even a failed one, the descriptor is gone (Linux) and must not be closed again.
  if (::close(static_cast<int>(std::exchange(file.handle, -1))) != 0) return lastError();
  return Done{};
}

void giveScriptMode(ScratchFile& file) noexcept {
  // The mask is read by setting it, and set back at once: no call reads it alone.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Interrupted before it did anything, it is made again; any other failure is the file system's
  // refusal of permission bits.
  while (::fchmod(static_cast<int>(file.holder), kScriptMode & ~mask) != 0 && errno == EINTR) {
  }
}

void beginPublishing(ScratchFile& file) { file.heldSignals |= holdEndingSignals(); }

void endPublishing(ScratchFile& file) noexcept { releaseEndingSignals(std::exchange(file.heldSignals, 0U)); }

SystemResult<Naming> publishScratchFile(ScratchFile& file, const ScratchFolder& folder, std::string_view name,
                                        PublishStep step) {
  const int at = static_cast<int>(folder.handle);
  const std::string target(name);
  // Each call below fails with EEXIST where the name is taken, and never replaces: but for the
  // rename of renameIfFree, which the name seen free and the folder's lock stand for.
  int made = -1;
  switch (step) {
    case PublishStep::linkDescriptor:
#if defined(AT_EMPTY_PATH) && !defined(MENUSQL_POSIX_ONLY)
      made = ::linkat(static_cast<int>(file.holder), "", at, target.c_str(), AT_EMPTY_PATH);
#else
      errno = ENOSYS;
#endif
      break;
    case PublishStep::linkProcEntry: {
#if defined(__linux__) && !defined(MENUSQL_POSIX_ONLY)
      const std::string self = "/proc/self/fd/" + std::to_string(file.holder);
      made = ::linkat(AT_FDCWD, self.c_str(), at, target.c_str(), AT_SYMLINK_FOLLOW);
#else
      errno = ENOSYS;
#endif
      break;
    }
    case PublishStep::renameNoReplace:
#if defined(RENAME_NOREPLACE) && !defined(MENUSQL_POSIX_ONLY)
      made = ::renameat2(at, file.name.c_str(), at, target.c_str(), RENAME_NOREPLACE);
#else
      errno = ENOSYS;
#endif
      break;
    case PublishStep::linkName:
      made = ::linkat(at, file.name.c_str(), at, target.c_str(), 0);
      if (made == 0) ::unlinkat(at, file.name.c_str(), 0);
      break;
    case PublishStep::renameIfFree: {
      struct stat status {};
      if (::fstatat(at, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return Naming::taken;
      if (errno != ENOENT) return lastError();
      made = ::renameat(at, file.name.c_str(), at, target.c_str());
      break;
    }
  }
  if (made != 0) {
    if (errno == EEXIST) return Naming::taken;
    return lastError();
  }
  if (file.named) forgetName(file);
  return Naming::made;
}

bool IsStepUnavailable(PublishStep step, SystemError error) {
  switch (step) {
    // Without the privilege to link by descriptor the kernel says ENOENT; without /proc, ENOENT too.
    case PublishStep::linkDescriptor:
    case PublishStep::linkProcEntry:
      return error.code == ENOENT || error.code == EPERM || error.code == EACCES || error.code == ENOSYS ||
             error.code == EOPNOTSUPP || error.code == EINVAL || error.code == EXDEV;
    // A file system without the flag refuses it with EINVAL; FUSE and old kernels say ENOSYS.
    case PublishStep::renameNoReplace: return error.code == EINVAL || error.code == ENOSYS || error.code == EOPNOTSUPP;
    // vfat and many network file systems have no hard links.
    case PublishStep::linkName:
      return error.code == EPERM || error.code == ENOSYS || error.code == EOPNOTSUPP || error.code == EMLINK;
    case PublishStep::renameIfFree: return false;
  }
  return false;
}

SystemResult<> tryLockFolder(const ScratchFolder& folder) {
  if (::flock(static_cast<int>(folder.handle), LOCK_EX | LOCK_NB) != 0) return lastError();
  return Done{};
}

void unlockFolder(const ScratchFolder& folder) noexcept { ::flock(static_cast<int>(folder.handle), LOCK_UN); }

void unpublish(const ScratchFolder& folder, const std::string& name) noexcept {
  ::unlinkat(static_cast<int>(folder.handle), name.c_str(), 0);
}

void discardScratchFile(ScratchFile& file, const ScratchFolder& folder) noexcept {
  closeHandle(file.handle);
  // The name goes while the file is still held, so that no other run takes it for stale meanwhile.
  if (file.named) ::unlinkat(static_cast<int>(folder.handle), file.name.c_str(), 0);
  forgetName(file);
  closeHandle(file.holder);
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
}

}  // namespace menusql
