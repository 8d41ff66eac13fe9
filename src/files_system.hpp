// The few system calls under writeFileWhole, one set per platform (files_posix.cpp,
// files_windows.cpp). Each failure text is the system's description of the cause alone: the
// portable layer says which step failed and names the file the user knows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace menusql {

// A new file that becomes the script once it is complete.
struct ScratchFile {
  std::intptr_t handle = -1;  // -1 once closed
  std::string name;           // its name beside the script, beginning with a dot
  bool named = false;         // whether `name` stands in the directory now
  unsigned heldSignals = 0;   // POSIX: the signals held back while `name` stands, to be let through again
};

// Creates the file in `directory`: unnamed where the system can (Linux's O_TMPFILE), else
// exclusively under `namePrefix` + the process number, which is removed if SIGINT, SIGTERM or
// SIGHUP (Windows: a console's Ctrl+C, Ctrl+Break or close) ends the process before
// renameScratchFile or discardScratchFile.
Result<ScratchFile> createScratchFile(std::string_view directory, std::string_view namePrefix);

// Reserves the file's space for `size` bytes; the file then reads as that long.
Result<> reserveScratchSpace(ScratchFile& file, std::uint64_t size);

// Writes every byte, or fails.
Result<> writeScratchBytes(ScratchFile& file, std::string_view bytes);

// Gives an unnamed file its name. From here to the end of renameScratchFile or
// discardScratchFile, SIGINT, SIGTERM and SIGHUP wait, so that they cannot leave the name behind.
Result<> nameScratchFile(ScratchFile& file);

Result<> closeScratchFile(ScratchFile& file);

// Moves the closed file over `path`, replacing whatever stands there.
Result<> renameScratchFile(ScratchFile& file, std::string_view path);

// Closes the file if open and removes its name if it has one; for every failure on the way.
void discardScratchFile(ScratchFile& file) noexcept;

}  // namespace menusql
