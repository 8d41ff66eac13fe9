// The system's error codes and their texts on POSIX systems.
#include <array>
#include <cerrno>
#include <cstring>

#include "system/system_call.hpp"

namespace menusql {

namespace {

// glibc declares the GNU strerror_r, which returns the text; other C libraries the POSIX one,
// which fills the buffer and returns 0. Overloading on the result serves both.
[[maybe_unused]] const char* messageOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* messageOf(const char* result, const char* /*buffer*/) { return result; }

}  // namespace

std::string systemMessage(int code) {
  std::array<char, 256> buffer{};
  if (const char* message = messageOf(::strerror_r(code, buffer.data(), buffer.size()), buffer.data())) return message;
  return "Unknown error " + std::to_string(code);
}

SystemError invalidPathError() { return {EINVAL}; }
SystemError notFoundError() { return {ENOENT}; }
SystemError noSpaceError() { return {ENOSPC}; }
SystemError nameTakenError() { return {EEXIST}; }

bool IsInterrupted(SystemError error) { return error.code == EINTR; }
bool IsWouldBlock(SystemError error) { return error.code == EAGAIN || error.code == EWOULDBLOCK; }
bool IsNotFound(SystemError error) { return error.code == ENOENT || error.code == ENOTDIR; }
bool IsEndOfInput(SystemError /*error*/) { return false; }

}  // namespace menusql
