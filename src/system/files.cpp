// Every rule of the file layer, over the raw calls of files_system.hpp: the paths refused, the
// failure texts, what is tried again, and the way a script reaches its name whole or not at all.
#include "system/files.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "system/files_rules.hpp"
#include "system/files_system.hpp"

namespace menusql {

namespace {

constexpr std::string_view kScratchPrefix = ".menusql-";
constexpr std::string_view kScratchSuffix = ".tmp";
constexpr std::size_t kScratchDigits = 16;
// Random names collide so seldom that a run meeting this many taken ones has met something else.
constexpr int kMostScratchNames = 100;

// The system reads a path up to its first NUL byte, so a path that holds one would name another
// file than the one asked for: such a path is refused as invalid instead.
bool HoldsNUL(std::string_view path) { return path.find('\0') != std::string_view::npos; }

Failure systemFailure(std::string_view operation, std::string_view path, SystemError error) {
  return Failure{failureText(operation, path, error.code)};
}

// Runs `undo` on every way out of the scope that holds it, an exception included.
template <class Undo>
struct OnExit {
  explicit OnExit(Undo action) : undo(std::move(action)) {}
  OnExit(const OnExit&) = delete;
  OnExit(OnExit&&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  OnExit& operator=(OnExit&&) = delete;
  ~OnExit() { undo(); }

  Undo undo;
};

// Writes every byte, or gives the system's error.
SystemResult<> writeAll(std::intptr_t handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kMostBytesPerCall);
    const SystemResult<std::size_t> written = retryingInterrupted([handle, piece] { return writeOnce(handle, piece); });
    if (!written) return written.error();
    // Nothing stored although bytes remain would repeat for ever; it is taken as a full device.
    if (written.value() == 0) return noSpaceError();
    bytes.remove_prefix(written.value());
  }
  return Done{};
}

// Removes from the folder every file named as a scratch file that no live run holds. Each file's
// own lock tells, so that no lock of the folder is needed and no run stopped here holds up another;
// nothing is reported, since the run's own write does not depend on it.
void removeStaleScratchFiles(const ScratchFolder& folder) {
  try {
    for (const std::string& name : fileNamesIn(folder)) {
      if (IsScratchName(name)) removeUnheldFile(folder, name);
    }
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): out of memory; the next run tries again
  }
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

std::string scratchName(std::uint64_t bits) {
  std::string name(kScratchPrefix);
  for (std::size_t digit = 0; digit != kScratchDigits; ++digit) {
    name += "0123456789abcdef"[(bits >> (4 * (kScratchDigits - 1 - digit))) & 0xFU];
  }
  name.append(kScratchSuffix);
  return name;
}

// The last part of a path, the name that the folder's steps take.
std::string_view nameIn(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A new named scratch file under a name not taken yet.
Result<> createNamedIn(const ScratchFolder& folder, std::string_view path, ScratchFile& file) {
  for (int attempt = 0; attempt != kMostScratchNames; ++attempt) {
    const std::string name = scratchName(scratchNameBits(attempt));
    const SystemResult<Naming> created = retryingInterrupted(
        [&folder, &name, &file] { return createNamedScratchFile(folder, name, file); });
    if (!created) return systemFailure("open", path, created.error());
    if (created.value() == Naming::made) return Done{};
  }
  return systemFailure("open", path, nameTakenError());
}

// Checks the space, reserves it and writes the text into the open file, then closes it and gives
// it the script's permission bits.
Result<> writeScratch(ScratchFile& file, const ScratchFolder& folder, std::string_view path, std::uint64_t size,
                      std::span<char> buffer, const FileFiller& fill) {
  // Reserving more than is free would take every free block before it failed, and other programs'
  // writes would fail meanwhile: a script that cannot fit, with the blocks that map it, fails
  // before a block is taken.
  if (const std::optional<FreeSpace> free = freeSpaceFor(file, folder);
      free && SpaceNeeded(size, free->blockBytes) > free->bytes) {
    return systemFailure("write", path, noSpaceError());
  }
  // A quota or file size limit that cannot hold the script, or a disk that filled meanwhile, fails
  // here, before the disk fills.
  if (const SystemResult<> reserved = retryingInterrupted([&file, size] { return reserveScratchSpace(file, size); });
      !reserved) {
    return systemFailure("write", path, reserved.error());
  }
  TextSink sink{.buffer = buffer, .deliver = [&file, path](std::string_view bytes) -> Result<> {
                  if (const SystemResult<> written = writeAll(file.handle, bytes); !written) {
                    return systemFailure("write", path, written.error());
                  }
                  return Done{};
                }};
  if (Result<> filled = fill(sink); !filled) return filled;
  if (Result<> finished = finish(sink); !finished) return finished;
  // The handle is gone after close, even after an interrupted one, which therefore counts as done.
  if (const SystemResult<> closed = closeScratchFile(file); !closed && !IsInterrupted(closed.error())) {
    return systemFailure("close", path, closed.error());
  }
  // Only the complete file is opened to others: a scratch file stays its owner's, so that every
  // run of that owner can judge it, whatever the file-creation mask.
  giveScriptMode(file);
  return Done{};
}

// The new file for the script: unnamed where the system can make one, else named; the stale files
// of killed runs go first.
Result<> createScratch(const ScratchFolder& folder, std::string_view path, bool unnamed, ScratchFile& file) {
  removeStaleScratchFiles(folder);
  if (!unnamed) return createNamedIn(folder, path, file);
  SystemResult<ScratchFile> made = retryingInterrupted([&folder] { return createUnnamedScratchFile(folder); });
  if (!made) return systemFailure("open", path, made.error());
  file = std::move(made).value();
  if (file.handle == -1) return createNamedIn(folder, path, file);
  return Done{};
}

// The folder's lock for a step that needs it, waited for a moment at most: another program may
// hold it for as long as it likes.
SystemResult<> lockFolderBriefly(const ScratchFolder& folder) {
  for (int waited = 0;; waited += kFolderLockPollMilliseconds) {
    const SystemResult<> locked = retryingInterrupted([&folder] { return tryLockFolder(folder); });
    if (locked || !IsWouldBlock(locked.error()) || waited >= kMostFolderLockMilliseconds) return locked;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFolderLockPollMilliseconds));
  }
}

// One publishing step, under the folder's lock where the step needs it.
SystemResult<Naming> publishBy(ScratchFile& file, const ScratchFolder& folder, std::string_view name,
                               PublishStep step) {
  if (step != PublishStep::renameIfFree) return publishScratchFile(file, folder, name, step);
  if (const SystemResult<> locked = lockFolderBriefly(folder); !locked) return locked.error();
  const OnExit unlock{[&folder] { unlockFolder(folder); }};
  return publishScratchFile(file, folder, name, step);
}

// The steps in their order, up to the first that makes the name or finds it taken; std::nullopt
// when none is offered here.
std::optional<SystemResult<Naming>> publishByFirstOffered(ScratchFile& file, const ScratchFolder& folder,
                                                          std::string_view name, std::span<const PublishStep> steps) {
  std::optional<SystemResult<Naming>> last;
  for (const PublishStep step : steps) {
    SystemResult<Naming> published = retryingInterrupted([&] { return publishBy(file, folder, name, step); });
    if (published || !IsStepUnavailable(step, published.error())) return published;
    last = published;
  }
  // A named file that no step can name fails with the last step's cause (with no step at all,
  // which only a test could ask for, as an invalid request); an unnamed one is written again under
  // a name.
  if (file.named) return last.value_or(SystemResult<Naming>{invalidPathError()});
  return std::nullopt;
}

// One try at the name, with the signals that would end the process held until the success has been
// announced; a published file whose announcement fails (out of memory) is removed again. std::nullopt
// for an unnamed file that cannot be given a name here.
std::optional<SystemResult<Naming>> publishAndAnnounce(ScratchFile& file, const ScratchFolder& folder,
                                                       const PublishingWays& ways, const std::string& path,
                                                       const Announcement& announce) {
  if (HoldsNUL(path)) return SystemResult<Naming>{invalidPathError()};
  // A directory moved away or replaced would take the script where the message does not say.
  if (!IsFolderInPlace(folder)) return SystemResult<Naming>{notFoundError()};
  const std::string name(nameIn(path));
  // The held signals are let through on every way out of the publish.
  beginPublishing(file);
  const OnExit endPublish{[&file] { endPublishing(file); }};
  std::optional<SystemResult<Naming>> published = publishByFirstOffered(
      file, folder, name, file.named ? ways.namedSteps : ways.unnamedSteps);
  if (!published || !*published || published->value() != Naming::made) return published;
  try {
    announce(path);
  } catch (...) {
    unpublish(folder, name);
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

Result<bool> PathExists(std::string_view path) {
  if (HoldsNUL(path)) return systemFailure("stat", path, invalidPathError());
  const SystemResult<> status = statPath(path);
  if (status) return true;
  if (!IsNotFound(status.error())) return systemFailure("stat", path, status.error());
  return false;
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

InputFile::~InputFile() {
  if (handle != -1) closeFile(handle);
}

Result<InputFile> openForReading(std::string_view path) {
  // The system may read an empty name as a missing path; it names no file at all.
  if (path.empty()) return systemFailure("open", path, notFoundError());
  if (HoldsNUL(path)) return systemFailure("open", path, invalidPathError());
  const SystemResult<std::intptr_t> opened = retryingInterrupted([path] { return openReadOnly(path); });
  if (!opened) return systemFailure("open", path, opened.error());
  return InputFile(opened.value(), path);
}

Result<std::size_t> readChunk(InputFile& file, std::span<char> buffer) {
  const std::span<char> piece = buffer.first(std::min(buffer.size(), kMostBytesPerCall));
  const SystemResult<std::size_t> got = retryingInterrupted([&file, piece] { return readOnce(file.handle, piece); });
  if (got) return got.value();
  // A pipe whose writer has closed it has ended.
  if (IsEndOfInput(got.error())) return std::size_t{0};
  return systemFailure("read", file.path, got.error());
}

Result<> makeDirectory(std::string_view path) {
  if (HoldsNUL(path)) return systemFailure("mkdir", path, invalidPathError());
  if (const SystemResult<> made = createDirectory(path); !made) return systemFailure("mkdir", path, made.error());
  return Done{};
}

Result<> removeDirectory(std::string_view path) {
  if (HoldsNUL(path)) return systemFailure("rmdir", path, invalidPathError());
  if (const SystemResult<> removed = deleteDirectory(path); !removed)
    return systemFailure("rmdir", path, removed.error());
  return Done{};
}

Result<> writeFileWhole(const FileNaming& naming, std::uint64_t size, std::span<char> buffer, const FileFiller& fill,
                        const Announcement& announce) {
  return writeFileWholeBy(PublishingWays{}, naming, size, buffer, fill, announce);
}

std::uint64_t SpaceNeeded(std::uint64_t size, std::uint64_t blockBytes) {
  // A block too small to hold a block number says nothing about a map: the data alone is counted.
  if (blockBytes < 8) return size;
  const std::uint64_t numbersPerBlock = blockBytes / 4;
  std::uint64_t blocks = size / blockBytes + (size % blockBytes != 0 ? 1 : 0);
  std::uint64_t total = blocks;
  while (blocks > 1) {
    blocks = blocks / numbersPerBlock + (blocks % numbersPerBlock != 0 ? 1 : 0);
    total += blocks;
  }
  // A size near the top of the range counts as more than any file system has.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / blockBytes;
  return total > most ? std::numeric_limits<std::uint64_t>::max() : total * blockBytes;
}

Result<> writeFileWholeBy(const PublishingWays& ways, const FileNaming& naming, std::uint64_t size,
                          std::span<char> buffer, const FileFiller& fill, const Announcement& announce) {
  std::string path = naming.nameNow();
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);

  if (HoldsNUL(path)) return systemFailure("open", path, invalidPathError());
  SystemResult<ScratchFolder> opened = retryingInterrupted([&directory] { return openScratchFolder(directory); });
  if (!opened) return systemFailure("open", path, opened.error());
  ScratchFolder folder = std::move(opened).value();
  ScratchFile file;
  // Removed on every way out that does not publish it, and the folder closed after it.
  const OnExit discard{[&file, &folder] {
    discardScratchFile(file, folder);
    closeScratchFolder(folder);
  }};
  if (Result<> created = createScratch(folder, path, ways.unnamed, file); !created) return created;
  if (Result<> written = writeScratch(file, folder, path, size, buffer, fill); !written) return written;

  for (;;) {
    const std::optional<SystemResult<Naming>> published = publishAndAnnounce(file, folder, ways, path, announce);
    if (!published) {
      // The unnamed file cannot be linked here: the text is written again into a named one.
      discardScratchFile(file, folder);
      file = ScratchFile{};
      if (Result<> created = createNamedIn(folder, path, file); !created) return created;
      if (Result<> written = writeScratch(file, folder, path, size, buffer, fill); !written) return written;
      continue;
    }
    if (!*published) return systemFailure("rename", path, published->error());
    if (published->value() == Naming::made) return Done{};
    if (!naming.waitForNextSecond()) return systemFailure("rename", path, nameTakenError());
    path = naming.nameNow();
  }
}

}  // namespace menusql
