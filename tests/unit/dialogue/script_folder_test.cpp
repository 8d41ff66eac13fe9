/*
 * Checks how the folder of the scripts is shown to the user and when a warning about a temporary
 * folder is added. withoutLengthPrefix turns a long-form Windows path into its usual form,
 * IsInsideFolder compares two paths, and scriptFolderNote shows both effects in one text. The
 * comparison of names is passed in as a function, so the tests supply a simple one of their own.
 */
#include "dialogue/script_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace menusql {
namespace {

// Case ignored for ASCII letters, as Windows does for them.
bool SameASCIIIgnoringCase(std::wstring_view a, std::wstring_view b) {
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  // Unequal lengths are settled first, which keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The network form needs more than a cut: "\\\\?\\UNC\\" becomes the two backslashes that begin a
// share path. Paths without the prefix come back unchanged.
TEST(ScriptFolder, TheLengthPrefixIsLeftOut) {
  EXPECT_EQ(withoutLengthPrefix(L"\\\\?\\C:\\a\\out"), L"C:\\a\\out");
  EXPECT_EQ(withoutLengthPrefix(L"\\\\?\\UNC\\server\\share\\out"), L"\\\\server\\share\\out");
  EXPECT_EQ(withoutLengthPrefix(L"C:\\a\\out"), L"C:\\a\\out");
  EXPECT_EQ(withoutLengthPrefix(L"\\\\server\\share\\out"), L"\\\\server\\share\\out");
}

// The match must end at a separator, so "C:\\Temp2\\out" is not inside "C:\\Temp\\". Closing
// backslashes on the folder, forward slashes and a length prefix on either side make no
// difference, and an empty folder contains nothing.
TEST(ScriptFolder, InsideAFolderIsBelowItsWholePath) {
  struct Case {
    std::wstring_view path;
    std::wstring_view folder;
    bool inside;
  };
  const std::vector<Case> cases = {
      {L"C:\\Users\\张三\\AppData\\Local\\Temp\\Temp1_menusql.zip\\menusql\\out",
       L"C:\\Users\\张三\\AppData\\Local\\Temp\\", true},
      {L"c:\\users\\ab\\appdata\\local\\temp\\x\\out", L"C:\\Users\\AB\\AppData\\Local\\Temp\\", true},
      {L"C:\\Temp\\x\\out", L"C:\\Temp", true},
      {L"C:\\Temp/x/out", L"C:\\Temp\\\\", true},
      {L"\\\\?\\C:\\Temp\\x\\out", L"C:\\Temp\\", true},
      {L"C:\\Temp\\x\\out", L"\\\\?\\C:\\Temp\\", true},
      {L"\\\\?\\UNC\\server\\share\\Temp\\out", L"\\\\server\\share\\Temp\\", true},
      {L"C:\\Temp2\\out", L"C:\\Temp\\", false},  // a neighbour whose name begins the same
      {L"C:\\Tem\\out", L"C:\\Temp\\", false},
      {L"C:\\Temp", L"C:\\Temp\\", false},  // the folder itself
      {L"D:\\Temp\\out", L"C:\\Temp\\", false},
      {L"D:\\menusql\\out", L"", false},  // no temporary folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInsideFolder(c.path, c.folder, SameASCIIIgnoringCase), c.inside)
        << testing::PrintToString(std::wstring(c.path)) << " in " << testing::PrintToString(std::wstring(c.folder));
  }
}

TEST(ScriptFolder, TheNoteSaysWhereTheFolderIsAndWarnsOfATemporaryOne) {
  const std::string warning =
      "注意：这是临时文件夹（从压缩包中直接双击运行时就会这样），其中的文件可能会被删除。请先把压缩包解压到一个文件"
      "夹，再运行其中的 menusql.exe。\n";
  EXPECT_EQ(scriptFolderNote(L"D:\\菜单\\out", L"C:\\Users\\ab\\AppData\\Local\\Temp\\", SameASCIIIgnoringCase),
            "脚本所在文件夹：D:\\菜单\\out\n");
  // The prefix is gone from the displayed path, yet its upper case is kept: case is ignored for
  // the comparison only.
  EXPECT_EQ(scriptFolderNote(L"\\\\?\\C:\\USERS\\AB\\APPDATA\\LOCAL\\TEMP\\Temp1_m.zip\\m\\out",
                             L"C:\\Users\\ab\\AppData\\Local\\Temp\\", SameASCIIIgnoringCase),
            "脚本所在文件夹：C:\\USERS\\AB\\APPDATA\\LOCAL\\TEMP\\Temp1_m.zip\\m\\out\n" + warning);
  // Without a script folder there is no note at all.
  EXPECT_EQ(scriptFolderNote(L"", L"C:\\Temp\\", SameASCIIIgnoringCase), "");
}

}  // namespace
}  // namespace menusql
