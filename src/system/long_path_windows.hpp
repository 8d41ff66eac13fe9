// Paths longer than Windows' classic limit of MAX_PATH (260) characters, on systems where long
// paths are not enabled for every program.
#pragma once

#include <string>

namespace menusql {

// The path in the form the system's file functions take at any length. A path whose absolute form
// reaches the classic limit becomes that absolute form, normalised (separators, "." and ".."),
// behind the \\?\ prefix (\\?\UNC\ for \\server\share), which lifts the limit; a path that already
// has a prefix, or names a device (\\.\), is left as it is, and so is a shorter one, so that the
// names Windows treats specially keep their usual meaning there.
std::wstring extendedLengthPath(std::wstring path);

}  // namespace menusql
