// The parts of the file system layer that are the same on every platform: among them the way a
// script reaches its name whole or not at all.
#include "files.hpp"

#include <memory>
#include <utility>

#include "files_system.hpp"

namespace menusql {

namespace {

// Large enough that a write costs little per byte, small enough that memory does not grow with the
// script: writing a large file from one whole buffer cost far more system time than 1 MiB writes.
constexpr std::size_t kWriteBufferBytes = std::size_t{1} << 20;

// Removes the scratch file on every way out that does not rename it, an exception included.
struct ScratchGuard {
  explicit ScratchGuard(ScratchFile& guarded) : file(guarded) {}
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard(ScratchGuard&&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  ScratchGuard& operator=(ScratchGuard&&) = delete;
  ~ScratchGuard() { discardScratchFile(file); }

  ScratchFile& file;
};

Result<> failedStep(std::string_view operation, std::string_view path, const Result<>& step) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(step.failure());
  return Failure{std::move(text)};
}

}  // namespace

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

Result<> writeFileWhole(std::string_view path, std::uint64_t size, const FileFiller& fill) {
  // Before anything is made on disk, so that running out of memory leaves nothing behind.
  // Left uninitialised, since every byte is written before it is read; std::vector would zero it.
  const auto buffer = std::make_unique_for_overwrite<char[]>(  // NOLINT(*-avoid-c-arrays)
      kWriteBufferBytes);

  const std::size_t slash = path.rfind('/');
  const std::string_view directory = slash == std::string_view::npos ? "." : path.substr(0, slash);
  const std::string_view fileName = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string namePrefix(directory);
  namePrefix.append("/.").append(fileName).append(".");

  Result<ScratchFile> created = createScratchFile(directory, namePrefix);
  if (!created) return failedStep("open", path, Result<>(Failure{created.failure()}));
  ScratchFile& file = created.value();
  const ScratchGuard guard{file};

  // A disk, quota or file size limit that cannot hold the script fails here, before the disk fills.
  if (Result<> reserved = reserveScratchSpace(file, size); !reserved) return failedStep("write", path, reserved);

  TextSink sink{.buffer = {buffer.get(), kWriteBufferBytes},
                .deliver = [&file, path](std::string_view bytes) -> Result<> {
                  if (Result<> written = writeScratchBytes(file, bytes); !written) {
                    return failedStep("write", path, written);
                  }
                  return Done{};
                }};
  if (Result<> filled = fill(sink); !filled) return filled;
  if (Result<> finished = finish(sink); !finished) return finished;

  if (Result<> named = nameScratchFile(file); !named) return failedStep("rename", path, named);
  if (Result<> closed = closeScratchFile(file); !closed) return failedStep("close", path, closed);
  if (Result<> renamed = renameScratchFile(file, path); !renamed) return failedStep("rename", path, renamed);
  return Done{};
}

}  // namespace menusql
