// The parts of the file system layer that are the same on every platform.
#include "files.hpp"

#include <utility>

namespace menusql {

std::string failureText(std::string_view operation, std::string_view path, int code) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(systemMessage(code));
  return text;
}

InputFile::InputFile(std::intptr_t openHandle, std::string_view openPath) : handle(openHandle), path(openPath) {}

InputFile::InputFile(InputFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)), path(std::move(other.path)) {}

// The handle given up goes to `other`, whose destructor closes it.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  std::swap(handle, other.handle);
  std::swap(path, other.path);
  return *this;
}

}  // namespace menusql
