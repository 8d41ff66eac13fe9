// The parts of the file system layer that are the same on every platform: among them the way a
// script reaches its name whole or not at all.
#include "files.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <utility>

#include "files_system.hpp"

namespace menusql {

namespace {

constexpr std::string_view kScratchPrefix = ".menusql-";
constexpr std::string_view kScratchSuffix = ".tmp";
constexpr std::size_t kScratchDigits = 16;
// Random names collide so seldom that a run meeting this many taken ones has met something else.
constexpr int kMostScratchNames = 100;

// Removes the scratch file on every way out that does not publish it, an exception included.
struct ScratchGuard {
  explicit ScratchGuard(ScratchFile& guarded) : file(guarded) {}
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard(ScratchGuard&&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  ScratchGuard& operator=(ScratchGuard&&) = delete;
  ~ScratchGuard() { discardScratchFile(file); }

  ScratchFile& file;
};

// Holds the directory's lock while scratch files are removed and made, on every way out.
struct DirectoryLockGuard {
  explicit DirectoryLockGuard(std::string_view directory) : lock(lockScratchDirectory(directory)) {}
  DirectoryLockGuard(const DirectoryLockGuard&) = delete;
  DirectoryLockGuard(DirectoryLockGuard&&) = delete;
  DirectoryLockGuard& operator=(const DirectoryLockGuard&) = delete;
  DirectoryLockGuard& operator=(DirectoryLockGuard&&) = delete;
  ~DirectoryLockGuard() { unlockScratchDirectory(lock); }

  std::intptr_t lock;
};

// Lets the held signals through on every way out of a publish, an exception included.
struct PublishingGuard {
  explicit PublishingGuard(ScratchFile& guarded) : file(guarded) { beginPublishing(file); }
  PublishingGuard(const PublishingGuard&) = delete;
  PublishingGuard(PublishingGuard&&) = delete;
  PublishingGuard& operator=(const PublishingGuard&) = delete;
  PublishingGuard& operator=(PublishingGuard&&) = delete;
  ~PublishingGuard() { endPublishing(file); }

  ScratchFile& file;
};

Result<> failedStep(std::string_view operation, std::string_view path, std::string_view cause) {
  std::string text;
  text.append(operation).append(" ").append(path).append(": ").append(cause);
  return Failure{std::move(text)};
}

// Bits for a scratch name that no other run, in this or any other process namespace, is likely to
// pick: from the system's random source where it has one, mixed with the clock and the attempt.
std::uint64_t scratchNameBits(int attempt) {
  std::uint64_t bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  bits ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1U;
  try {
    std::random_device device;
    bits ^= (std::uint64_t{device()} << 32U) ^ device();
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the clocks alone still differ
  }
  // splitmix64's finaliser, so that close inputs give unrelated names.
  bits += 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(attempt + 1);
  bits = (bits ^ (bits >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  bits = (bits ^ (bits >> 27U)) * 0x94D049BB133111EBULL;
  return bits ^ (bits >> 31U);
}

std::string scratchNameIn(std::string_view directory, std::uint64_t bits) {
  std::string name(directory);
  name.append("/").append(kScratchPrefix);
  for (std::size_t digit = 0; digit != kScratchDigits; ++digit) {
    name += "0123456789abcdef"[(bits >> (4 * (kScratchDigits - 1 - digit))) & 0xFU];
  }
  name.append(kScratchSuffix);
  return name;
}

// A new named scratch file under a name not taken yet; made while the directory is locked, after
// the stale files of other runs have gone.
Result<> createNamedIn(std::string_view directory, std::string_view path, ScratchFile& file) {
  const DirectoryLockGuard lock{directory};
  for (int attempt = 0; attempt != kMostScratchNames; ++attempt) {
    const Result<Naming> created = createNamedScratchFile(scratchNameIn(directory, scratchNameBits(attempt)), file);
    if (!created) return failedStep("open", path, created.failure());
    if (created.value() == Naming::made) return Done{};
  }
  return failedStep("open", path, nameTakenCause());
}

// Checks the space, reserves it and writes the text into the open file, then closes it.
Result<> writeScratch(ScratchFile& file, std::string_view directory, std::string_view path, std::uint64_t size,
                      std::span<char> buffer, const FileFiller& fill) {
  // Reserving more than is free would take every free block before it failed, and other programs'
  // writes would fail meanwhile: a script that cannot fit fails before a block is taken.
  if (const std::optional<std::uint64_t> free = freeSpaceFor(file, directory); free && size > *free) {
    return failedStep("write", path, noSpaceCause());
  }
  // A quota or file size limit that cannot hold the script, or a disk that filled meanwhile, fails
  // here, before the disk fills.
  if (Result<> reserved = reserveScratchSpace(file, size); !reserved)
    return failedStep("write", path, reserved.failure());
  TextSink sink{.buffer = buffer, .deliver = [&file, path](std::string_view bytes) -> Result<> {
                  if (Result<> written = writeScratchBytes(file, bytes); !written) {
                    return failedStep("write", path, written.failure());
                  }
                  return Done{};
                }};
  if (Result<> filled = fill(sink); !filled) return filled;
  if (Result<> finished = finish(sink); !finished) return finished;
  if (Result<> closed = closeScratchFile(file); !closed) return failedStep("close", path, closed.failure());
  return Done{};
}

// The new file for the script: unnamed where the system can make one, else named; the stale files
// of killed runs go first.
Result<> createScratch(std::string_view directory, std::string_view path, ScratchFile& file) {
  {
    const DirectoryLockGuard lock{directory};
    if (lock.lock != -1) removeStaleScratchFiles(directory);
  }
  Result<ScratchFile> unnamed = createUnnamedScratchFile(directory, path);
  if (!unnamed) return failedStep("open", path, unnamed.failure());
  file = std::move(unnamed).value();
  if (file.handle == -1) return createNamedIn(directory, path, file);
  return Done{};
}

// One try at the name, with the signals that would end the process held until the success has been
// announced; a published file whose announcement fails (out of memory) is removed again.
Result<Naming> publishAndAnnounce(ScratchFile& file, const std::string& path, const Announcement& announce) {
  const PublishingGuard publishing{file};
  Result<Naming> published = publishScratchFile(file, path);
  if (!published || published.value() != Naming::made) return published;
  try {
    announce(path);
  } catch (...) {
    unpublish(path);
    throw;
  }
  return published;
}

}  // namespace

bool IsScratchName(std::string_view name) {
  if (name.size() != kScratchPrefix.size() + kScratchDigits + kScratchSuffix.size() ||
      !name.starts_with(kScratchPrefix) || !name.ends_with(kScratchSuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kScratchPrefix.size(), kScratchDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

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

Result<> writeFileWhole(const FileNaming& naming, std::uint64_t size, std::span<char> buffer, const FileFiller& fill,
                        const Announcement& announce) {
  std::string path = naming.nameNow();
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);

  ScratchFile file;
  const ScratchGuard guard{file};
  if (Result<> created = createScratch(directory, path, file); !created) return created;
  if (Result<> written = writeScratch(file, directory, path, size, buffer, fill); !written) return written;

  for (int secondsWaited = 0;;) {
    const Result<Naming> published = publishAndAnnounce(file, path, announce);
    if (!published) return failedStep("rename", path, published.failure());
    if (published.value() == Naming::made) return Done{};
    if (published.value() == Naming::unavailable) {
      // The unnamed file cannot be linked here: the text is written again into a named one.
      discardScratchFile(file);
      file = ScratchFile{};
      if (Result<> created = createNamedIn(directory, path, file); !created) return created;
      if (Result<> written = writeScratch(file, directory, path, size, buffer, fill); !written) return written;
      continue;
    }
    if (secondsWaited == kMostSecondsOfTakenNames) return failedStep("rename", path, nameTakenCause());
    naming.waitForNextSecond();
    ++secondsWaited;
    path = naming.nameNow();
  }
}

}  // namespace menusql
