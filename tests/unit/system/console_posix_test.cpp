/*
 * Runs readConsoleAnswer and writeConsole against real files and pipes placed on descriptors 0 and
 * 1. Input cases check both the words returned and what is left unread, since another reader may
 * continue from there. A forked child shares the parent's file offsets and pipes, so the parent
 * can examine what the child left behind. One InputProgress is passed to successive reads within a
 * case. Output cases check that a full pipe loses nothing and that a closed one raises no lasting
 * signal.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "dialogue/console.hpp"

namespace menusql {
namespace {

// The console works on the process's own standard input and output, so each case runs in a
// child process whose descriptors 0 and 1 are set up for it. The child reports through a pipe.
struct ChildRun {
  // The raw waitpid value: 0 means the child exited with code 0, while exit code 99 appears as 99
  // * 256 = 25344.
  int status = 0;
  std::string report;
};

// Collects until end of file or a failed read, so on a pipe it returns only once each write end is
// closed, unless the descriptor is non-blocking.
std::string readAll(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), got);
  return text;
}

// Status -1 marks a setup failure, with the reason in the report. The child leaves through _exit,
// so it never runs the rest of the test program, and uses 99 when its report could not be written
// whole.
ChildRun runChild(const std::function<std::string()>& body) {
  std::array<int, 2> reportPipe{};
  if (::pipe(reportPipe.data()) != 0) return {-1, "no pipe"};
  const pid_t child = ::fork();
  if (child < 0) return {-1, "no child"};
  if (child == 0) {
    ::close(reportPipe[0]);
    const std::string report = body();
    const bool sent = ::write(reportPipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 99);
  }
  ::close(reportPipe[1]);
  ChildRun run;
  // Read before waiting: a report larger than the pipe would otherwise block the child while the
  // parent waits for it to exit.
  run.report = readAll(reportPipe[0]);
  ::close(reportPipe[0]);
  ::waitpid(child, &run.status, 0);
  return run;
}

std::string offsetOfInput() { return std::to_string(::lseek(0, 0, SEEK_CUR)); }

// The name is removed at once, so the file lives only as long as its descriptors. Returns -1 on
// failure, otherwise a descriptor rewound to the start.
int temporaryFileWith(const std::string& content) {
  char name[] = "/tmp/menusql-console-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) return -1;
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(ConsolePosix, AFileOnStandardInputIsLeftJustAfterEachAnswersLine) {
  // The long word spans several of the chunks that a file is read in.
  const std::string longWord(200'000, 'w');
  const int file = temporaryFileWith("3 abc\nmenu.json\n" + longWord + " tail\nrest");
  ASSERT_GE(file, 0);
  const ChildRun run = runChild([file] {
    ::dup2(file, 0);
    std::string report;
    InputProgress progress;
    // Four words and then one read at end of file, which must give an empty answer and leave the
    // offset unmoved.
    for (int answer = 0; answer < 5; ++answer) {
      const std::string word = readConsoleAnswer(progress);
      report += (word.size() > 100 ? std::to_string(word.size()) : word) + "@" + offsetOfInput() + "|";
    }
    return report;
  });
  ::close(file);
  ASSERT_EQ(run.status, 0);
  // The first two lines take 6 + 10 = 16 bytes, and " tail\n" adds 6 after the long word, giving
  // 200022; "rest" then ends at 200026.
  const std::size_t afterLong = 16 + longWord.size() + 6;
  const std::string atEnd = std::to_string(afterLong + 4);
  EXPECT_EQ(run.report, "3@6|menu.json@16|200000@" + std::to_string(afterLong) + "|rest@" + atEnd + "|@" + atEnd + "|");
}

TEST(ConsolePosix, APipeOnStandardInputKeepsWhatFollowsTheAnswers) {
  std::array<int, 2> input{};
  ASSERT_EQ(::pipe(input.data()), 0);
  const std::string sent = "3 abc\r\nmenu.json\nleft for others\n";
  // These 33 bytes fit in the pipe, so they can be written before a reader exists.
  ASSERT_EQ(::write(input[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(input[1]);
  const ChildRun run = runChild([&input] {
    ::dup2(input[0], 0);
    InputProgress progress;
    const std::string first = readConsoleAnswer(progress);
    return first + "|" + readConsoleAnswer(progress);
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report, "3|menu.json");
  EXPECT_EQ(readAll(input[0]), "left for others\n");
  ::close(input[0]);
}

// Pipes are looked into in batches; an answer that spans several still takes only what it examined.
TEST(ConsolePosix, AnAnswerLongerThanAPipeBatchLeavesTheRestInThePipe) {
  std::array<int, 2> input{};
  ASSERT_EQ(::pipe(input.data()), 0);
  const std::string longWord(300000, 'w');
  const std::string sent = "4\n" + longWord + "  tail\nleft for others\n";
  // The text exceeds a pipe's usual capacity, so writing it on this thread before starting the
  // child would block forever.
  std::thread writer([&] {
    for (std::string_view rest = sent; !rest.empty();) {
      const ssize_t written = ::write(input[1], rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(input[1]);
  });
  const ChildRun run = runChild([&input] {
    ::dup2(input[0], 0);
    InputProgress progress;
    const std::string first = readConsoleAnswer(progress);
    return first + "|" + std::to_string(readConsoleAnswer(progress).size());
  });
  // Joining first ensures the write end is closed, which readAll below needs to reach the end.
  writer.join();
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report, "4|300000");
  EXPECT_EQ(readAll(input[0]), "left for others\n");
  ::close(input[0]);
}

TEST(ConsolePosix, AnUnreadableStandardInputGivesEmptyAnswers) {
  const ChildRun run = runChild([] {
    ::close(0);
    ::open("/dev/null", O_WRONLY);  // becomes descriptor 0; reading it fails
    InputProgress progress;
    const std::string first = readConsoleAnswer(progress);
    return first + "|" + readConsoleAnswer(progress);
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report, "|");
}

// A pipe left non-blocking by whoever started the process is waited for, both when it is looked
// into and when it is read, rather than taken for a failed input.
TEST(ConsolePosix, ANonBlockingInputPipeIsWaitedFor) {
  std::array<int, 2> input{};
  ASSERT_EQ(::pipe(input.data()), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(input[0]);
    // The pauses make the reader meet an empty pipe before each answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    static_cast<void>(::write(input[1], "3\n", 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One write this small is atomic, so "rest" is already in the pipe when the second answer has
    // been read; readAll(0) does not wait on a non-blocking descriptor.
    static_cast<void>(::write(input[1], "menu.json\nrest", 14));
    ::_exit(0);
  }
  ::close(input[1]);
  const ChildRun run = runChild([&input] {
    ::dup2(input[0], 0);
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    InputProgress progress;
    const std::string first = readConsoleAnswer(progress);
    const std::string second = readConsoleAnswer(progress);
    return first + "|" + second + "|" + readAll(0);
  });
  ::close(input[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report, "3|menu.json|rest");
}

TEST(ConsolePosix, WritesEverythingToANonBlockingPipe) {
  std::array<int, 2> output{};
  ASSERT_EQ(::pipe(output.data()), 0);
  std::string text;
  // Far more than a pipe usually holds, so writeConsole must wait for room; the numbered lines
  // make a lost or repeated piece change the text.
  for (int i = 0; text.size() < 1'000'000; ++i) text += "正在处理 " + std::to_string(i) + "\n";
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(output[0]);
    ::dup2(output[1], 1);
    ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
    writeConsole(text);
    ::_exit(0);
  }
  ::close(output[1]);
  // Drained before waitpid, because the child cannot finish writing until its output is read.
  const std::string received = readAll(output[0]);
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes rather than a megabyte of text.
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes";
}

TEST(ConsolePosix, AClosedOutputPipeNeitherEndsTheProcessNorLeavesASignalBehind) {
  const ChildRun run = runChild([] {
    std::array<int, 2> output{};
    if (::pipe(output.data()) != 0) return std::string("no pipe");
    ::close(output[0]);
    ::dup2(output[1], 1);
    // With no reader left, each write raises SIGPIPE, whose default action would end the child and
    // make run.status nonzero.
    writeConsole("请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n");
    writeConsole("nobody reads this either");
    sigset_t state;
    sigemptyset(&state);
    // A SIGPIPE left pending would strike as soon as it was unblocked, so the pending set is
    // checked as well as the mask.
    sigpending(&state);
    const bool pending = sigismember(&state, SIGPIPE) == 1;
    // A null new mask, like the null new action below, only queries the current setting.
    pthread_sigmask(SIG_SETMASK, nullptr, &state);
    const bool blocked = sigismember(&state, SIGPIPE) == 1;
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    return std::string("pending ") + (pending ? "yes" : "no") + ", blocked " + (blocked ? "yes" : "no") + ", default " +
           (action.sa_handler == SIG_DFL ? "yes" : "no");
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report, "pending no, blocked no, default yes");
}

}  // namespace
}  // namespace menusql
