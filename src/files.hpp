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

#include "result.hpp"
#include "text_sink.hpp"

namespace menusql {

// The operating system's description of an error code (strerror on POSIX; on Windows the system
// message without its trailing line end).
std::string systemMessage(int code);

// The text of a failure: OP + " " + PATH + ": " + systemMessage(code), the path as given.
std::string failureText(std::string_view operation, std::string_view path, int code);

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

// Puts the file's text into the sink it is given; its failure is the sink's.
using FileFiller = std::function<Result<>(TextSink& text)>;

// Makes the file at `path` hold exactly the `size` bytes that `fill` puts, whole or not at all.
// The text goes into a new file beside `path` (unnamed on Linux where the file system allows,
// else a name that begins with a dot), whose space is reserved before the first byte, and which
// is written through a small buffer, closed, and only then renamed over `path`. Whatever stood at
// `path` (a script, a link, a FIFO, a read-only file) is replaced and never opened; a link's
// target is left alone. The failure is "OP PATH: cause" with OP open (the new file cannot be
// made), write (reserving or writing), close or rename, always naming `path`, or the failure of
// `fill`; in every case the new file is removed, and so it is when SIGINT, SIGTERM or SIGHUP (on
// Windows Ctrl+C, Ctrl+Break or closing the console) ends the process meanwhile. The file is not
// synced to the disk: a power cut may still lose it.
Result<> writeFileWhole(std::string_view path, std::uint64_t size, const FileFiller& fill);

}  // namespace menusql
