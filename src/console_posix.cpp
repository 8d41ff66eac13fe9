// Standard input and output on POSIX systems.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Anything else (a pipe, a terminal) cannot give bytes back, so it is read one byte at a time.
std::string readAnswerByteByByte() {
  return readAnswer([] {
    char byte = 0;
    const int got = readSome(&byte, 1);
    return got < 0 ? got : int{static_cast<unsigned char>(byte)};
  });
}

}  // namespace

std::string readConsoleAnswer() { return IsSeekableFile(kInput) ? readAnswerFromFile() : readAnswerByteByByte(); }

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
