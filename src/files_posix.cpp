// The file system on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and sigprocmask are POSIX's, not C++'s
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

#include "files.hpp"
#include "files_system.hpp"

namespace menusql {

namespace {

// glibc declares the GNU strerror_r, which returns the text; other C libraries the POSIX one,
// which fills the buffer and returns 0. Overloading on the result serves both.
[[maybe_unused]] const char* messageOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* messageOf(const char* result, const char* /*buffer*/) { return result; }

// The system reads a path up to its first NUL byte, so a path that holds one would name another
// file than the one asked for: such a path is refused with EINVAL instead.
std::optional<std::string> systemPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

Failure causeOf(int code) { return Failure{systemMessage(code)}; }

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

// Holds the ending signals back; returns which of them were not held before, to let go later.
std::uint64_t holdEndingSignals() {
  const sigset_t ending = endingSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &ending, &before);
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
  ::sigprocmask(SIG_UNBLOCK, &released, nullptr);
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

std::string systemMessage(int code) {
  std::array<char, 256> buffer{};
  if (const char* message = messageOf(::strerror_r(code, buffer.data(), buffer.size()), buffer.data())) return message;
  return "Unknown error " + std::to_string(code);
}

Result<bool> PathExists(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureText("stat", path, EINVAL)};
  struct stat status {};
  if (::stat(systemName->c_str(), &status) == 0) return true;
  // ENOTDIR: a leading part of the path is no directory, so nothing can stand at the path.
  // Windows reports the same case as "path not found".
  if (const int cause = errno; cause != ENOENT && cause != ENOTDIR) return Failure{failureText("stat", path, cause)};
  return false;
}

InputFile::~InputFile() {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

Result<InputFile> openForReading(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureText("open", path, EINVAL)};
  const int fd = openRetrying(systemName->c_str(), O_RDONLY);
  if (fd < 0) return Failure{failureText("open", path, errno)};
  return InputFile(fd, path);
}

Result<std::size_t> readChunk(InputFile& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(file.handle), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) break;
  }
  return Failure{failureText("read", file.path, errno)};
}

Result<> makeDirectory(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureText("mkdir", path, EINVAL)};
  if (::mkdir(systemName->c_str(), 0777) != 0) return Failure{failureText("mkdir", path, errno)};
  return Done{};
}

// Setting a disposition fails only for an invalid signal number.
void ignoreFileSizeSignal() { static_cast<void>(::signal(SIGXFSZ, SIG_IGN)); }

Result<> removeDirectory(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return Failure{failureText("rmdir", path, EINVAL)};
  if (::rmdir(systemName->c_str()) != 0) return Failure{failureText("rmdir", path, errno)};
  return Done{};
}

std::intptr_t lockScratchDirectory(std::string_view directory) {
  const auto systemDirectory = systemPath(directory);
  if (!systemDirectory) return -1;
  const int fd = openRetrying(systemDirectory->c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int locked = -1;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void unlockScratchDirectory(std::intptr_t lock) noexcept { closeHandle(lock); }

void removeStaleScratchFiles(std::string_view directory) {
  const auto systemDirectory = systemPath(directory);
  if (!systemDirectory) return;
  DIR* const entries = ::opendir(systemDirectory->c_str());
  if (entries == nullptr) return;
  const int directoryFD = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    const char* const name = &entry->d_name[0];
    if (!IsScratchName(name)) continue;
    // Never a link followed or a FIFO waited for: only a regular file that nobody holds goes.
    const int fd = ::openat(directoryFD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(directoryFD, name, 0);
    }
    ::close(fd);
  }
  ::closedir(entries);
}

Result<ScratchFile> createUnnamedScratchFile(std::string_view directory, std::string_view path) {
  const auto systemDirectory = systemPath(directory);
  if (!systemDirectory || !systemPath(path)) return causeOf(EINVAL);
  ScratchFile file;
#ifdef O_TMPFILE
  // Unnamed until it is complete, so that even SIGKILL leaves nothing behind. File systems without
  // support refuse with EOPNOTSUPP (EISDIR on kernels before 3.11).
  const int unnamed = openRetrying(systemDirectory->c_str(), O_TMPFILE | O_WRONLY, 0644);
  if (unnamed < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return causeOf(errno);
    return file;
  }
  file.handle = unnamed;
  file.holder = ::fcntl(unnamed, F_DUPFD_CLOEXEC, 0);
  if (file.holder < 0) {
    const int cause = errno;
    closeHandle(file.handle);
    return causeOf(cause);
  }
#endif
  return file;
}

Result<Naming> createNamedScratchFile(std::string_view name, ScratchFile& file) {
  const auto systemName = systemPath(name);
  if (!systemName) return causeOf(EINVAL);
  if (systemName->size() >= gScratchName.size()) return causeOf(ENAMETOOLONG);
  // The name is recorded for the handler before the file exists, with the signals held back, so
  // that no moment leaves a name the handler does not know.
  file.heldSignals |= holdEndingSignals();
  std::memcpy(gScratchName.data(), systemName->c_str(), systemName->size() + 1);
  const int fd = openRetrying(systemName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int cause = errno;
    releaseEndingSignals(std::exchange(file.heldSignals, 0U));
    if (cause == EEXIST) return Naming::taken;
    return causeOf(cause);
  }
  file.handle = fd;
  file.name = *systemName;
  file.named = true;
  gScratchNamed = 1;
  // The lock tells other runs that this file is alive. Where the file system has no locks, the
  // file is still written: no run may then remove it, since no run can take the directory's lock.
  static_cast<void>(::flock(fd, LOCK_EX | LOCK_NB));
  file.holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  removeScratchOnEndingSignals();
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
  if (file.holder < 0) return causeOf(errno);
  return Naming::made;
}

std::optional<std::uint64_t> freeSpaceFor(const ScratchFile& file, std::string_view /*directory*/) {
  struct statvfs space {};
  if (::fstatvfs(static_cast<int>(file.handle), &space) != 0) return std::nullopt;
  return std::uint64_t{space.f_bavail} * space.f_frsize;
}

std::string noSpaceCause() { return systemMessage(ENOSPC); }
std::string nameTakenCause() { return systemMessage(EEXIST); }

Result<> reserveScratchSpace(ScratchFile& file, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return causeOf(EFBIG);
  int cause = 0;
  do cause = ::posix_fallocate(static_cast<int>(file.handle), 0, static_cast<off_t>(size));
  while (cause == EINTR);
  if (cause != 0) return causeOf(cause);
  return Done{};
}

Result<> writeScratchBytes(ScratchFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(file.handle), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return causeOf(errno);
    // Nothing stored although bytes remain would repeat for ever; it is taken as a full device.
    if (written == 0) return causeOf(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Done{};
}

Result<> closeScratchFile(ScratchFile& file) {
  // After close, even a failed one, the descriptor is gone (Linux) and must not be closed again.
  const int result = ::close(static_cast<int>(std::exchange(file.handle, -1)));
  if (result != 0 && errno != EINTR) return causeOf(errno);
  return Done{};
}

void beginPublishing(ScratchFile& file) { file.heldSignals |= holdEndingSignals(); }

void endPublishing(ScratchFile& file) noexcept { releaseEndingSignals(std::exchange(file.heldSignals, 0U)); }

Result<Naming> publishScratchFile(ScratchFile& file, std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return causeOf(EINVAL);
  if (!file.named) {
    // linkat never replaces: EEXIST where the name is taken. By the descriptor alone where the
    // system permits it; else through its entry in /proc.
    if (::linkat(static_cast<int>(file.holder), "", AT_FDCWD, systemName->c_str(), AT_EMPTY_PATH) == 0) {
      return Naming::made;
    }
    if (errno == EEXIST) return Naming::taken;
    const std::string self = "/proc/self/fd/" + std::to_string(file.holder);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, systemName->c_str(), AT_SYMLINK_FOLLOW) == 0) return Naming::made;
    if (errno == EEXIST) return Naming::taken;
    return Naming::unavailable;
  }
  // A rename that never replaces, where the file system has one; else a link, which never replaces
  // either, and the scratch name removed after it.
  if (::renameat2(AT_FDCWD, file.name.c_str(), AT_FDCWD, systemName->c_str(), RENAME_NOREPLACE) == 0) {
    forgetName(file);
    return Naming::made;
  }
  if (errno == EEXIST) return Naming::taken;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return causeOf(errno);
  if (::link(file.name.c_str(), systemName->c_str()) != 0) {
    if (errno == EEXIST) return Naming::taken;
    return causeOf(errno);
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
