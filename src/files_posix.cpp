// The file system on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "files.hpp"

namespace menusql {

namespace {

// glibc declares the GNU strerror_r, which returns the text; other C libraries the POSIX one,
// which fills the buffer and returns 0. Overloading on the result serves both.
[[maybe_unused]] const char* messageOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* messageOf(const char* result, const char*) { return result; }

// The system reads a path up to its first NUL byte, so a path that holds one would name another
// file than the one asked for: such a path is refused with EINVAL instead.
std::optional<std::string> systemPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// 0 once every byte is stored, else the cause of the failure. A write that stores nothing
// although bytes remain would repeat for ever; it is taken as a full device.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::string systemMessage(int code) {
  char buffer[256] = {};
  if (const char* message = messageOf(::strerror_r(code, buffer, sizeof buffer), buffer)) return message;
  return "Unknown error " + std::to_string(code);
}

PathStatus PathExists(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return {false, failureText("stat", path, EINVAL)};
  struct stat status {};
  if (::stat(systemName->c_str(), &status) == 0) return {true, {}};
  // ENOTDIR: a leading part of the path is no directory, so nothing can stand at the path.
  // Windows reports the same case as "path not found".
  if (const int cause = errno; cause != ENOENT && cause != ENOTDIR) return {false, failureText("stat", path, cause)};
  return {false, {}};
}

InputFile::~InputFile() {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

OpenedFile openForReading(std::string_view path) {
  const auto systemName = systemPath(path);
  if (!systemName) return {{}, failureText("open", path, EINVAL)};
  const int fd = openRetrying(*systemName, O_RDONLY);
  if (fd < 0) return {{}, failureText("open", path, errno)};
  return {InputFile(fd, path), {}};
}

std::ptrdiff_t readChunk(InputFile& file, std::span<char> buffer, std::string& failure) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(file.handle), buffer.data(), buffer.size());
    if (got >= 0) return got;
    if (errno != EINTR) break;
  }
  failure = failureText("read", file.path, errno);
  return -1;
}

bool makeDirectory(std::string_view path) {
  const auto systemName = systemPath(path);
  return systemName && ::mkdir(systemName->c_str(), 0777) == 0;
}

std::string writeWholeFile(std::string_view path, std::string_view text) {
  const auto systemName = systemPath(path);
  if (!systemName) return failureText("open", path, EINVAL);
  const int fd = openRetrying(*systemName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return failureText("open", path, errno);
  // Only a regular file is removed when it cannot be completed: a path that leads to a device
  // or a pipe is left alone.
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);

  const char* operation = "write";
  int cause = writeAll(fd, text);
  if (::close(fd) != 0 && cause == 0) {
    operation = "close";
    cause = errno;
  }
  if (cause == 0) return {};
  // A partial script would start with DELETE and lose rows if it were ever run.
  if (regular) ::unlink(systemName->c_str());
  return failureText(operation, path, cause);
}

}  // namespace menusql
