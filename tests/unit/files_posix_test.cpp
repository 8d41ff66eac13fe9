/*
 * Runs the file functions against a real POSIX file system and checks results, exact failure texts
 * and what is left on disk. Every test works in its own temporary directory, which the fixture
 * makes current and removes afterwards. Reading goes from openForReading to readChunk, with
 * InputFile owning the descriptor; writing goes through writeText or writeFileWhole, which must
 * either put a complete file at the name or leave things there as they were. The file size limit
 * is tried in a child process, which reports back through a pipe.
 */
#include <fcntl.h>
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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files.hpp"
#include "text_sink.hpp"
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
    // mkdtemp writes the chosen name over the X's, so it needs a mutable buffer, and pattern holds
    // the real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Taken before the change of directory, so that TearDown can go back.
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process leaves the directory first, so that its current directory is not the one being
    // removed.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the caller goes on.
  static void put(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
  static std::string contentOf(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(path).rdbuf();
    return content.str();
  }
  // umask has no call that only reads it. It is set to 0 to learn the old value and put back at
  // once, as it holds for the whole process.
  static mode_t creationMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  // F_GETFD changes nothing and fails on a descriptor that is not open.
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

// Longer than the 255 bytes that common file systems allow for one name.
const std::string kNameTooLong(300, 'n');
// The length 10 counts the NUL: four characters, the NUL and ".json". Without it the string would
// be just "menu".
const std::string kWithNUL("menu\0.json", 10);

// Runs `body` in a child process with a file size limit, as `ulimit -f` gives it: the limit would
// otherwise hold for the rest of the tests. Returns what the child reports.
template <class Body>
std::string inChildWithFileSizeLimit(rlim_t bytes, Body body) {
  std::array<int, 2> pipeEnds{};
  if (::pipe(pipeEnds.data()) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == -1) return "no child";
  if (child == 0) {
    // The present limits are read first so that only the soft limit changes and the hard one is
    // passed back as it was.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::string report = body();
    // The size limit holds for files and not for a pipe, so the report still gets through. The
    // child leaves with _exit, which skips the exit handlers and stream buffers inherited from the
    // test program. Status 3 means the report was not sent in full, and 2 that the limit could not
    // be set.
    const bool sent = ::write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string report;
  std::array<char, 256> buffer{};
  // read gives 0 only when every write end is closed, which is why the parent closed its own copy
  // above; otherwise this loop would wait forever.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) report.append(buffer.data(), got);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal or leaving with an error gives this text in place of its report, so
  // a comparison with the expected report fails visibly.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
  return report;
}

TEST_F(FilesPosix, SystemMessagesAreTheStandardTexts) {
  EXPECT_EQ(systemMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(systemMessage(EISDIR), "Is a directory");
  EXPECT_EQ(failureText("open", "a b/c", EACCES), "open a b/c: Permission denied");
  EXPECT_EQ(failureText("open", "", ENOENT), "open : No such file or directory");
}

// Only a missing entry, or a parent that is not a directory, counts as a plain "no". Other errors
// leave the question open and must come back as failures.
TEST_F(FilesPosix, PathExistsTellsNotFoundFromOtherFailures) {
  put("file", "x");
  // A link to itself, which cannot be resolved and so gives the error for too many links.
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
    // An empty failure text marks a row that must succeed. The ASSERT then guards value(), which
    // has a meaning only on success.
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
  // Has to exist: if the path were cut at the NUL, this file would open and the last row would
  // show it.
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
  // Smaller than the six bytes of the file, so the content takes at least two reads.
  std::array<char, 4> buffer{};
  std::string content;
  for (;;) {
    const Result<std::size_t> got = readChunk(opened.value(), buffer);
    ASSERT_TRUE(got) << got.failure();
    // A count of 0 is the end of the file and not a failure.
    if (got.value() == 0) break;
    content.append(buffer.data(), got.value());
  }
  EXPECT_EQ(content, "[1, 2]");
}

// On POSIX a directory can be opened for reading, so the error appears only at read. The message
// still names the path, which the opened file carries along.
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
      // Moves the file out of the Result, which still holds an InputFile. Its handle must now be
      // -1, or two owners would close the same descriptor.
      InputFile moved(std::move(opened).value());
      EXPECT_EQ(opened.value().handle, -1);
      owner = std::move(moved);
    }
    // The object named moved has been destroyed by now. Having given its handle to owner, it must
    // not have closed it.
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
  // With a mask of 022, for example, the directory gets 0755.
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
  // With a mask of 027, for example, the script gets 0640.
  EXPECT_EQ(status.st_mode & 07777, 0644 & ~creationMask());
  // Also shows that no scratch file remains beside the result.
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"x.sql"});
}

// Whatever stands at the name is replaced, never opened: a link's target keeps its bytes, a FIFO
// does not block the run, and a read-only file is no obstacle in a writable directory.
TEST_F(FilesPosix, ReplacesWhateverStandsAtTheNameAndNeverWritesThroughIt) {
  fs::create_directory("out");
  put("target", "the target of a link");
  ::chmod("target", 0600);
  // A relative link target is resolved from the link's own directory, so from out/ this leads to
  // the file "target" above it.
  ASSERT_EQ(::symlink("../target", "out/link.sql"), 0);
  ASSERT_EQ(::symlink("../missing", "out/dangling.sql"), 0);
  // Opening a FIFO for writing waits until a reader comes, so a writer that opened the name itself
  // would hang here.
  ASSERT_EQ(::mkfifo("out/fifo.sql", 0644), 0);
  put("out/read-only.sql", "an earlier script");
  ::chmod("out/read-only.sql", 0444);
  // Far longer than the new text, so any old bytes left at the end would show in the comparison.
  put("out/earlier.sql", std::string(100000, 'z'));
  for (const std::string name : {"link.sql", "dangling.sql", "fifo.sql", "read-only.sql", "earlier.sql"}) {
    EXPECT_EQ(failureOf(writeText("out/" + name, "new " + name)), std::nullopt) << name;
    struct stat status {};
    // lstat looks at the entry itself. With stat, a link that had survived could pass for the
    // regular file it leads to.
    ASSERT_EQ(::lstat(("out/" + name).c_str(), &status), 0) << name;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
    EXPECT_EQ(contentOf("out/" + name), "new " + name);
  }
  EXPECT_EQ(contentOf("target"), "the target of a link");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_EQ(entriesOf("out"),
            (std::vector<std::string>{"dangling.sql", "earlier.sql", "fifo.sql", "link.sql", "read-only.sql"}));
}

TEST_F(FilesPosix, WriteFailuresNameTheStepAndTheFinalPathAndLeaveNothing) {
  // A regular file named "out" makes every path below it fail with "Not a directory".
  put("out", "a regular file, not the directory");
  EXPECT_EQ(failureOf(writeText("out/x.sql", "text")), "open out/x.sql: Not a directory");
  EXPECT_EQ(failureOf(writeText("missing/x.sql", "text")), "open missing/x.sql: No such file or directory");
  EXPECT_EQ(failureOf(writeText(kWithNUL, "text")), "open " + kWithNUL + ": Invalid argument");
  // The name with the NUL must not have been cut to "menu" and created.
  EXPECT_FALSE(fs::exists("menu"));
  EXPECT_EQ(contentOf("out"), "a regular file, not the directory");

  // A directory at the name cannot be replaced by a file.
  fs::create_directories("scripts/x.sql");
  // Here the text can be written, and only the last step fails, when the finished file should take
  // the name. The message gives the final path, and the entry list below shows that the scratch
  // file was removed.
  EXPECT_EQ(failureOf(writeText("scripts/x.sql", "text")), "rename scripts/x.sql: Is a directory");
  EXPECT_EQ(entriesOf("scripts"), std::vector<std::string>{"x.sql"});
  EXPECT_TRUE(fs::is_empty("scripts/x.sql"));
}

TEST_F(FilesPosix, AFailingFillIsReportedAsItIsAndLeavesTheEarlierFile) {
  fs::create_directory("out");
  put("out/x.sql", "an earlier script of the same second");
  // The filler puts 3 MiB, more than the write buffer holds, and then fails. Part of the text has
  // therefore left the buffer, and the earlier file must still be whole.
  const Result<> written = writeFileWhole("out/x.sql", 5 * 1024 * 1024, [](TextSink& sink) -> Result<> {
    // The qualified name is needed: inside the fixture a plain put would find its static member,
    // which takes a path and a content.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) menusql::put(sink, "x");
    return Failure{"the filler's own failure"};
  });
  EXPECT_EQ(failureOf(written), "the filler's own failure");
  EXPECT_EQ(contentOf("out/x.sql"), "an earlier script of the same second");
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"x.sql"});
}

// A file size limit that cannot hold the script fails the reservation, before a byte is written,
// and the limit is only a failure (not the end of the process) because SIGXFSZ is ignored.
TEST_F(FilesPosix, AReservationBeyondTheFileSizeLimitFailsAndLeavesTheEarlierFile) {
  fs::create_directory("out");
  put("out/x.sql", "an earlier script of the same second");
  // The limit of 100 bytes is below the 1000 announced to writeFileWhole, so reserving the space
  // must already fail.
  const std::string report = inChildWithFileSizeLimit(100, [] {
    // Called in the child, so the tests that follow keep their own signal handling.
    ignoreFileSizeSignal();
    bool filled = false;
    const Result<> written = writeFileWhole("out/x.sql", 1000, [&filled](TextSink& sink) -> Result<> {
      filled = true;
      menusql::put(sink, std::string(1000, 'x'));
      return Done{};
    });
    // " (filled)" is added if the filler ran at all. The exact comparison below therefore also
    // proves that the failure came before it was called.
    return (written ? std::string("written") : written.failure()) + (filled ? " (filled)" : "");
  });
  EXPECT_EQ(report, "write out/x.sql: File too large");
  EXPECT_EQ(contentOf("out/x.sql"), "an earlier script of the same second");
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"x.sql"});
}

}  // namespace
}  // namespace menusql
