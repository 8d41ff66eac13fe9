#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_sink.hpp"
#include "base/utf16.hpp"
#include "system/files.hpp"
#include "system/files_system.hpp"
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

TEST_F(FilesWindows, WritesTheWholeTextUnderANewName) {
  const std::string script = "-- 权限控制\nDELETE FROM FUNCMENULIST WHERE MENUTYPE=3;\n\n";
  // Larger than the write buffer, and not a multiple of it.
  ASSERT_EQ(failureOf(writeText(path("大.sql"), std::string(3 * 1024 * 1024 + 7, 'x'))), std::nullopt);
  ASSERT_EQ(failureOf(writeText(path("脚本.sql"), script)), std::nullopt);
  EXPECT_EQ(contentsOf("脚本.sql"), script);  // bytes as given: no CR before the line feeds
  EXPECT_EQ(contentsOf("大.sql"), std::string(3 * 1024 * 1024 + 7, 'x'));
  const DWORD attributes = GetFileAttributesW(widen(path("脚本.sql")).c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  EXPECT_EQ(entriesOf(), (std::vector<std::string>{"大.sql", "脚本.sql"}));
}

// Nothing at a name is replaced or opened, a read-only file and a folder among them: the file moves
// on to the name of the next second.
TEST_F(FilesWindows, LeavesWhatStandsAtTheNameAndMovesOnToTheNextSecond) {
  ASSERT_EQ(failureOf(writeText(path("1.sql"), "an earlier script")), std::nullopt);
  ASSERT_TRUE(SetFileAttributesW(widen(path("1.sql")).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(failureOf(writeText(path("2.sql"), "another script")), std::nullopt);
  ASSERT_TRUE(CreateDirectoryW(widen(path("3.sql")).c_str(), nullptr));
  NameList names{.names = {path("1.sql"), path("2.sql"), path("3.sql"), path("4.sql")}};
  std::string published;
  EXPECT_EQ(failureOf(writeText(namingOf(names), "the new script", &published)), std::nullopt);
  EXPECT_EQ(published, path("4.sql"));
  EXPECT_EQ(names.waits, 3);
  EXPECT_EQ(contentsOf("1.sql"), "an earlier script");
  EXPECT_EQ(contentsOf("2.sql"), "another script");
  EXPECT_EQ(contentsOf("4.sql"), "the new script");
  EXPECT_TRUE(entriesOf("3.sql").empty());
  EXPECT_EQ(entriesOf(), (std::vector<std::string>{"1.sql", "2.sql", "3.sql", "4.sql"}));
}

TEST_F(FilesWindows, WriteFailuresNameTheStepAndLeaveNoFile) {
  // `out` is a regular file: the script's folder cannot be found.
  ASSERT_EQ(failureOf(writeText(path("out"), "not a folder")), std::nullopt);
  EXPECT_EQ(failureOf(writeText(path("out/20240303090507.sql"), "x")),
            "open " + path("out/20240303090507.sql") + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(contentsOf("out"), "not a folder");

  // A folder at the name for longer than the limit: the move fails as taken, and the new file goes.
  ASSERT_TRUE(CreateDirectoryW(widen(path("脚本.sql")).c_str(), nullptr));
  EXPECT_EQ(failureOf(writeText(path("脚本.sql"), "new")),
            "rename " + path("脚本.sql") + ": " + systemMessage(ERROR_ALREADY_EXISTS));

  // A filler that fails: its failure, and the new file goes.
  NameList names{.names = {path("填.sql")}};
  const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
  const Result<> filled = writeFileWhole(
      namingOf(names), 10, {buffer.get(), kWriteBufferBytes},
      [](TextSink& sink) -> Result<> {
        put(sink, "12345");
        return Failure{"the filler's own failure"};
      },
      [](std::string_view) {});
  EXPECT_EQ(failureOf(filled), "the filler's own failure");

  EXPECT_EQ(entriesOf(), (std::vector<std::string>{"out", "脚本.sql"}));
  EXPECT_TRUE(entriesOf("脚本.sql").empty());
}

// A scratch file is marked for deletion from the start: when the process ends without publishing
// it, however it ends, the system closes its handles and the file goes with them.
TEST_F(FilesWindows, AnUnpublishedScratchFileGoesWithItsHandles) {
  const SystemResult<ScratchFolder> folder = openScratchFolder(narrow(dir_.wstring()));
  ASSERT_TRUE(folder);
  ScratchFile file;
  const SystemResult<Naming> made = createNamedScratchFile(folder.value(), ".menusql-0000000000000001.tmp", file);
  ASSERT_TRUE(made) << systemMessage(made.error().code);
  ASSERT_EQ(made.value(), Naming::made);
  const std::string_view part = "part of a script";
  const SystemResult<std::size_t> written = writeOnce(file.handle, part);
  ASSERT_TRUE(written && written.value() == part.size());
  // What the system does for a process that ends: its handles close, nothing else.
  CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  CloseHandle(reinterpret_cast<HANDLE>(file.holder));
  EXPECT_TRUE(entriesOf().empty());
}

// Files of the scratch form that no run holds open are what a killed run left: they go. One that a
// live run holds, and every other name, stay.
TEST_F(FilesWindows, RemovesTheScratchFilesThatNoRunHolds) {
  for (const std::string name : {".menusql-00000000000000aa.tmp", ".menusql-00000000000000bb.tmp",
                                 ".menusql-00000000000000CC.tmp", ".20240303090507.sql.1", "x.sql"}) {
    std::ofstream(dir_ / widen(name)) << "left over";  // not through the file layer, which would remove them
  }
  const HANDLE held = CreateFileW(widen(path(".menusql-00000000000000bb.tmp")).c_str(), GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(failureOf(writeText(path("y.sql"), "new")), std::nullopt);
  CloseHandle(held);
  EXPECT_EQ(entriesOf(), (std::vector<std::string>{".20240303090507.sql.1", ".menusql-00000000000000CC.tmp",
                                                   ".menusql-00000000000000bb.tmp", "x.sql", "y.sql"}));
}

}  // namespace
}  // namespace menusql
