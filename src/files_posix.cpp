// The file system on POSIX systems.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and sigprocmask are POSIX's, not C++'s
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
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

// The signals that end a run from the terminal or from a process manager, and that a scratch
// file's name must not outlive.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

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
unsigned holdEndingSignals() {
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  for (const int signalNumber : kEndingSignals) sigaddset(&ending, signalNumber);
  ::sigprocmask(SIG_BLOCK, &ending, &before);
  unsigned held = 0;
  for (unsigned i = 0; i != kEndingSignals.size(); ++i) {
    if (sigismember(&before, kEndingSignals[i]) == 0) held |= 1U << i;
  }
  return held;
}

void releaseEndingSignals(unsigned held) {
  if (held == 0) return;
  sigset_t released;
  sigemptyset(&released);
  for (unsigned i = 0; i != kEndingSignals.size(); ++i) {
    if ((held & (1U << i)) != 0) sigaddset(&released, kEndingSignals[i]);
  }
  ::sigprocmask(SIG_UNBLOCK, &released, nullptr);
}

// Makes the ending signals remove the named scratch file, except those the process was started to
// ignore (nohup), which stay ignored.
void removeScratchOnEndingSignals() {
  for (const int signalNumber : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removing {};
    removing.sa_handler = removeScratchAndEnd;
    sigemptyset(&removing.sa_mask);
    ::sigaction(signalNumber, &removing, nullptr);
  }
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

Result<ScratchFile> createScratchFile(std::string_view directory, std::string_view namePrefix) {
  // The name is checked even where the file starts unnamed: it is the name that the file gets.
  const auto systemDirectory = systemPath(directory);
  if (!systemDirectory || !systemPath(namePrefix)) return causeOf(EINVAL);
  ScratchFile file;
  file.name = std::string(namePrefix) + std::to_string(::getpid());
  if (file.name.size() >= gScratchName.size()) return causeOf(ENAMETOOLONG);
#ifdef O_TMPFILE
  // Unnamed until it is complete, so that even SIGKILL leaves nothing behind. File systems without
  // support refuse with EOPNOTSUPP (EISDIR on kernels before 3.11).
  const int unnamed = openRetrying(systemDirectory->c_str(), O_TMPFILE | O_WRONLY, 0644);
  if (unnamed >= 0) {
    file.handle = unnamed;
    return file;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return causeOf(errno);
#endif
  // The name is recorded for the handler before the file exists, with the signals held back, so
  // that no moment leaves a name the handler does not know.
  file.heldSignals = holdEndingSignals();
  std::memcpy(gScratchName.data(), file.name.c_str(), file.name.size() + 1);
  const int fd = openRetrying(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int cause = errno;
    releaseEndingSignals(file.heldSignals);
    return causeOf(cause);
  }
  file.handle = fd;
  file.named = true;
  gScratchNamed = 1;
  removeScratchOnEndingSignals();
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
  return file;
}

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

Result<> nameScratchFile(ScratchFile& file) {
  file.heldSignals |= holdEndingSignals();
  if (file.named) return Done{};
  // The descriptor's entry in /proc names the unnamed file; linking by descriptor alone
  // (AT_EMPTY_PATH) needs a privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(file.handle);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file.name.c_str(), AT_SYMLINK_FOLLOW) != 0) return causeOf(errno);
  file.named = true;
  return Done{};
}

Result<> closeScratchFile(ScratchFile& file) {
  // After close, even a failed one, the descriptor is gone (Linux) and must not be closed again.
  const int result = ::close(static_cast<int>(std::exchange(file.handle, -1)));
  if (result != 0 && errno != EINTR) return causeOf(errno);
  return Done{};
}

Result<> renameScratchFile(ScratchFile& file, std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return causeOf(EINVAL);
  if (::rename(file.name.c_str(), systemName->c_str()) != 0) return causeOf(errno);
  file.named = false;
  gScratchNamed = 0;
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
  return Done{};
}

void discardScratchFile(ScratchFile& file) noexcept {
  if (file.handle >= 0) ::close(static_cast<int>(std::exchange(file.handle, -1)));
  if (file.named) ::unlink(file.name.c_str());
  file.named = false;
  gScratchNamed = 0;
  releaseEndingSignals(std::exchange(file.heldSignals, 0U));
}

}  // namespace menusql
