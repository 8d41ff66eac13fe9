// The raw system calls beneath the file layer, one set per platform (files_posix.cpp,
// files_windows.cpp). Each does one thing and gives back the system's own error; every rule lives
// in files.cpp: the paths refused, the failure texts, what is tried again, the order of the steps
// of a write and of the ways to publish, the room a file needs, the scratch names, the move to the
// next second. Every path and name given here holds no NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/system_call.hpp"

namespace menusql {

// Succeeds when the path's status can be read, whatever it names.
SystemResult<> statPath(std::string_view path);

// An existing file opened for reading only; a directory opens too, and its first read fails.
SystemResult<std::intptr_t> openReadOnly(std::string_view path);
void closeFile(std::intptr_t handle) noexcept;

// One read or one write of at most kMostBytesPerCall bytes: how many bytes it moved.
SystemResult<std::size_t> readOnce(std::intptr_t handle, std::span<char> buffer);
SystemResult<std::size_t> writeOnce(std::intptr_t handle, std::string_view bytes);

// One directory, with permission bits 0777 less the file-creation mask (default access on Windows).
SystemResult<> createDirectory(std::string_view path);
SystemResult<> deleteDirectory(std::string_view path);

// ignoreFileSizeSignal (files.hpp, for the dialogue) is one of these calls too.

// The directory that a script is written into, opened once: every later step goes through it
// (POSIX: a descriptor, and each call relative to it), so that the directory moved or replaced
// meanwhile changes nothing but where the script lands. Windows keeps the path (handle 0).
struct ScratchFolder {
  std::intptr_t handle = -1;
  std::string path;
};

SystemResult<ScratchFolder> openScratchFolder(std::string_view path);
void closeScratchFolder(ScratchFolder& folder) noexcept;

// Whether the directory at the folder's path is still the one opened.
bool IsFolderInPlace(const ScratchFolder& folder);

// A new file that becomes the script once it is complete.
struct ScratchFile {
  std::intptr_t handle = -1;  // the file as it is written; -1 once closed
  // A second handle of the same open file, kept from creation until the file is published or
  // discarded: it holds the named file's lock (POSIX) and keeps an unnamed file for linking, or a
  // file marked for deletion alive (Windows), once `handle` is closed.
  std::intptr_t holder = -1;
  std::string name;               // its name in the folder; empty while the file has none
  bool named = false;             // whether `name` stands in the folder now
  std::uint64_t heldSignals = 0;  // POSIX: the signals held back by this layer, one bit per number
};

// How a step that puts a name into the directory went, when it did not fail.
enum class Naming {
  made,
  taken,  // something stands at the name already: it is left as it is
};

// The names of the entries in the folder that may be regular files (no folder, no link on
// Windows); empty where it cannot be read.
std::vector<std::string> fileNamesIn(const ScratchFolder& folder);

// Removes the regular file `name` from the folder if no live run holds it; never follows a link,
// waits for a FIFO or for a lock, and leaves alone a file it cannot open. Nothing is reported.
void removeUnheldFile(const ScratchFolder& folder, std::string_view name) noexcept;

// A new file in the folder without a name (Linux's O_TMPFILE), readable and writable by its owner
// alone: its handles, or an empty handle (-1) where the file system or the system cannot make one.
SystemResult<ScratchFile> createUnnamedScratchFile(const ScratchFolder& folder);

// A new file made exclusively at `name` in the folder, readable and writable by its owner alone
// (so that every run of that owner can judge it), and held (ScratchFile::holder) so that no other
// run takes it for stale; taken when something stands there, or when another run judged it at the
// moment it was made. A signal that ends the process (POSIX: every one whose default does, SIGPIPE
// and SIGXFSZ aside; Windows: any end of the process) removes it before it is published or
// discarded.
SystemResult<Naming> createNamedScratchFile(const ScratchFolder& folder, std::string_view name, ScratchFile& file);

// What the file's file system can still give this process, where the system tells.
struct FreeSpace {
  std::uint64_t bytes = 0;
  std::uint64_t blockBytes = 0;  // the unit it allocates in
};
std::optional<FreeSpace> freeSpaceFor(const ScratchFile& file, const ScratchFolder& folder);

// Reserves the file's space for `size` bytes; the file then reads as that long. Where the system
// cannot reserve, nothing is done and the writes find a full disk instead.
SystemResult<> reserveScratchSpace(ScratchFile& file, std::uint64_t size);

// Closes `handle`, even when the system reports a failure; `holder` stays.
SystemResult<> closeScratchFile(ScratchFile& file);

// Gives the file a script's permission bits: 0644 less the file-creation mask (nothing on Windows).
// A file system without such bits (vfat, many SMB mounts) refuses or ignores them and gives every
// file its own: the script is written all the same.
void giveScriptMode(ScratchFile& file) noexcept;

// From here until endPublishing, the signals that would end the process wait (POSIX), or the
// console's Ctrl+C, Ctrl+Break and close wait (Windows), so that a publish is always followed by
// its announcement before the process ends.
void beginPublishing(ScratchFile& file);
void endPublishing(ScratchFile& file) noexcept;

// The ways of giving the closed file the name of the script, each one that never replaces what
// stands there (a file, a link, which is not followed, a FIFO, a folder).
enum class PublishStep {
  linkDescriptor,   // an unnamed file linked by its handle (linkat with AT_EMPTY_PATH)
  linkProcEntry,    // an unnamed file linked through its entry in /proc/self/fd
  renameNoReplace,  // a named file renamed by a rename that fails where the name is taken
  linkName,         // a named file linked to the name, its scratch name removed after it
  // A named file renamed once the name is seen free, both under the folder's lock, which every run
  // takes for this step: only other programs can come between the two calls.
  renameIfFree,
};

// Gives the file the name `name` in the folder by one step. A failure for which
// IsStepUnavailable holds says that this system or file system does not offer the step.
SystemResult<Naming> publishScratchFile(ScratchFile& file, const ScratchFolder& folder, std::string_view name,
                                        PublishStep step);
bool IsStepUnavailable(PublishStep step, SystemError error);

// The folder's lock for renameIfFree, taken without waiting: a failure for which IsWouldBlock
// holds while another process holds it. unlockFolder lets it go.
SystemResult<> tryLockFolder(const ScratchFolder& folder);
void unlockFolder(const ScratchFolder& folder) noexcept;

// Removes the file `name` that this run has just published, when its success cannot be told.
void unpublish(const ScratchFolder& folder, const std::string& name) noexcept;

// Closes the file's handles and removes its name if it has one; for every way out but a publish.
void discardScratchFile(ScratchFile& file, const ScratchFolder& folder) noexcept;

}  // namespace menusql
