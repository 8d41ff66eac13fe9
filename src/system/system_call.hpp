// What a raw system call under the portable layers (files.cpp, console.cpp) gives back: its value,
// or the system's own code for the failure. The rules about failures (which are tried again,
// which end an input, the text the user reads) are then written once, above every platform.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.hpp"

namespace menusql {

// errno on POSIX; GetLastError's code on Windows.
struct SystemError {
  int code = 0;
};

template <class T = Done>
using SystemResult = Result<T, SystemError>;

// The operating system's description of an error code (strerror on POSIX; on Windows the system
// message without its trailing line end).
std::string systemMessage(int code);

// The codes of the failures that the portable layers find themselves.
SystemError invalidPathError();  // a path holding a NUL byte, which the system would cut short
SystemError notFoundError();     // an empty path, which names no file
SystemError noSpaceError();      // a write that stores nothing, or a script larger than the free space
SystemError nameTakenError();    // a name taken for as long as the write waits for one

// A signal came before the call had done anything (EINTR); never on Windows.
bool IsInterrupted(SystemError error);
// The input is not ready and the call would have waited (EAGAIN); never on Windows.
bool IsWouldBlock(SystemError error);
// Nothing stands at the path, or a leading part of it is missing (or, on POSIX, no directory).
bool IsNotFound(SystemError error);
// The input has ended although the call failed: a pipe whose writer closed it (Windows).
bool IsEndOfInput(SystemError error);

// Reads and writes are asked for in pieces that fit in Windows' 32-bit count.
constexpr std::size_t kMostBytesPerCall = std::size_t{1} << 30;

// The call, made again for as long as a signal interrupts it before it has done anything.
template <class Call>
auto retryingInterrupted(const Call& call) {
  for (;;) {
    auto result = call();
    if (result || !IsInterrupted(result.error())) return result;
  }
}

}  // namespace menusql
