// The folder paths on POSIX systems, where nothing asks for them.
#include "system/folder_paths.hpp"

namespace menusql {

std::wstring absolutePathOf(std::string_view /*path*/) { return {}; }

std::wstring temporaryFolder() { return {}; }

bool IsSameIgnoringCase(std::wstring_view a, std::wstring_view b) { return a == b; }

}  // namespace menusql
