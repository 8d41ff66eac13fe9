// The folder paths on Windows.
#include <windows.h>

#include <limits>

#include "base/utf16.hpp"
#include "system/folder_paths.hpp"
#include "system/long_path_windows.hpp"

namespace menusql {
namespace {

std::wstring fullPathOf(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  return full;
}

// TEMP often holds short names (C:\Users\ADMINI~1\AppData\Local\Temp), and a folder is found in
// Explorer by its long one. The path as it is where the long form cannot be had.
std::wstring longFormOf(const std::wstring& path) {
  if (path.empty()) return path;
  const std::wstring asked = extendedLengthPath(path);
  const DWORD needed = GetLongPathNameW(asked.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::wstring longer(needed, L'\0');
  const DWORD length = GetLongPathNameW(asked.c_str(), longer.data(), needed);
  if (length == 0 || length >= needed) return path;
  longer.resize(length);
  return longer;
}

}  // namespace

std::wstring absolutePathOf(std::string_view path) { return longFormOf(fullPathOf(widen(path))); }

std::wstring temporaryFolder() {
  const DWORD needed = GetTempPathW(0, nullptr);
  if (needed == 0) return {};
  std::wstring folder(needed, L'\0');
  const DWORD length = GetTempPathW(needed, folder.data());
  if (length == 0 || length >= needed) return {};
  folder.resize(length);
  return longFormOf(fullPathOf(folder));
}

bool IsSameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  constexpr auto kMost = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (a.size() > kMost || b.size() > kMost) return false;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace menusql
