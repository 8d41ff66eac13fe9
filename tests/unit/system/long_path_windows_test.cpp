/*
 * Checks how paths are rewritten so that Windows file calls accept them past the usual length
 * limit. Two tables compare extendedLengthPath with expected text: long plain paths become
 * absolute behind a prefix, while short or already prefixed ones come back unchanged. The last
 * test passes its results to file calls under the working directory, making folders from the
 * outside in and removing them from the inside out.
 */
#include "system/long_path_windows.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/utf16.hpp"

namespace menusql {
namespace {

std::wstring currentDirectory() {
  // The first call returns the size with the terminating null, the second the length without it,
  // so the resize drops the null.
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

const std::wstring kLongName(300, L'x');

TEST(LongPathWindows, ALongPathBecomesItsAbsoluteFormBehindThePrefix) {
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  // Windows does not resolve dots or forward slashes behind the prefix, so that must happen first:
  // in the second case b and .. cancel out, which leaves only the folder a.
  const Case cases[] = {
      {L"C:\\" + kLongName, L"\\\\?\\C:\\" + kLongName},
      {L"C:/a/./b/../" + kLongName, L"\\\\?\\C:\\a\\" + kLongName},
      {L"\\\\server\\share\\" + kLongName, L"\\\\?\\UNC\\server\\share\\" + kLongName},
      {L"//server/share/" + kLongName, L"\\\\?\\UNC\\server\\share\\" + kLongName},
      {L"菜单/" + kLongName, L"\\\\?\\" + currentDirectory() + L"\\菜单\\" + kLongName},
  };
  for (const Case& c : cases) EXPECT_EQ(narrow(extendedLengthPath(c.path)), narrow(c.expected)) << narrow(c.path);
}

TEST(LongPathWindows, PrefixedAndShortPathsStayAsTheyAre) {
  const std::wstring unchanged[] = {
      L"\\\\?\\C:\\" + kLongName,
      L"\\\\?\\UNC\\server\\share\\" + kLongName,
      L"\\\\.\\pipe\\" + kLongName,
      L"menu.json",
      L"out/20240303090507.sql",
      L"C:\\a\\..\\b.json",
      L"",
      L"NUL",
  };
  for (const std::wstring& path : unchanged) EXPECT_EQ(narrow(extendedLengthPath(path)), narrow(path));
}

// The whole way through: a directory and a file 300 characters deep are made, written and read.
TEST(LongPathWindows, AFileThreeHundredCharactersDeepCanBeMadeAndRead) {
  const std::wstring root = currentDirectory() + L"\\menusql-long-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring folder = root + L"\\" + std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
  // Just long enough for the whole path to pass 300 characters. A name of its own stays far below
  // the 255 characters every file system allows one, however long the working directory's path.
  const std::size_t nameLength = folder.size() + 7 >= 300 ? 1 : 300 - 6 - folder.size();
  // With a folder path of 282 characters, nameLength is 300 - 6 - 282 = 12, and 282 + 1 + 12 + 5
  // makes exactly 300.
  const std::wstring file = folder + L"\\" + std::wstring(nameLength, L'f') + L".json";
  ASSERT_GE(file.size(), 300u);
  ASSERT_TRUE(CreateDirectoryW(extendedLengthPath(root).c_str(), nullptr));
  // CreateDirectoryW makes only the last folder of a path, so each level needs its own call.
  ASSERT_TRUE(CreateDirectoryW(extendedLengthPath(root + L"\\" + std::wstring(120, L'd')).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(extendedLengthPath(folder).c_str(), nullptr));
  const HANDLE written = CreateFileW(extendedLengthPath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(written, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(written, "[]", 2, &count, nullptr));
  // The file was opened without sharing, so DeleteFileW below would fail while this handle stayed
  // open.
  CloseHandle(written);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  EXPECT_TRUE(GetFileAttributesExW(extendedLengthPath(file).c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 2u);
  EXPECT_TRUE(DeleteFileW(extendedLengthPath(file).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(extendedLengthPath(folder).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(extendedLengthPath(root + L"\\" + std::wstring(120, L'd')).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(extendedLengthPath(root).c_str()));
}

}  // namespace
}  // namespace menusql
