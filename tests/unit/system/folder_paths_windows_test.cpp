/*
 * Checks on Windows that folder paths come out absolute, with a drive letter and backslashes, and
 * that paths compare equal whatever their case.
 */
#include "system/folder_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace menusql {
namespace {

TEST(FolderPathsWindows, AFolderIsNamedByItsAbsolutePathWithBackslashes) {
  const std::wstring out = absolutePathOf("x/out");
  // More than three characters, so out[1] below is in range; ASSERT ends the test here where
  // EXPECT would read on.
  ASSERT_GT(out.size(), 3u);
  EXPECT_EQ(out[1], L':');
  EXPECT_TRUE(out.ends_with(L"\\x\\out")) << testing::PrintToString(out);
  EXPECT_EQ(out.find(L'/'), std::wstring::npos);
}

TEST(FolderPathsWindows, TheTemporaryFolderIsAnAbsolutePath) {
  const std::wstring folder = temporaryFolder();
  ASSERT_GT(folder.size(), 3u);
  EXPECT_EQ(folder[1], L':');
}

TEST(FolderPathsWindows, CaseIsIgnoredAsInFileNames) {
  EXPECT_TRUE(IsSameIgnoringCase(L"C:\\Users\\Ab\\Temp", L"c:\\USERS\\aB\\temp"));
  EXPECT_TRUE(IsSameIgnoringCase(L"\x00C9t\x00E9", L"\x00E9T\x00C9"));  // beyond ASCII too
  EXPECT_FALSE(IsSameIgnoringCase(L"C:\\Temp", L"C:\\Temp2"));
  EXPECT_FALSE(IsSameIgnoringCase(L"C:\\Temp", L"D:\\Temp"));
}

}  // namespace
}  // namespace menusql
