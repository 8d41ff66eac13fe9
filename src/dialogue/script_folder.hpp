// Where the script went, told before a console window of the program's own closes. Explorer runs
// a program double-clicked inside a zip from a temporary folder of its own: `out` is made there,
// where nobody looks for it and whatever cleans temporary folders may remove it.
#pragma once

#include <string>
#include <string_view>

namespace menusql {

// Whether two path texts are the same when case is ignored as the file system ignores it.
using SameIgnoringCase = bool (*)(std::wstring_view a, std::wstring_view b);

// The path without the \\?\ prefix that lifts the length limit (\\?\UNC\server\share is
// \\server\share), as a person reads and types it.
std::wstring withoutLengthPrefix(std::wstring_view path);

// Whether the absolute path lies inside the absolute folder: the folder's whole path, ignoring
// case, and then a separator. Both are taken without the \\?\ prefix, and the folder with or
// without a separator at its end.
bool IsInsideFolder(std::wstring_view path, std::wstring_view folder, SameIgnoringCase same);

// The lines that say which folder the script is in, each with its line end, and warn when it lies
// in the temporary folder; nothing where the folder is unknown (empty).
std::string scriptFolderNote(std::wstring_view scriptFolder, std::wstring_view temporaryFolder, SameIgnoringCase same);

}  // namespace menusql
