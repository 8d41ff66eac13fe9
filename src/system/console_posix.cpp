// The console's raw calls on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): pthread_sigmask and sigtimedwait are POSIX's
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "system/console_system.hpp"

namespace menusql {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

SystemError lastError() { return {errno}; }

SystemResult<> awaitOnce(int fd, short events) {
  pollfd ready{fd, events, 0};
  if (::poll(&ready, 1, -1) < 0) return lastError();
  return Done{};
}

sigset_t brokenPipeSignal() {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  return pipeSignal;
}

}  // namespace

InputKind standardInputKind() {
  struct stat status {};
  if (::fstat(kInput, &status) != 0) return InputKind::Other;
  // Only a regular file can be given back what was read too far, by moving its offset.
  if (S_ISREG(status.st_mode) && ::lseek(kInput, 0, SEEK_CUR) != -1) return InputKind::RegularFile;
#if defined(__linux__)
  if (S_ISFIFO(status.st_mode)) return InputKind::Pipe;
#endif
  return InputKind::Other;  // a terminal, a socket, or a pipe that cannot be looked into
}

std::intptr_t standardInput() { return kInput; }
std::intptr_t standardOutput() { return kOutput; }

// Linux looks into a pipe without taking from it: tee(2) copies what it holds into a pipe of our
// own, from which the copy is read. Waits while the pipe is empty, as a read would.
std::optional<InputChunk> peekInputOnce([[maybe_unused]] std::span<char> buffer) {
#if defined(__linux__)
  std::array<int, 2> ownPipe{};
  if (::pipe2(ownPipe.data(), O_CLOEXEC) != 0) return std::nullopt;
  const SystemResult<std::size_t> copied = retryingInterrupted([&ownPipe, buffer]() -> SystemResult<std::size_t> {
    const ssize_t got = ::tee(kInput, ownPipe[1], buffer.size(), 0);
    if (got < 0) return lastError();
    return static_cast<std::size_t>(got);
  });
  std::optional<InputChunk> peeked;
  if (!copied) {
    // A pipe that tee refuses, or one left non-blocking: it is read one byte at a time.
    if (copied.error().code != EINVAL && copied.error().code != EAGAIN) peeked = InputChunk{InputState::Failed};
  } else if (copied.value() == 0) {
    peeked = InputChunk{InputState::Ended};
  } else {
    std::size_t filled = 0;
    while (filled < copied.value()) {
      const SystemResult<std::size_t> got = retryingInterrupted([&ownPipe, buffer, filled, &copied] {
        return readOnce(ownPipe[0], buffer.subspan(filled, copied.value() - filled));
      });
      if (!got || got.value() == 0) break;
      filled += got.value();
    }
    peeked = filled == copied.value() ? InputChunk{InputState::Ready, filled} : InputChunk{InputState::Failed};
  }
  ::close(ownPipe[0]);
  ::close(ownPipe[1]);
  return peeked;
#else
  return std::nullopt;
#endif
}

SystemResult<> seekInputBack(std::size_t count) {
  if (::lseek(kInput, -static_cast<off_t>(count), SEEK_CUR) == -1) return lastError();
  return Done{};
}

SystemResult<std::size_t> readTypedOnce(std::span<wchar_t> /*buffer*/) { return SystemError{ENOTTY}; }

// POSIX reads every answer as UTF-8: it has no code pages.
std::uint32_t consoleInputCodePage() { return 0; }
std::uint32_t ansiCodePage() { return 0; }
std::optional<std::wstring> decodeCodePage(std::string_view /*bytes*/, std::uint32_t /*codePage*/) {
  return std::nullopt;
}

SystemResult<> awaitInputOnce() { return awaitOnce(kInput, POLLIN); }
SystemResult<> awaitOutputOnce() { return awaitOnce(kOutput, POLLOUT); }

bool OutputTakesCharacters() { return false; }

SystemResult<std::size_t> writeCharactersOnce(std::wstring_view /*units*/) { return SystemError{ENOTTY}; }

// Rather than ignore SIGPIPE for the whole process, it is held back for this thread while writing,
// and the one that a broken pipe raises is taken off before it is let through again; the process's
// signal handling stays as it was found.
OutputSignals holdBrokenPipeSignal() {
  const sigset_t pipeSignal = brokenPipeSignal();
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return {.heldBefore = sigismember(&previousMask, SIGPIPE) == 1, .pendingBefore = sigismember(&pending, SIGPIPE) == 1};
}

void releaseBrokenPipeSignal(const OutputSignals& held, bool pipeBroke) noexcept {
  const sigset_t pipeSignal = brokenPipeSignal();
  if (pipeBroke && !held.pendingBefore) {
    const timespec noWait{};
    // Nothing is pending when it fails: the broken pipe raised no signal that is still to take.
    static_cast<void>(retryingInterrupted([&pipeSignal, &noWait]() -> SystemResult<> {
      if (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0) return lastError();
      return Done{};
    }));
  }
  if (!held.heldBefore) pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
}

bool IsBrokenPipe(SystemError error) { return error.code == EPIPE; }

// POSIX has no console window that closes with the run.
ConsoleFacts consoleFacts() { return {}; }

}  // namespace menusql
