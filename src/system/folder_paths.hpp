// Where a folder is, spelled as the person who runs the program finds it in Explorer, and the
// user's folder for temporary files: Windows only. POSIX has no console window that closes with
// the run, so nothing asks there and both are unknown.
#pragma once

#include <string>
#include <string_view>

namespace menusql {

// The absolute path of `path` with backslashes and its short (8.3) names spelled out, as
// GetFullPathNameW and GetLongPathNameW give it; it may carry the \\?\ prefix where it is long.
// Empty where the system cannot tell.
std::wstring absolutePathOf(std::string_view path);

// The user's folder for temporary files (GetTempPathW, from TMP or TEMP), in the same form; empty
// where there is none.
std::wstring temporaryFolder();

// Whether two texts are the same when case is ignored as Windows ignores it in file names
// (CompareStringOrdinal); on POSIX only when they are equal.
bool IsSameIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace menusql
