#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_sink.hpp"
#include "system/files.hpp"
#include "system/files_rules.hpp"
#include "system/files_system.hpp"
#include "write_text.hpp"

namespace menusql {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh directory of its own, so that relative paths such as out/x.sql
// appear in the messages exactly as the dialogue forms them.
class FilesPosix : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "menusql-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  static void put(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
  static std::string contentOf(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(path).rdbuf();
    return content.str();
  }
  static mode_t creationMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  static bool IsOpen(std::intptr_t handle) { return ::fcntl(static_cast<int>(handle), F_GETFD) != -1; }
  // The names in a directory, so that a test sees a scratch file left behind.
  static std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path dir_;
  fs::path previous_;
};

const std::string kNameTooLong(300, 'n');
const std::string kWithNUL("menu\0.json", 10);

// Runs `body` in a child process and gives back its wait status and what it wrote to the pipe.
template <class Body>
std::pair<int, std::string> inChild(Body body) {
  std::array<int, 2> pipeEnds{};
  if (::pipe(pipeEnds.data()) != 0) return {-1, "no pipe"};
  const pid_t child = ::fork();
  if (child == -1) return {-1, "no child"};
  if (child == 0) {
    ::close(pipeEnds[0]);
    body(pipeEnds[1]);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  std::array<char, 256> buffer{};
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) report.append(buffer.data(), got);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {status, report};
}

// Runs `body` in a child process with a file size limit, as `ulimit -f` gives it: the limit would
// otherwise hold for the rest of the tests. Returns what the child reports.
template <class Body>
std::string inChildWithFileSizeLimit(rlim_t bytes, Body body) {
  const auto [status, report] = inChild([&](int reportTo) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::string text = body();
    const bool sent = ::write(reportTo, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 3);
  });
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
  return report;
}

TEST_F(FilesPosix, SystemMessagesAreTheStandardTexts) {
  EXPECT_EQ(systemMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(systemMessage(EISDIR), "Is a directory");
  EXPECT_EQ(failureText("open", "a b/c", EACCES), "open a b/c: Permission denied");
  EXPECT_EQ(failureText("open", "", ENOENT), "open : No such file or directory");
}

TEST_F(FilesPosix, PathExistsTellsNotFoundFromOtherFailures) {
  put("file", "x");
  ASSERT_EQ(::symlink("loop", "loop"), 0);
  const struct {
    std::string path;
    bool exists;
    std::string failure;
  } cases[] = {
      {".", true, ""},
      {"file", true, ""},
      {"/dev/null", true, ""},
      {"missing", false, ""},
      {"missing/deeper", false, ""},
      {"file/child", false, ""},  // ENOTDIR: nothing can stand there either
      {"", false, ""},
      {kNameTooLong, false, "stat " + kNameTooLong + ": File name too long"},
      {"loop", false, "stat loop: Too many levels of symbolic links"},
      {kWithNUL, false, "stat " + kWithNUL + ": Invalid argument"},
  };
  for (const auto& c : cases) {
    const Result<bool> exists = PathExists(c.path);
    if (c.failure.empty()) {
      ASSERT_TRUE(exists) << c.path << ": " << exists.failure();
      EXPECT_EQ(exists.value(), c.exists) << c.path;
    } else {
      ASSERT_FALSE(exists) << c.path;
      EXPECT_EQ(exists.failure(), c.failure) << c.path;
    }
  }
}

TEST_F(FilesPosix, OpenFailuresNameTheOperationThePathAndTheCause) {
  put("file", "x");
  put("menu", "[]");
  const struct {
    std::string path;
    std::string failure;
  } cases[] = {
      {"missing.json", "open missing.json: No such file or directory"},
      {"", "open : No such file or directory"},
      {"file/menu.json", "open file/menu.json: Not a directory"},
      {kNameTooLong, "open " + kNameTooLong + ": File name too long"},
      // The system would stop at the NUL and open "menu": refused instead.
      {kWithNUL, "open " + kWithNUL + ": Invalid argument"},
  };
  for (const auto& c : cases) {
    const Result<InputFile> opened = openForReading(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.failure(), c.failure) << c.path;
  }
}

TEST_F(FilesPosix, ReadsAFileInChunksToItsEnd) {
  put("menu.json", "[1, 2]");
  Result<InputFile> opened = openForReading("menu.json");
  ASSERT_TRUE(opened) << opened.failure();
  std::array<char, 4> buffer{};
  std::string content;
  for (;;) {
    const Result<std::size_t> got = readChunk(opened.value(), buffer);
    ASSERT_TRUE(got) << got.failure();
    if (got.value() == 0) break;
    content.append(buffer.data(), got.value());
  }
  EXPECT_EQ(content, "[1, 2]");
}

TEST_F(FilesPosix, ADirectoryOpensAndFailsOnItsFirstRead) {
  fs::create_directory("menus");
  Result<InputFile> opened = openForReading("menus");
  ASSERT_TRUE(opened) << opened.failure();
  std::array<char, 16> buffer{};
  const Result<std::size_t> got = readChunk(opened.value(), buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.failure(), "read menus: Is a directory");
}

TEST_F(FilesPosix, AnInputFileIsClosedOnceByItsLastOwner) {
  put("menu.json", "[]");
  std::intptr_t handle = -1;
  {
    Result<InputFile> opened = openForReading("menu.json");
    ASSERT_TRUE(opened);
    handle = opened.value().handle;
    ASSERT_TRUE(IsOpen(handle));
    InputFile owner;
    {
      InputFile moved(std::move(opened).value());
      EXPECT_EQ(opened.value().handle, -1);
      owner = std::move(moved);
    }
    EXPECT_TRUE(IsOpen(handle));
    EXPECT_EQ(owner.path, "menu.json");
  }
  EXPECT_FALSE(IsOpen(handle));
}

TEST_F(FilesPosix, MakesOneDirectoryWithTheFullPermissionsLessTheMask) {
  EXPECT_EQ(failureOf(makeDirectory("out")), std::nullopt);
  struct stat status {};
  ASSERT_EQ(::stat("out", &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0777 & ~creationMask());
  EXPECT_EQ(failureOf(makeDirectory("out")), "mkdir out: File exists");
  EXPECT_EQ(failureOf(makeDirectory("missing/out")), "mkdir missing/out: No such file or directory");
  EXPECT_FALSE(fs::exists("missing"));  // no parent is made
}

TEST_F(FilesPosix, WritesTheWholeTextThroughTheBufferAndLeavesNothingElse) {
  fs::create_directory("out");
  // Larger than the write buffer, and not a multiple of it.
  std::string script = "-- 权限控制\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n\n";
  while (script.size() < 3 * 1024 * 1024) script += "INSERT INTO FUNCMENULIST VALUES('a''b', 1);\n";
  EXPECT_EQ(failureOf(writeText("out/x.sql", script)), std::nullopt);
  EXPECT_EQ(contentOf("out/x.sql"), script);
  struct stat status {};
  ASSERT_EQ(::stat("out/x.sql", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644 & ~creationMask());
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"x.sql"});
}

// Nothing that stands at a name is replaced or opened: a link's target keeps its bytes, a FIFO
// does not block the run, and neither a read-only file nor a folder is touched. The file moves on
// to the name of the next second, and the next, until one is free.
TEST_F(FilesPosix, NeverReplacesWhatStandsAtTheNameAndMovesOnToTheNextSecond) {
  fs::create_directory("out");
  put("target", "the target of a link");
  ::chmod("target", 0600);
  ASSERT_EQ(::symlink("../target", "out/1.sql"), 0);
  ASSERT_EQ(::symlink("../missing", "out/2.sql"), 0);
  ASSERT_EQ(::mkfifo("out/3.sql", 0644), 0);
  put("out/4.sql", "a read-only script");
  ::chmod("out/4.sql", 0444);
  put("out/5.sql", std::string(100000, 'z'));
  fs::create_directories("out/6.sql/inside");
  NameList names{.names = {"out/1.sql", "out/2.sql", "out/3.sql", "out/4.sql", "out/5.sql", "out/6.sql", "out/7.sql"}};
  std::string published;
  EXPECT_EQ(failureOf(writeText(namingOf(names), "the new script", &published)), std::nullopt);
  EXPECT_EQ(published, "out/7.sql");
  EXPECT_EQ(names.waits, 6);
  EXPECT_EQ(contentOf("out/7.sql"), "the new script");
  EXPECT_EQ(contentOf("target"), "the target of a link");
  EXPECT_EQ(fs::read_symlink("out/1.sql"), "../target");
  EXPECT_EQ(fs::read_symlink("out/2.sql"), "../missing");
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_TRUE(fs::is_fifo("out/3.sql"));
  EXPECT_EQ(contentOf("out/4.sql"), "a read-only script");
  EXPECT_EQ(contentOf("out/5.sql"), std::string(100000, 'z'));
  EXPECT_EQ(entriesOf("out/6.sql"), std::vector<std::string>{"inside"});
  EXPECT_EQ(entriesOf("out"),
            (std::vector<std::string>{"1.sql", "2.sql", "3.sql", "4.sql", "5.sql", "6.sql", "7.sql"}));
}

// A minute of taken names: the write fails with the last name formed, and leaves nothing.
TEST_F(FilesPosix, NamesTakenForLongerThanTheLimitFailWithTheLastName) {
  fs::create_directory("out");
  NameList names;
  for (int second = 0; second <= kMostSecondsOfTakenNames + 1; ++second) {
    names.names.push_back("out/" + std::to_string(second) + ".sql");
    put(names.names.back(), "taken");
  }
  const std::string last = "out/" + std::to_string(kMostSecondsOfTakenNames) + ".sql";
  EXPECT_EQ(failureOf(writeText(namingOf(names), "new")), "rename " + last + ": File exists");
  EXPECT_EQ(names.waits, kMostSecondsOfTakenNames);
  EXPECT_EQ(names.formed, std::size_t{kMostSecondsOfTakenNames + 1});
  EXPECT_EQ(entriesOf("out").size(), names.names.size());
  for (const std::string& name : names.names) EXPECT_EQ(contentOf(name), "taken");
}

TEST_F(FilesPosix, WriteFailuresNameTheStepAndTheFinalPathAndLeaveNothing) {
  put("out", "a regular file, not the directory");
  EXPECT_EQ(failureOf(writeText("out/x.sql", "text")), "open out/x.sql: Not a directory");
  EXPECT_EQ(failureOf(writeText("missing/x.sql", "text")), "open missing/x.sql: No such file or directory");
  EXPECT_EQ(failureOf(writeText(kWithNUL, "text")), "open " + kWithNUL + ": Invalid argument");
  EXPECT_FALSE(fs::exists("menu"));
  EXPECT_EQ(contentOf("out"), "a regular file, not the directory");
}

// Files of the scratch form that no run holds are what a killed run left: they go. One that a live
// run holds, and every other name, stay.
TEST_F(FilesPosix, RemovesTheScratchFilesThatNoRunHolds) {
  fs::create_directory("out");
  const std::vector<std::string> others = {".menusql-0123456789abcdeg.tmp", ".menusql-0123456789ABCDEF.tmp",
                                           ".menusql-0123456789abcdef.tmp.x", ".20240303090507.sql.1", "x.sql"};
  for (const std::string& name : others) put("out/" + name, "another program's file");
  put("out/.menusql-00000000000000aa.tmp", std::string(5000, '\0'));
  put("out/.menusql-00000000000000bb.tmp", "");
  put("out/.menusql-00000000000000cc.tmp", "held by a live run");
  const int held = ::open("out/.menusql-00000000000000cc.tmp", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_EQ(::symlink("../target", "out/.menusql-00000000000000dd.tmp"), 0);
  fs::create_directory("out/.menusql-00000000000000ee.tmp");
  EXPECT_EQ(failureOf(writeText("out/y.sql", "new")), std::nullopt);
  ::close(held);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {".menusql-00000000000000cc.tmp", ".menusql-00000000000000dd.tmp",
                                   ".menusql-00000000000000ee.tmp", "y.sql"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entriesOf("out"), expected);
}

TEST(ScratchName, IsTheOneFormOfTheFileLayer) {
  EXPECT_TRUE(IsScratchName(".menusql-0123456789abcdef.tmp"));
  for (const std::string_view name :
       {".menusql-0123456789abcde.tmp", ".menusql-0123456789abcdef0.tmp", "menusql-0123456789abcdef.tmp",
        ".menusql-0123456789abcdef.sql", ".menusql-0123456789abcdeF.tmp", ".20240303090507.sql.1", ""}) {
    EXPECT_FALSE(IsScratchName(name)) << name;
  }
}

// Made exclusively and named at random: runs in other process namespaces, whose process numbers
// repeat, cannot take each other's names.
TEST_F(FilesPosix, ScratchNamesAreUniqueAndHeld) {
  fs::create_directory("out");
  SystemResult<ScratchFolder> folder = openScratchFolder("out");
  ASSERT_TRUE(folder);
  std::vector<ScratchFile> files(50);
  for (ScratchFile& file : files) {
    SystemResult<Naming> made = Naming::taken;
    for (int attempt = 0; made && made.value() == Naming::taken; ++attempt) {
      std::ostringstream name;
      name << ".menusql-" << std::hex << std::setw(16) << std::setfill('0') << (::random() % 1000) << ".tmp";
      made = createNamedScratchFile(folder.value(), name.str(), file);
    }
    ASSERT_TRUE(made) << systemMessage(made.error().code);
    EXPECT_TRUE(IsScratchName(file.name));
    // Another run cannot take its lock, and so does not remove it.
    const int other = ::open(("out/" + file.name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
  }
  EXPECT_EQ(entriesOf("out").size(), files.size());
  for (ScratchFile& file : files) discardScratchFile(file, folder.value());
  EXPECT_TRUE(entriesOf("out").empty());
  closeScratchFolder(folder.value());
}

TEST_F(FilesPosix, AFailingFillIsReportedAsItIsAndLeavesNothing) {
  fs::create_directory("out");
  const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
  NameList names{.names = {"out/x.sql"}};
  bool announced = false;
  const Result<> written = writeFileWhole(
      namingOf(names), 5 * 1024 * 1024, {buffer.get(), kWriteBufferBytes},
      [](TextSink& sink) -> Result<> {
        for (int i = 0; i < 3 * 1024 * 1024; ++i) menusql::put(sink, "x");
        return Failure{"the filler's own failure"};
      },
      [&announced](std::string_view) { announced = true; });
  EXPECT_EQ(failureOf(written), "the filler's own failure");
  EXPECT_FALSE(announced);
  EXPECT_TRUE(entriesOf("out").empty());
}

// An announcement that cannot be made (out of memory for its text) takes the file away again.
TEST_F(FilesPosix, AFailedAnnouncementLeavesNothing) {
  fs::create_directory("out");
  NameList names{.names = {"out/x.sql"}};
  const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
  EXPECT_THROW(static_cast<void>(writeFileWhole(
                   namingOf(names), 3, {buffer.get(), kWriteBufferBytes},
                   [](TextSink& sink) -> Result<> {
                     menusql::put(sink, "abc");
                     return Done{};
                   },
                   [](std::string_view path) {
                     EXPECT_EQ(contentOf(std::string(path)), "abc");
                     throw std::bad_alloc();
                   })),
               std::bad_alloc);
  EXPECT_TRUE(entriesOf("out").empty());
}

void tell(int fd, std::string_view text) { static_cast<void>(::write(fd, text.data(), text.size())); }

// A signal that comes once the file is published waits for the announcement, then ends the run.
TEST_F(FilesPosix, ASignalDuringThePublishEndsTheRunAfterTheAnnouncement) {
  fs::create_directory("out");
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1}) {
    const std::string path = "out/" + std::to_string(signalNumber) + ".sql";
    const auto [status, report] = inChild([&path, signalNumber](int fd) {
      ::signal(SIGQUIT, SIG_DFL);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      NameList names{.names = {path}};
      const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
      static_cast<void>(writeFileWhole(
          namingOf(names), 3, {buffer.get(), kWriteBufferBytes},
          [signalNumber](TextSink& sink) -> Result<> {
            menusql::put(sink, "abc");
            return Done{};
          },
          [fd, signalNumber](std::string_view published) {
            ::kill(::getpid(), signalNumber);
            tell(fd, "announced ");
            tell(fd, published);
          }));
      tell(fd, " and not ended");
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber << ": " << status;
    EXPECT_EQ(report, "announced " + path) << signalNumber;
    EXPECT_EQ(contentOf(path), "abc") << signalNumber;
  }
}

// Every signal whose default ends the process removes a named scratch file on its way.
TEST_F(FilesPosix, EndingSignalsRemoveANamedScratchFile) {
  fs::create_directory("out");
  std::vector<int> ending = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
#ifdef SIGPOLL
  ending.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  ending.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  ending.push_back(SIGRTMIN);
  ending.push_back(SIGRTMAX);
#endif
  for (const int signalNumber : ending) {
    const auto [status, report] = inChild([signalNumber](int fd) {
      ::signal(SIGQUIT, SIG_DFL);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const SystemResult<ScratchFolder> folder = openScratchFolder("out");
      ScratchFile file;
      const SystemResult<Naming> made =
          folder ? createNamedScratchFile(folder.value(), ".menusql-0000000000000001.tmp", file) : Naming::taken;
      tell(fd, made && made.value() == Naming::made && fs::exists("out/" + file.name) ? "made" : "not made");
      ::kill(::getpid(), signalNumber);
      tell(fd, " and not ended");
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber << ": " << status;
    EXPECT_EQ(report, "made") << signalNumber;
    EXPECT_TRUE(entriesOf("out").empty()) << signalNumber;
  }
}

// A file size limit that cannot hold the script fails the reservation, before a byte is written,
// and the limit is only a failure (not the end of the process) because SIGXFSZ is ignored.
TEST_F(FilesPosix, AReservationBeyondTheFileSizeLimitFailsAndLeavesNothing) {
  fs::create_directory("out");
  const std::string report = inChildWithFileSizeLimit(100, [] {
    ignoreFileSizeSignal();
    bool filled = false;
    NameList names{.names = {"out/x.sql"}};
    const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
    const Result<> written = writeFileWhole(
        namingOf(names), 1000, {buffer.get(), kWriteBufferBytes},
        [&filled](TextSink& sink) -> Result<> {
          filled = true;
          menusql::put(sink, std::string(1000, 'x'));
          return Done{};
        },
        [](std::string_view) {});
    return (written ? std::string("written") : written.failure()) + (filled ? " (filled)" : "");
  });
  EXPECT_EQ(report, "write out/x.sql: File too large");
  EXPECT_TRUE(entriesOf("out").empty());
}

TEST(SpaceNeeded, CountsTheDataInWholeBlocksAndTheBlocksThatMapThem) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t size;
    std::uint64_t blockBytes;
    std::uint64_t needed;
  } cases[] = {
      {0, 4096, 0},
      {1, 4096, 4096},  // one block maps itself from the file's own record
      {4096, 4096, 4096},
      {4097, 4096, 3 * 4096},            // two blocks and the block that maps them
      {1024 * 4096, 4096, 1025 * 4096},  // 1024 numbers fill one map block
      {1025 * 4096, 4096, 1028 * 4096},  // two map blocks and the one above them
      {256 * 1024, 1024, 257 * 1024},    // 1 KiB blocks hold 256 numbers
      {65536 * 1024, 1024, (65536 + 256 + 1) * 1024},
      {100, 0, 100},  // a file system that gives no block size
      {100, 4, 100},
      {kMost, 4096, kMost},
  };
  for (const auto& c : cases) EXPECT_EQ(SpaceNeeded(c.size, c.blockBytes), c.needed) << c.size << " " << c.blockBytes;
}

// Whether this build makes unnamed scratch files and has Linux's ways of publishing them, and its
// rename that never replaces; the portable build (MENUSQL_POSIX_ONLY) has neither.
#if defined(__linux__) && !defined(MENUSQL_POSIX_ONLY)
constexpr bool kLinuxCalls = true;
#else
constexpr bool kLinuxCalls = false;
#endif

constexpr std::array kLinkDescriptor{PublishStep::linkDescriptor};
constexpr std::array kLinkProcEntry{PublishStep::linkProcEntry};
constexpr std::array kRenameNoReplace{PublishStep::renameNoReplace};
constexpr std::array kLinkName{PublishStep::linkName};
constexpr std::array kRenameIfFree{PublishStep::renameIfFree};

// Every way of publishing that a system may lack, forced here on one that has them all: each
// leaves what stands at the taken names as it was, and nothing but the script beside them.
TEST_F(FilesPosix, EachWayOfPublishingNeverReplacesAndLeavesNothingElse) {
  const struct {
    std::string_view what;
    PublishingWays ways;
    bool linuxOnly;
  } cases[] = {
      {"linked by descriptor", {.unnamed = true, .unnamedSteps = kLinkDescriptor}, true},
      {"linked through /proc", {.unnamed = true, .unnamedSteps = kLinkProcEntry}, true},
      {"unnamed, then written again under a name", {.unnamed = true, .unnamedSteps = {}}, false},
      {"renamed without replacing", {.unnamed = false, .namedSteps = kRenameNoReplace}, true},
      {"linked by name", {.unnamed = false, .namedSteps = kLinkName}, false},
      {"renamed once seen free, under the folder's lock", {.unnamed = false, .namedSteps = kRenameIfFree}, false},
  };
  put("target", "the target of a link");
  for (const auto& c : cases) {
    if (c.linuxOnly && !kLinuxCalls) continue;
    fs::create_directory("out");
    put("out/1.sql", "an earlier script");
    ASSERT_EQ(::symlink("../target", "out/2.sql"), 0);
    ASSERT_EQ(::mkfifo("out/3.sql", 0644), 0);
    NameList names{.names = {"out/1.sql", "out/2.sql", "out/3.sql", "out/4.sql"}};
    std::string published;
    EXPECT_EQ(failureOf(writeText(c.ways, namingOf(names), "the new script", &published)), std::nullopt) << c.what;
    EXPECT_EQ(published, "out/4.sql") << c.what;
    EXPECT_EQ(contentOf("out/4.sql"), "the new script") << c.what;
    EXPECT_EQ(contentOf("out/1.sql"), "an earlier script") << c.what;
    EXPECT_EQ(contentOf("target"), "the target of a link") << c.what;
    EXPECT_TRUE(fs::is_fifo("out/3.sql")) << c.what;
    EXPECT_EQ(entriesOf("out"), (std::vector<std::string>{"1.sql", "2.sql", "3.sql", "4.sql"})) << c.what;
    fs::remove_all("out");
  }
}

// A scratch file is its owner's to read and write while it is written, whatever the mask, so that
// the next run of that owner can judge it after a kill; the script then gets 0644 less the mask.
TEST_F(FilesPosix, AScratchFileIsItsOwnersAndTheScriptGetsTheMaskedMode) {
  fs::create_directory("out");
  for (const mode_t mask : {mode_t{0777}, mode_t{0022}, mode_t{0}}) {
    for (const bool unnamed : {true, false}) {
      const mode_t before = ::umask(mask);
      NameList names{.names = {"out/x.sql"}};
      std::vector<mode_t> scratchModes;
      const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
      const Result<> written = writeFileWholeBy(
          {.unnamed = unnamed}, namingOf(names), 3, {buffer.get(), kWriteBufferBytes},
          [&scratchModes](TextSink& sink) -> Result<> {
            for (const std::string& name : entriesOf("out")) {
              struct stat status {};
              if (::stat(("out/" + name).c_str(), &status) == 0) scratchModes.push_back(status.st_mode & 07777);
            }
            menusql::put(sink, "abc");
            return Done{};
          },
          [](std::string_view) {});
      ::umask(before);
      ASSERT_EQ(failureOf(written), std::nullopt);
      EXPECT_EQ(scratchModes, unnamed && kLinuxCalls ? std::vector<mode_t>{} : std::vector<mode_t>{0600}) << mask;
      struct stat status {};
      ASSERT_EQ(::stat("out/x.sql", &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0644 & ~mask) << mask << " " << unnamed;
      fs::remove("out/x.sql");
    }
  }
}

// The folder moved away and another made in its place while the script is written: nothing is
// left in either, and the failure names the path, whose folder is no longer the one written into.
TEST_F(FilesPosix, AFolderMovedDuringTheWriteLeavesNothingInEither) {
  for (const bool unnamed : {true, false}) {
    fs::create_directory("out");
    NameList names{.names = {"out/x.sql"}};
    const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
    const Result<> written = writeFileWholeBy(
        {.unnamed = unnamed}, namingOf(names), 3, {buffer.get(), kWriteBufferBytes},
        [](TextSink& sink) -> Result<> {
          fs::rename("out", "out.old");
          fs::create_directory("out");
          menusql::put(sink, "abc");
          return Done{};
        },
        [](std::string_view) {});
    EXPECT_EQ(failureOf(written), "rename out/x.sql: No such file or directory") << unnamed;
    EXPECT_TRUE(entriesOf("out.old").empty()) << unnamed;
    EXPECT_TRUE(entriesOf("out").empty()) << unnamed;
    fs::remove_all("out");
    fs::remove_all("out.old");
  }
}

// Another program's lock on the folder holds no run up: the stale files are judged by their own
// locks. Only the last way of publishing takes the folder's lock, and it waits a moment for it.
TEST_F(FilesPosix, AnotherProgramsLockOnTheFolderHoldsNoRunUp) {
  fs::create_directory("out");
  put("out/.menusql-00000000000000aa.tmp", "left by a killed run");
  const int foreign = ::open("out", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);
  EXPECT_EQ(failureOf(writeText("out/x.sql", "new")), std::nullopt);
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"x.sql"});
  NameList names{.names = {"out/y.sql"}};
  EXPECT_EQ(failureOf(writeText({.unnamed = false, .namedSteps = kRenameIfFree}, namingOf(names), "new")),
            "rename out/y.sql: Resource temporarily unavailable");
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"x.sql"});
  ::close(foreign);
}

}  // namespace
}  // namespace menusql
