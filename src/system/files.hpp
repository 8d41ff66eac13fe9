// The file system as the dialogue uses it. Every failure text is OP + " " + PATH + ": " + the
// operating system's description of the cause, with the path exactly as given. A path that holds
// a NUL byte fails with the cause "invalid argument": the system would read it only up to that
// byte and use another file than the one named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/text_sink.hpp"

namespace menusql {

// Whether the path's status can be read, whatever it names. False when the file, path or network
// path is not found (on POSIX also when a leading part of the path is no directory); the failure
// "stat PATH: cause" for any other reason.
Result<bool> PathExists(std::string_view path);

// A file open for reading; closed when it is destroyed.
struct InputFile {
  std::intptr_t handle = -1;
  std::string path;

  InputFile() = default;
  InputFile(std::intptr_t openHandle, std::string_view openPath);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens an existing file for reading only; fails with "open PATH: cause". A directory opens; its
// first read fails.
Result<InputFile> openForReading(std::string_view path);

// Reads the next bytes into the front of `buffer`: how many (0 at the end), or "read PATH: cause".
Result<std::size_t> readChunk(InputFile& file, std::span<char> buffer);

// Creates one directory with permission bits 0777 less the file-creation mask (default access on
// Windows); fails with "mkdir PATH: cause".
Result<> makeDirectory(std::string_view path);

// A file size limit ends a write with a failure (EFBIG) instead of the process (SIGXFSZ), so that
// the tool can report it and remove what it wrote. Nothing to do on Windows.
void ignoreFileSizeSignal();

// Removes one empty directory; fails with "rmdir PATH: cause".
Result<> removeDirectory(std::string_view path);

// Puts the file's text into the sink it is given; its failure is the sink's. It may be called a
// second time, when the first file cannot be given its name, and must then put the same text.
using FileFiller = std::function<Result<>(TextSink& text)>;

// How writeFileWhole names the file: `nameNow` forms the path from the clock each time it is
// called (always in the same directory), and `waitForNextSecond` returns true once the clock has
// moved into a later second, or false once the names formed have been taken for
// kMostSecondsOfTakenNames seconds of real time.
struct FileNaming {
  std::function<std::string()> nameNow;
  std::function<bool()> waitForNextSecond;
};

// Told the path of the file just published, before any signal that came meanwhile may end the
// process. If it throws, the file is removed again and the exception goes on.
using Announcement = std::function<void(std::string_view path)>;

// The size of the buffer that writeFileWhole writes through, again and again: large enough that a
// write costs little per byte, small enough that memory does not grow with the script, since the
// kernel spends far more time on a large file written from one whole buffer than in pieces.
constexpr std::size_t kWriteBufferBytes = std::size_t{1} << 20;

// How long the names formed may stay taken before the write fails: a minute of real time, however
// the clock moves meanwhile.
constexpr int kMostSecondsOfTakenNames = 60;

// Makes a new file, at the path that `naming` forms, hold exactly the `size` bytes that `fill`
// puts, whole or not at all, and never replaces anything. The path's directory is opened once and
// every later step goes through it. The text goes into a new file there (unnamed on Linux where
// the file system allows, else a unique name of the form .menusql-<16 hex digits>.tmp, held by
// this run until it is published; readable and writable by its owner alone until it is complete),
// written through `buffer` after the free space has been checked for the file and the blocks that
// map it and the whole size reserved, closed, given 0644 less the file-creation mask, and only then
// given the path's name by a step that fails where that name is taken. A taken name (a script, a
// file, a link, a FIFO, a folder: none is opened or changed) waits for the next second and takes
// the name formed then, for kMostSecondsOfTakenNames seconds; then the write fails with the cause
// EEXIST. A directory no longer at its path when the name is given fails with the cause ENOENT.
// Scratch files of that form in the directory that no live run holds are removed on the way,
// without waiting for any lock. `announce` is told the path while signals that would end the
// process wait. The failure is "OP PATH: cause" with OP open (the new file cannot be made), write
// (too little free space, reserving or writing), close or rename (naming it), always with the path
// last formed, or the failure of `fill`; in every case the new file is removed, and so it is when a
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...; on Windows any end of the process) ends the
// process meanwhile. The file is not synced to the disk: a power cut may still lose it.
Result<> writeFileWhole(const FileNaming& naming, std::uint64_t size, std::span<char> buffer, const FileFiller& fill,
                        const Announcement& announce);

}  // namespace menusql
