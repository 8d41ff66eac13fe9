// Standard input and output on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): pthread_sigmask and sigtimedwait are POSIX's
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <optional>
#include <span>

#include "answer_input.hpp"
#include "console.hpp"

namespace menusql {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

// Standard input or output may have been left non-blocking by whoever started the process;
// waiting for it beats losing an answer or a message.
bool AwaitReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// How many bytes were read (at least one), or the end or failure of the input.
InputChunk readSome(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(kInput, buffer.data(), buffer.size());
    if (got > 0) return {InputState::Ready, static_cast<std::size_t>(got)};
    if (got == 0) return {InputState::Ended};
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(kInput, POLLIN)) continue;
    return {InputState::Failed};
  }
}

// Only a regular file can be given back what was read too far, by moving its offset.
bool IsSeekableFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::lseek(fd, 0, SEEK_CUR) != -1;
}

#if defined(__linux__)
bool IsPipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Linux looks into a pipe without taking from it: tee(2) copies what it holds into a pipe of our
// own, from which the copy is read. Waits while the pipe is empty, as a read would.
std::optional<InputChunk> peekPipe(const std::array<int, 2>& ownPipe, std::span<char> buffer) {
  ssize_t copied = -1;
  for (;;) {
    copied = ::tee(kInput, ownPipe[1], buffer.size(), 0);
    if (copied >= 0 || errno != EINTR) break;
  }
  if (copied < 0) {
    // A pipe that tee refuses, or one left non-blocking: it is read one byte at a time.
    if (errno == EINVAL || errno == EAGAIN) return std::nullopt;
    return InputChunk{InputState::Failed};
  }
  if (copied == 0) return InputChunk{InputState::Ended};
  std::size_t filled = 0;
  while (filled < static_cast<std::size_t>(copied)) {
    const ssize_t got = ::read(ownPipe[0], buffer.data() + filled, static_cast<std::size_t>(copied) - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return InputChunk{InputState::Failed};
    filled += static_cast<std::size_t>(got);
  }
  return InputChunk{InputState::Ready, filled};
}
#endif

}  // namespace

std::string readConsoleAnswer(InputProgress& progress, AnswerRules rules) {
  InputPrimitives input;
  input.read = readSome;
  if (IsSeekableFile(kInput)) {
    input.kind = InputKind::RegularFile;
    input.seekBack = [](std::size_t count) { return ::lseek(kInput, -static_cast<off_t>(count), SEEK_CUR) != -1; };
    return readAnswerFrom(input, rules, progress);
  }
#if defined(__linux__)
  std::array<int, 2> ownPipe{};
  if (IsPipe(kInput) && ::pipe2(ownPipe.data(), O_CLOEXEC) == 0) {
    input.kind = InputKind::Pipe;
    input.peek = [&ownPipe](std::span<char> buffer) { return peekPipe(ownPipe, buffer); };
    std::string answer = readAnswerFrom(input, rules, progress);
    ::close(ownPipe[0]);
    ::close(ownPipe[1]);
    return answer;
  }
#endif
  return readAnswerFrom(input, rules, progress);  // a terminal, a socket, or a pipe that cannot be looked into
}

// POSIX has no console window that closes with the run.
ConsoleFacts consoleFacts() { return {}; }

// Nobody reading the messages (a closed pipe) must not end the run: the script is still written.
// Rather than ignore SIGPIPE for the whole process, it is blocked for this thread while writing,
// and the one that a broken pipe raises is taken off before the earlier mask is put back; the
// process's signal handling stays as it was found.
void writeConsole(std::string_view text) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;

  bool brokenPipe = false;
  while (!text.empty()) {
    const ssize_t written = ::write(kOutput, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(kOutput, POLLOUT)) continue;
    brokenPipe = written < 0 && errno == EPIPE;
    break;  // nothing is reported: there is nowhere left to report it
  }

  // A SIGPIPE that was pending before belongs to someone else and stays.
  if (brokenPipe && !pendingBefore) {
    const timespec noWait{};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

}  // namespace menusql
