// The file system as the dialogue uses it. Every failure text is OP + " " + PATH + ": " + the
// operating system's description of the cause, with the path exactly as given. A path that holds
// a NUL byte fails with the cause "invalid argument": the system would read it only up to that
// byte and use another file than the one named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace menusql {

// The operating system's description of an error code (strerror on POSIX; on Windows the system
// message without its trailing line end).
std::string systemMessage(int code);

// The text of a failure: OP + " " + PATH + ": " + systemMessage(code), the path as given.
std::string failureText(std::string_view operation, std::string_view path, int code);

struct PathStatus {
  bool exists = false;
  std::string error;  // empty unless the status could not be read for a reason other than not found
};

// (true, "") when the path's status can be read, whatever it names; (false, "") when the file,
// path or network path is not found (on POSIX also when a leading part of the path is no
// directory); (false, "stat PATH: cause") for any other failure.
PathStatus PathExists(std::string_view path);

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

struct OpenedFile {
  InputFile file;
  std::string failure;  // "open PATH: cause"; empty when open
};

// Opens an existing file for reading only. A directory opens; its first read fails.
OpenedFile openForReading(std::string_view path);

// Reads the next bytes into the front of `buffer`: how many (0 at the end), or -1 with `failure`
// set to "read PATH: cause".
std::ptrdiff_t readChunk(InputFile& file, std::span<char> buffer, std::string& failure);

// Creates one directory with permission bits 0777 less the file-creation mask (default access on
// Windows). Returns whether it was created; the dialogue does not look.
bool makeDirectory(std::string_view path);

// Creates or truncates the file (0644 less the mask) and writes the whole text in one request,
// then closes it. Returns "" on success, else "open|write|close PATH: cause"; a regular file
// that this call created or truncated and then could not complete is removed (a device or pipe
// that the path leads to is left alone).
std::string writeWholeFile(std::string_view path, std::string_view text);

}  // namespace menusql
