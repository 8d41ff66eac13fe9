// The raw system calls beneath the file layer, one set per platform (files_posix.cpp,
// files_windows.cpp). Each does one thing and gives back the system's own error; every rule lives
// in files.cpp: the paths refused, the failure texts, what is tried again, the order of the steps
// of a write, the scratch names, the move to the next second. Every path given here holds no NUL.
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

// A new file that becomes the script once it is complete.
struct ScratchFile {
  std::intptr_t handle = -1;  // the file as it is written; -1 once closed
  // A second handle of the same open file, kept from creation until the file is published or
  // discarded: it holds the named file's lock (POSIX) and keeps an unnamed file for linking, or a
  // file marked for deletion alive (Windows), once `handle` is closed.
  std::intptr_t holder = -1;
  std::string name;               // its name beside the script; empty while the file has none
  bool named = false;             // whether `name` stands in the directory now
  std::uint64_t heldSignals = 0;  // POSIX: the signals held back by this layer, one bit per number
};

// How a step that puts a name into the directory went, when it did not fail.
enum class Naming {
  made,
  taken,        // something stands at the name already: it is left as it is
  unavailable,  // the unnamed file cannot be given a name here (no /proc, no privilege)
};

// Serialises the runs that make scratch files in `directory` with those that remove stale ones
// (POSIX: an exclusive flock on the directory, held between the creation of a named file and its
// own lock). Windows needs no such lock (it gives 0): a file is made and held in one call there.
SystemResult<std::intptr_t> lockScratchDirectory(std::string_view directory);
void unlockScratchDirectory(std::intptr_t lock) noexcept;

// The names of the entries in `directory` that may be regular files (no folder, no link on
// Windows); empty where it cannot be read.
std::vector<std::string> fileNamesIn(std::string_view directory);

// Removes the regular file at `path` if no live run holds it; never follows a link or waits for a
// FIFO. Nothing is reported.
void removeUnheldFile(std::string_view path) noexcept;

// A new file in `directory` without a name (Linux's O_TMPFILE): its handles, or an empty handle
// (-1) where the file system or the system cannot make one.
SystemResult<ScratchFile> createUnnamedScratchFile(std::string_view directory);

// A new file made exclusively at `name`, and held (ScratchFile::holder) so that no other run
// takes it for stale; taken when something stands there. A signal that ends the process (POSIX:
// every one whose default does, SIGPIPE and SIGXFSZ aside; Windows: any end of the process)
// removes it before it is published or discarded.
SystemResult<Naming> createNamedScratchFile(std::string_view name, ScratchFile& file);

// The bytes that the file's file system can still give this process, where the system tells.
std::optional<std::uint64_t> freeSpaceFor(const ScratchFile& file, std::string_view directory);

// Reserves the file's space for `size` bytes; the file then reads as that long.
SystemResult<> reserveScratchSpace(ScratchFile& file, std::uint64_t size);

// Closes `handle`, even when the system reports a failure; `holder` stays.
SystemResult<> closeScratchFile(ScratchFile& file);

// From here until endPublishing, the signals that would end the process wait (POSIX), or the
// console's Ctrl+C, Ctrl+Break and close wait (Windows), so that a publish is always followed by
// its announcement before the process ends.
void beginPublishing(ScratchFile& file);
void endPublishing(ScratchFile& file) noexcept;

// Gives the closed file the name `path`, never replacing anything that stands there (a file, a
// link, which is not followed, a FIFO, a folder): made, taken, or (for an unnamed file) unavailable.
SystemResult<Naming> publishScratchFile(ScratchFile& file, std::string_view path);

// Removes the file at `path` that this run has just published, when its success cannot be told.
void unpublish(const std::string& path) noexcept;

// Closes the file's handles and removes its name if it has one; for every way out but a publish.
void discardScratchFile(ScratchFile& file) noexcept;

}  // namespace menusql
