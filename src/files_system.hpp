// The few system calls under writeFileWhole, one set per platform (files_posix.cpp,
// files_windows.cpp). Each failure text is the system's description of the cause alone: the
// portable layer (files.cpp) says which step failed, names the file the user knows, and holds
// every rule of the write: the order of the steps, the scratch names, the move to the next second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace menusql {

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

// Whether a name read from a directory is one that createNamedScratchFile makes (files.cpp).
bool IsScratchName(std::string_view name);

// Serialises the runs that make scratch files in `directory` with those that remove stale ones
// (POSIX: an exclusive flock on the directory, held between the creation of a named file and its
// own lock); -1 where it cannot be taken, and then no stale file may be removed. Windows needs no
// such lock: a file is made and held in one call there.
std::intptr_t lockScratchDirectory(std::string_view directory);
void unlockScratchDirectory(std::intptr_t lock) noexcept;

// Removes from `directory` every file named as a scratch file that no live run holds. Only under
// lockScratchDirectory; nothing is reported, since the run's own write does not depend on it.
void removeStaleScratchFiles(std::string_view directory);

// A new file in `directory` without a name (Linux's O_TMPFILE), to become `path`: its handles, or
// an empty handle (-1) where the file system or the system cannot make one. Fails at once for a
// path that the system could not take (one that holds a NUL byte).
Result<ScratchFile> createUnnamedScratchFile(std::string_view directory, std::string_view path);

// A new file made exclusively at `name`, and held (ScratchFile::holder) so that no other run
// takes it for stale; taken when something stands there. A signal that ends the process (POSIX:
// every one whose default does, SIGPIPE and SIGXFSZ aside; Windows: any end of the process)
// removes it before it is published or discarded.
Result<Naming> createNamedScratchFile(std::string_view name, ScratchFile& file);

// The bytes that the file's file system can still give this process, where the system tells.
std::optional<std::uint64_t> freeSpaceFor(const ScratchFile& file, std::string_view directory);

// The cause of a failure for want of space (ENOSPC), and of one for a name that is taken (EEXIST).
std::string noSpaceCause();
std::string nameTakenCause();

// Reserves the file's space for `size` bytes; the file then reads as that long.
Result<> reserveScratchSpace(ScratchFile& file, std::uint64_t size);

// Writes every byte, or fails.
Result<> writeScratchBytes(ScratchFile& file, std::string_view bytes);

// Closes `handle`, reporting what the system says; `holder` stays.
Result<> closeScratchFile(ScratchFile& file);

// From here until endPublishing, the signals that would end the process wait (POSIX), or the
// console's Ctrl+C, Ctrl+Break and close wait (Windows), so that a publish is always followed by
// its announcement before the process ends.
void beginPublishing(ScratchFile& file);
void endPublishing(ScratchFile& file) noexcept;

// Gives the closed file the name `path`, never replacing anything that stands there (a file, a
// link, which is not followed, a FIFO, a folder): made, taken, or (for an unnamed file) unavailable.
Result<Naming> publishScratchFile(ScratchFile& file, std::string_view path);

// Removes the file at `path` that this run has just published, when its success cannot be told.
void unpublish(const std::string& path) noexcept;

// Closes the file's handles and removes its name if it has one; for every way out but a publish.
void discardScratchFile(ScratchFile& file) noexcept;

}  // namespace menusql
