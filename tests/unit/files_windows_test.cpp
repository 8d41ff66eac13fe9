#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files.hpp"
#include "text_sink.hpp"
#include "utf16.hpp"
#include "write_text.hpp"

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
    Result<InputFile> opened = openForReading(path(name));
    EXPECT_TRUE(opened) << opened.failure();
    if (!opened) return {};
    std::string bytes;
    std::array<char, 7> buffer{};  // small, so that reading takes several chunks
    for (;;) {
      const Result<std::size_t> got = readChunk(opened.value(), buffer);
      EXPECT_TRUE(got) << got.failure();
      if (!got || got.value() == 0) break;
      bytes.append(buffer.data(), got.value());
    }
    return bytes;
  }
  // The names in the test's directory (or a folder in it), so that a test sees a file left behind.
  std::vector<std::string> entriesOf(std::string_view folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? dir_ : dir_ / widen(folder))) {
      names.push_back(narrow(entry.path().filename().wstring()));
    }
    std::sort(names.begin(), names.end());
    return names;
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
  ASSERT_EQ(failureOf(writeText(path("文件.json"), "[]")), std::nullopt);
  for (const std::string& there : {path(""), path("文件.json"), std::string("C:/")}) {
    const Result<bool> exists = PathExists(there);
    ASSERT_TRUE(exists) << there << ": " << exists.failure();
    EXPECT_TRUE(exists.value()) << there;
  }
  for (const std::string& missing : {path("out"), path("无/out"), path("文件.json/out")}) {
    const Result<bool> exists = PathExists(missing);
    ASSERT_TRUE(exists) << missing << ": " << exists.failure();
    EXPECT_FALSE(exists.value()) << missing;
  }
  const Result<bool> invalid = PathExists(path("a<b"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.failure().rfind("stat " + path("a<b") + ": ", 0), 0u) << invalid.failure();
}

TEST_F(FilesWindows, OpenFailuresNameThePathAndTheCause) {
  const struct {
    std::string path;
    std::string failure;
  } cases[] = {
      {path("无.json"), "open " + path("无.json") + ": " + systemMessage(ERROR_FILE_NOT_FOUND)},
      {path("无/菜单.json"), "open " + path("无/菜单.json") + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
      // An empty answer names no file at all.
      {"", "open : " + systemMessage(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    const Result<InputFile> opened = openForReading(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.failure(), c.failure);
  }
}

TEST_F(FilesWindows, ADirectoryOpensAndFailsOnItsFirstRead) {
  ASSERT_EQ(failureOf(makeDirectory(path("目录"))), std::nullopt);
  Result<InputFile> opened = openForReading(path("目录"));
  ASSERT_TRUE(opened) << opened.failure();
  std::array<char, 64> buffer{};
  const Result<std::size_t> got = readChunk(opened.value(), buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.failure().rfind("read " + path("目录") + ": ", 0), 0u) << got.failure();
  EXPECT_GT(got.failure().size(), ("read " + path("目录") + ": ").size()) << got.failure();
}

TEST_F(FilesWindows, MakeDirectoryMakesOneLevel) {
  EXPECT_EQ(failureOf(makeDirectory(path("out"))), std::nullopt);
  EXPECT_EQ(failureOf(makeDirectory(path("out"))), "mkdir " + path("out") + ": " + systemMessage(ERROR_ALREADY_EXISTS));
  EXPECT_NE(failureOf(makeDirectory(path("无/out"))), std::nullopt);
  EXPECT_TRUE(PathExists(path("out")).value());
  EXPECT_FALSE(PathExists(path("无")).value());
}

TEST_F(FilesWindows, WritesTheWholeTextInPlaceOfAnEarlierFile) {
  const std::string script = "-- 权限控制\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n\n";
  // Larger than the write buffer, and not a multiple of it.
  ASSERT_EQ(failureOf(writeText(path("脚本.sql"), std::string(3 * 1024 * 1024 + 7, 'x'))), std::nullopt);
  ASSERT_EQ(failureOf(writeText(path("脚本.sql"), script)), std::nullopt);
  EXPECT_EQ(contentsOf("脚本.sql"), script);  // bytes as given: no CR before the line feeds
  const DWORD attributes = GetFileAttributesW(widen(path("脚本.sql")).c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  EXPECT_EQ(entriesOf(), std::vector<std::string>{"脚本.sql"});
}

// The file at the name is never opened, only replaced: a read-only one too.
TEST_F(FilesWindows, ReplacesAReadOnlyFile) {
  ASSERT_EQ(failureOf(writeText(path("旧.sql"), "an earlier script")), std::nullopt);
  ASSERT_TRUE(SetFileAttributesW(widen(path("旧.sql")).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(failureOf(writeText(path("旧.sql"), "the new script")), std::nullopt);
  EXPECT_EQ(contentsOf("旧.sql"), "the new script");
  EXPECT_EQ(entriesOf(), std::vector<std::string>{"旧.sql"});
}

TEST_F(FilesWindows, WriteFailuresNameTheStepAndLeaveNoFile) {
  // `out` is a regular file: the script's folder cannot be found.
  ASSERT_EQ(failureOf(writeText(path("out"), "not a folder")), std::nullopt);
  EXPECT_EQ(failureOf(writeText(path("out/20240303090507.sql"), "x")),
            "open " + path("out/20240303090507.sql") + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(contentsOf("out"), "not a folder");

  // A folder at the name cannot be replaced by a file: the rename fails and the new file goes.
  ASSERT_TRUE(CreateDirectoryW(widen(path("脚本.sql")).c_str(), nullptr));
  const std::optional<std::string> renamed = failureOf(writeText(path("脚本.sql"), "new"));
  ASSERT_NE(renamed, std::nullopt);
  EXPECT_EQ(renamed->rfind("rename " + path("脚本.sql") + ": ", 0), 0u) << *renamed;

  // A filler that fails: its failure, and the new file goes.
  const Result<> filled = writeFileWhole(path("填.sql"), 10, [](TextSink& sink) -> Result<> {
    put(sink, "12345");
    return Failure{"the filler's own failure"};
  });
  EXPECT_EQ(failureOf(filled), "the filler's own failure");

  EXPECT_EQ(entriesOf(), (std::vector<std::string>{"out", "脚本.sql"}));
  EXPECT_TRUE(entriesOf("脚本.sql").empty());
}

}  // namespace
}  // namespace menusql
