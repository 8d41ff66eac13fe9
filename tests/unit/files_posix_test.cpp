#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.hpp"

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

 private:
  fs::path dir_;
  fs::path previous_;
};

const std::string kNameTooLong(300, 'n');
const std::string kWithNUL("menu\0.json", 10);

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
    std::string error;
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
    const PathStatus status = PathExists(c.path);
    EXPECT_EQ(status.exists, c.exists) << c.path;
    EXPECT_EQ(status.error, c.error) << c.path;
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
    const OpenedFile opened = openForReading(c.path);
    EXPECT_EQ(opened.failure, c.failure) << c.path;
    EXPECT_EQ(opened.file.handle, -1) << c.path;
  }
}

TEST_F(FilesPosix, ReadsAFileInChunksToItsEnd) {
  put("menu.json", "[1, 2]");
  OpenedFile opened = openForReading("menu.json");
  ASSERT_EQ(opened.failure, "");
  std::array<char, 4> buffer{};
  std::string failure;
  std::string content;
  for (std::ptrdiff_t got; (got = readChunk(opened.file, buffer, failure)) > 0;) content.append(buffer.data(), got);
  EXPECT_EQ(content, "[1, 2]");
  EXPECT_EQ(failure, "");
  EXPECT_EQ(readChunk(opened.file, buffer, failure), 0);
}

TEST_F(FilesPosix, ADirectoryOpensAndFailsOnItsFirstRead) {
  fs::create_directory("menus");
  OpenedFile opened = openForReading("menus");
  ASSERT_EQ(opened.failure, "");
  std::array<char, 16> buffer{};
  std::string failure;
  EXPECT_EQ(readChunk(opened.file, buffer, failure), -1);
  EXPECT_EQ(failure, "read menus: Is a directory");
}

TEST_F(FilesPosix, AnInputFileIsClosedOnceByItsLastOwner) {
  put("menu.json", "[]");
  std::intptr_t handle = -1;
  {
    OpenedFile opened = openForReading("menu.json");
    handle = opened.file.handle;
    ASSERT_TRUE(IsOpen(handle));
    InputFile owner;
    {
      InputFile moved(std::move(opened.file));
      EXPECT_EQ(opened.file.handle, -1);
      owner = std::move(moved);
    }
    EXPECT_TRUE(IsOpen(handle));
    EXPECT_EQ(owner.path, "menu.json");
  }
  EXPECT_FALSE(IsOpen(handle));
}

TEST_F(FilesPosix, MakesOneDirectoryWithTheFullPermissionsLessTheMask) {
  EXPECT_TRUE(makeDirectory("out"));
  struct stat status {};
  ASSERT_EQ(::stat("out", &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0777 & ~creationMask());
  EXPECT_FALSE(makeDirectory("out"));
  EXPECT_FALSE(makeDirectory("missing/out"));  // no parent is made
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(FilesPosix, WritesTheWholeTextReplacingAnyEarlierFile) {
  fs::create_directory("out");
  put("out/x.sql", std::string(5000, 'z'));
  const std::string script = "-- 权限控制\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n\n";
  EXPECT_EQ(writeWholeFile("out/x.sql", script), "");
  EXPECT_EQ(contentOf("out/x.sql"), script);
  struct stat status {};
  ASSERT_EQ(::stat("out/x.sql", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644 & ~creationMask());
}

TEST_F(FilesPosix, WriteFailuresNameTheOperationAndThePath) {
  put("out", "a regular file, not the directory");
  EXPECT_EQ(writeWholeFile("out/x.sql", "text"), "open out/x.sql: Not a directory");
  EXPECT_EQ(writeWholeFile("missing/x.sql", "text"), "open missing/x.sql: No such file or directory");
  EXPECT_EQ(writeWholeFile(kWithNUL, "text"), "open " + kWithNUL + ": Invalid argument");
  EXPECT_FALSE(fs::exists("menu"));
  EXPECT_EQ(contentOf("out"), "a regular file, not the directory");
}

TEST_F(FilesPosix, AFullDeviceFailsTheWriteAndIsLeftInPlace) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(writeWholeFile("/dev/full", "text"), "write /dev/full: No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// The file size limit lets the first write store part of the script and fails the next one;
// that is only a failure (and not the end of the process) while SIGXFSZ is ignored, so the
// limit is set in a child process.
TEST_F(FilesPosix, APartlyWrittenScriptIsRemoved) {
  fs::create_directory("out");
  put("out/x.sql", "an earlier script of the same second");
  std::array<int, 2> pipeEnds{};
  ASSERT_EQ(::pipe(pipeEnds.data()), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::string failure = writeWholeFile("out/x.sql", std::string(1000, 'x'));
    const bool sent = ::write(pipeEnds[1], failure.data(), failure.size()) == static_cast<ssize_t>(failure.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string failure;
  std::array<char, 256> buffer{};
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) failure.append(buffer.data(), got);
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failure, "write out/x.sql: File too large");
  EXPECT_FALSE(fs::exists("out/x.sql"));
}

}  // namespace
}  // namespace menusql
