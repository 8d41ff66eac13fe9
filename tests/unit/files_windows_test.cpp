#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "files.hpp"
#include "utf16.hpp"

namespace menusql {
namespace {

// A fresh directory with a Chinese name for each test, so that every path below goes through the
// wide-character API.
class FilesWindows : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           widen(std::string("menusql 测试 ") + test->name() + " " + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(dir_, ignored);
  }

  // A UTF-8 path inside the test's directory, with forward slashes as the dialogue forms them.
  std::string path(std::string_view name) const {
    std::string full = narrow(dir_.wstring()) + "/" + std::string(name);
    return full;
  }
  std::string contentsOf(std::string_view name) const {
    OpenedFile opened = openForReading(path(name));
    EXPECT_EQ(opened.failure, "");
    std::string bytes;
    std::array<char, 7> buffer{};  // small, so that reading takes several chunks
    std::string failure;
    for (std::ptrdiff_t n; (n = readChunk(opened.file, buffer, failure)) > 0;) bytes.append(buffer.data(), n);
    EXPECT_EQ(failure, "");
    return bytes;
  }

  std::filesystem::path dir_;
};

TEST(SystemMessage, HasNoTrailingLineEnd) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_FUNCTION,
                         ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_INVALID_NAME, ERROR_DIRECTORY}) {
    const std::string message = systemMessage(code);
    ASSERT_FALSE(message.empty()) << code;
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.back()))) << code << ": " << message;
  }
}

// Messages with %1 in them would make FormatMessage fail without its arguments.
TEST(SystemMessage, KeepsInsertsAndNamesUnknownCodes) {
  EXPECT_NE(systemMessage(ERROR_BAD_EXE_FORMAT).find("%1"), std::string::npos) << systemMessage(ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(systemMessage(0x3FFFFFFF), "Unknown error 1073741823");
}

TEST_F(FilesWindows, PathExistsTellsNotFoundFromOtherFailures) {
  ASSERT_EQ(writeWholeFile(path("文件.json"), "[]"), "");
  for (const std::string& there : {path(""), path("文件.json"), std::string("C:/")}) {
    const PathStatus status = PathExists(there);
    EXPECT_TRUE(status.exists) << there;
    EXPECT_EQ(status.error, "") << there;
  }
  for (const std::string& missing : {path("out"), path("无/out"), path("文件.json/out")}) {
    const PathStatus status = PathExists(missing);
    EXPECT_FALSE(status.exists) << missing;
    EXPECT_EQ(status.error, "") << missing;
  }
  const PathStatus invalid = PathExists(path("a<b"));
  EXPECT_FALSE(invalid.exists);
  EXPECT_NE(invalid.error, "");
}

TEST_F(FilesWindows, OpenFailuresNameThePathAndTheCause) {
  EXPECT_EQ(openForReading(path("无.json")).failure,
            "open " + path("无.json") + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(openForReading(path("无/菜单.json")).failure,
            "open " + path("无/菜单.json") + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  // An empty answer names no file at all.
  EXPECT_EQ(openForReading("").failure, "open : " + systemMessage(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesWindows, ADirectoryOpensAndFailsOnItsFirstRead) {
  ASSERT_TRUE(makeDirectory(path("目录")));
  OpenedFile opened = openForReading(path("目录"));
  ASSERT_EQ(opened.failure, "");
  std::array<char, 64> buffer{};
  std::string failure;
  EXPECT_EQ(readChunk(opened.file, buffer, failure), -1);
  EXPECT_EQ(failure.rfind("read " + path("目录") + ": ", 0), 0u) << failure;
  EXPECT_GT(failure.size(), ("read " + path("目录") + ": ").size()) << failure;
}

TEST_F(FilesWindows, MakeDirectoryMakesOneLevel) {
  EXPECT_TRUE(makeDirectory(path("out")));
  EXPECT_FALSE(makeDirectory(path("out")));
  EXPECT_FALSE(makeDirectory(path("无/out")));
  EXPECT_TRUE(PathExists(path("out")).exists);
  EXPECT_FALSE(PathExists(path("无")).exists);
}

TEST_F(FilesWindows, WriteWholeFileCreatesAndTruncatesAnOrdinaryFile) {
  const std::string script = "-- 权限控制\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n\n";
  ASSERT_EQ(writeWholeFile(path("脚本.sql"), std::string(100000, 'x')), "");
  ASSERT_EQ(writeWholeFile(path("脚本.sql"), script), "");
  EXPECT_EQ(contentsOf("脚本.sql"), script);  // bytes as given: no CR before the line feeds
  const DWORD attributes = GetFileAttributesW(widen(path("脚本.sql")).c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
}

TEST_F(FilesWindows, WriteWholeFileFailuresNameTheStepAndLeaveNoFile) {
  // `out` is a regular file: the script's folder cannot be found.
  ASSERT_EQ(writeWholeFile(path("out"), "not a folder"), "");
  EXPECT_EQ(writeWholeFile(path("out/20240303090507.sql"), "x"),
            "open " + path("out/20240303090507.sql") + ": " + systemMessage(ERROR_PATH_NOT_FOUND));

  // Held open without sharing by another program.
  const HANDLE held = CreateFileW(widen(path("held.sql")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(writeWholeFile(path("held.sql"), "new"),
            "open " + path("held.sql") + ": " + systemMessage(ERROR_SHARING_VIOLATION));
  CloseHandle(held);
}

}  // namespace
}  // namespace menusql
