#include "files.hpp"

namespace menusql {  // placeholder

std::string systemMessage(int) { return {}; }
PathStatus PathExists(std::string_view) { return {}; }
InputFile::InputFile(std::intptr_t openHandle, std::string_view openPath) : handle(openHandle), path(openPath) {}
InputFile::InputFile(InputFile&& other) noexcept : handle(other.handle), path(std::move(other.path)) { other.handle = -1; }
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  std::swap(handle, other.handle);
  std::swap(path, other.path);
  return *this;
}
InputFile::~InputFile() = default;
OpenedFile openForReading(std::string_view path) { return {{}, "open " + std::string(path) + ": "}; }
std::ptrdiff_t readChunk(InputFile&, std::span<char>, std::string&) { return 0; }
bool makeDirectory(std::string_view) { return false; }
std::string writeWholeFile(std::string_view, std::string_view) { return "open"; }

}  // namespace menusql
