// Standard input and output on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <vector>

#include "answer_reader.hpp"
#include "console.hpp"

namespace menusql {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr std::size_t kChunkSize = 64 * 1024;

// Standard input or output may have been left non-blocking by whoever started the process;
// waiting for it beats losing an answer or a message.
bool AwaitReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

int readSome(char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(kInput, data, size);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return kAnswerEnd;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(kInput, POLLIN)) continue;
    return kAnswerFailed;
  }
}

// Only a regular file can be given back what was read too far, by moving its offset.
bool IsSeekableFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::lseek(fd, 0, SEEK_CUR) != -1;
}

// A regular file is read in large chunks and the offset set back to just after the last byte
// that was examined, which leaves the input as byte-by-byte reading would (a 100 MiB answer takes
// a fraction of a second instead of minutes).
std::string readAnswerFromFile() {
  std::vector<char> chunk(kChunkSize);
  std::size_t next = 0;
  std::size_t filled = 0;
  std::string answer = readAnswer([&]() -> int {
    if (next == filled) {
      const int got = readSome(chunk.data(), chunk.size());
      if (got < 0) return got;
      next = 0;
      filled = static_cast<std::size_t>(got);
    }
    return static_cast<unsigned char>(chunk[next++]);
  });
  if (next < filled) ::lseek(kInput, -static_cast<off_t>(filled - next), SEEK_CUR);
  return answer;
}

int readByte() {
  char byte = 0;
  const int got = readSome(&byte, 1);
  return got < 0 ? got : int{static_cast<unsigned char>(byte)};
}

#if defined(__linux__)
bool IsPipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Takes exactly `count` bytes from standard input: ones that were already looked at.
bool drainInput(std::size_t count) {
  char discard[4096];
  while (count > 0) {
    const int got = readSome(discard, std::min(count, sizeof discard));
    if (got < 0) return false;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// A pipe cannot be given back what was read too far, but Linux can look into it without taking:
// tee(2) copies what it holds into a pipe of our own. Each batch is taken from the input only once
// every byte of it has been examined, and at the end just the bytes examined, so the input is left
// as byte-by-byte reading would leave it (a 100 MiB answer takes a second instead of minutes).
std::string readAnswerFromPipe() {
  int peek[2];
  if (::pipe2(peek, O_CLOEXEC) != 0) {
    return readAnswer(readByte);
  }
  std::vector<char> chunk(kChunkSize);
  std::size_t next = 0;
  std::size_t filled = 0;
  bool peeking = true;
  std::string answer = readAnswer([&]() -> int {
    if (!peeking) return readByte();
    if (next == filled) {
      if (filled > 0 && !drainInput(filled)) return kAnswerFailed;
      next = filled = 0;
      ssize_t copied = -1;
      for (;;) {
        copied = ::tee(kInput, peek[1], kChunkSize, 0);
        if (copied >= 0 || errno != EINTR) break;
      }
      if (copied < 0) {
        if (errno != EINVAL && errno != EAGAIN) return kAnswerFailed;
        peeking = false;  // a pipe that tee refuses, or one left non-blocking: one byte at a time
        return readByte();
      }
      if (copied == 0) return kAnswerEnd;
      while (filled < static_cast<std::size_t>(copied)) {
        const ssize_t got = ::read(peek[0], chunk.data() + filled, static_cast<std::size_t>(copied) - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return kAnswerFailed;
        filled += static_cast<std::size_t>(got);
      }
    }
    return static_cast<unsigned char>(chunk[next++]);
  });
  if (peeking && next > 0) drainInput(next);
  ::close(peek[0]);
  ::close(peek[1]);
  return answer;
}
#endif

}  // namespace

// Anything but a regular file or a pipe (a terminal, a socket) is read one byte at a time.
std::string readConsoleAnswer() {
  if (IsSeekableFile(kInput)) return readAnswerFromFile();
#if defined(__linux__)
  if (IsPipe(kInput)) return readAnswerFromPipe();
#endif
  return readAnswer(readByte);
}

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
