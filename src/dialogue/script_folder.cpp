/*
 * Turns the script folder's path into the closing note: both paths lose their length prefix and
 * are compared as wide text, with the case rule supplied by the caller.
 */
#include "dialogue/script_folder.hpp"

#include "base/utf16.hpp"

namespace menusql {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring withoutLengthPrefix(std::wstring_view path) {
  constexpr std::wstring_view kUNC = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kPrefix = L"\\\\?\\";
  // Tested before the shorter prefix, which also matches here and would leave UNC\server\share
  // instead of \\server\share.
  if (path.starts_with(kUNC)) return L"\\\\" + std::wstring(path.substr(kUNC.size()));
  if (path.starts_with(kPrefix)) return std::wstring(path.substr(kPrefix.size()));
  return std::wstring(path);
}

bool IsInsideFolder(std::wstring_view path, std::wstring_view folder, SameIgnoringCase same) {
  const std::wstring inside = withoutLengthPrefix(path);
  std::wstring outer = withoutLengthPrefix(folder);
  while (!outer.empty() && IsSeparator(outer.back())) outer.pop_back();
  // The size test keeps the index in range and rules out the folder itself. With C:\Temp,
  // C:\Temp\out has a separator at index 7, while C:\Temporary has an 'o' and is refused.
  if (outer.empty() || inside.size() <= outer.size() || !IsSeparator(inside[outer.size()])) return false;
  return same(std::wstring_view(inside).substr(0, outer.size()), outer);
}

std::string scriptFolderNote(std::wstring_view scriptFolder, std::wstring_view temporaryFolder, SameIgnoringCase same) {
  if (scriptFolder.empty()) return {};
  std::string note = "脚本所在文件夹：" + narrow(withoutLengthPrefix(scriptFolder)) + "\n";
  if (IsInsideFolder(scriptFolder, temporaryFolder, same)) {
    note +=
        "注意：这是临时文件夹（从压缩包中直接双击运行时就会这样），其中的文件可能会被删除。"
        "请先把压缩包解压到一个文件夹，再运行其中的 menusql.exe。\n";
  }
  return note;
}

}  // namespace menusql
