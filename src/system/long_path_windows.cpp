#include "system/long_path_windows.hpp"

#include <windows.h>

#include <string_view>

namespace menusql {
namespace {

// CreateDirectoryW keeps room for an 8.3 file name (12 characters) below MAX_PATH.
constexpr std::size_t kPlainLimit = MAX_PATH - 12;

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool HasPrefix(std::wstring_view path) { return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\"); }

}  // namespace

std::wstring extendedLengthPath(std::wstring path) {
  if (path.empty() || HasPrefix(path)) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;  // the file function that follows reports what is wrong with it
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (full.size() < kPlainLimit) return path;
  if (HasPrefix(full)) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace menusql
