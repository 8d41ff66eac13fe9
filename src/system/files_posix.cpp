// The file system's raw calls on POSIX systems.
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
volatile sig_atomic_t gScratchNamed = 0;    // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void removeScratchAndEnd(int signalNumber) {
  if (gScratchNamed != 0) ::unlink(gScratchName.data());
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

SystemResult<std::intptr_t> lockScratchDirectory(std::string_view directory) {
  const int fd = openFile(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return lastError();
  if (::flock(fd, LOCK_EX) != 0) {
    const SystemError cause = lastError();
    ::close(fd);
    return cause;
  }
  return std::intptr_t{fd};
}

void unlockScratchDirectory(std::intptr_t lock) noexcept { closeHandle(lock); }

std::vector<std::string> fileNamesIn(std::string_view directory) {
  std::vector<std::string> names;
  DIR* const entries = ::opendir(std::string(directory).c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = ::readdir(entries)) names.emplace_back(&entry->d_name[0]);
  ::closedir(entries);
  return names;
}

void removeUnheldFile(std::string_view path) noexcept {
  try {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(name.c_str());
    }
    ::close(fd);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): out of memory; the next run tries again
  }
}

SystemResult<ScratchFile> createUnnamedScratchFile([[maybe_unused]] std::string_view directory) {
  ScratchFile file;
#ifdef O_TMPFILE
  // Unnamed until it is complete, so that even SIGKILL leaves nothing behind. File systems without
  // support refuse with EOPNOTSUPP (EISDIR on kernels before 3.11).
  const int unnamed = openFile(directory, O_TMPFILE | O_WRONLY, 0644);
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

SystemResult<Naming> createNamedScratchFile(std::string_view name, ScratchFile& file) {
  if (name.size() >= gScratchName.size()) return SystemError{ENAMETOOLONG};
  // The name is recorded for the handler before the file exists, with the signals held back, so
  // that no moment leaves a name the handler does not know.
  file.heldSignals |= holdEndingSignals();
  std::memcpy(gScratchName.data(), name.data(), name.size());
  gScratchName[name.size()] = '\0';
  const int fd = openFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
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
  // The lock tells other runs that this file is alive. Where the file system has no locks, the
  // file is still written: no run may then remove it, since no run can take the directory's lock.
  static_cast<void>(::flock(fd, LOCK_EX | LOCK_NB));
  file.holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const SystemError cause = lastError();
  removeScratchOnEndingSignals();
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
  if (file.holder < 0) return cause;
  return Naming::made;
}

std::optional<std::uint64_t> freeSpaceFor(const ScratchFile& file, std::string_view /*directory*/) {
  struct statvfs space {};
  if (::fstatvfs(static_cast<int>(file.handle), &space) != 0) return std::nullopt;
  return std::uint64_t{space.f_bavail} * space.f_frsize;
}

SystemResult<> reserveScratchSpace(ScratchFile& file, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return SystemError{EFBIG};
  if (const int cause = ::posix_fallocate(static_cast<int>(file.handle), 0, static_cast<off_t>(size)); cause != 0) {
    return SystemError{cause};
  }
  return Done{};
}

SystemResult<> closeScratchFile(ScratchFile& file) {
  // After close, even a failed one, the descriptor is gone (Linux) and must not be closed again.
  if (::close(static_cast<int>(std::exchange(file.handle, -1))) != 0) return lastError();
  return Done{};
}

void beginPublishing(ScratchFile& file) { file.heldSignals |= holdEndingSignals(); }

void endPublishing(ScratchFile& file) noexcept { releaseEndingSignals(std::exchange(file.heldSignals, 0U)); }

SystemResult<Naming> publishScratchFile(ScratchFile& file, std::string_view path) {
  const std::string target(path);
  if (!file.named) {
    // linkat never replaces: EEXIST where the name is taken. By the descriptor alone where the
    // system permits it; else through its entry in /proc.
    if (::linkat(static_cast<int>(file.holder), "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) {
      return Naming::made;
    }
    if (errno == EEXIST) return Naming::taken;
    const std::string self = "/proc/self/fd/" + std::to_string(file.holder);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return Naming::made;
    if (errno == EEXIST) return Naming::taken;
    return Naming::unavailable;
  }
  // A rename that never replaces, where the file system has one; else a link, which never replaces
  // either, and the scratch name removed after it.
  if (::renameat2(AT_FDCWD, file.name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    forgetName(file);
    return Naming::made;
  }
  if (errno == EEXIST) return Naming::taken;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return lastError();
  if (::link(file.name.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return Naming::taken;
    return lastError();
  }
  ::unlink(file.name.c_str());
  forgetName(file);
  return Naming::made;
}

void unpublish(const std::string& path) noexcept { ::unlink(path.c_str()); }

void discardScratchFile(ScratchFile& file) noexcept {
  closeHandle(file.handle);
  // The name goes while the file is still held, so that no other run takes it for stale meanwhile.
  if (file.named) ::unlink(file.name.c_str());
  forgetName(file);
  closeHandle(file.holder);
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
}

}  // namespace menusql
