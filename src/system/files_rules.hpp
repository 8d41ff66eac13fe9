// The rules of the file layer that its tests check as units, beneath files.hpp: the callers above
// need none of them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "system/files.hpp"
#include "system/files_system.hpp"

namespace menusql {

// The text of a failure: OP + " " + PATH + ": " + systemMessage(code) (system_call.hpp), the path
// as given.
std::string failureText(std::string_view operation, std::string_view path, int code);

// Whether a name read from a directory is one that writeFileWhole gives its scratch files.
bool IsScratchName(std::string_view name);

// The bytes that a file of `size` bytes takes on a file system that allocates in blocks of
// `blockBytes`: its data in whole blocks, and the blocks that map them, as a file system with an
// indirect map needs them (a block of 4-byte block numbers for every such block of data, and so on
// up; more than ext4's extent tree ever needs, and about 0.1 % of the data).
std::uint64_t SpaceNeeded(std::uint64_t size, std::uint64_t blockBytes);

// The ways of publishing, tried in this order until one makes the name or finds it taken; a step
// the system does not offer passes on to the next. An unnamed file that no step can name is
// written again into a named one.
inline constexpr std::array kUnnamedPublishSteps{PublishStep::linkDescriptor, PublishStep::linkProcEntry};
inline constexpr std::array kNamedPublishSteps{PublishStep::renameNoReplace, PublishStep::linkName,
                                               PublishStep::renameIfFree};

// Which ways writeFileWholeBy may use: all of them for writeFileWhole; tests take some away to run
// the fallbacks on a system that offers more.
struct PublishingWays {
  bool unnamed = true;  // an unnamed scratch file where the system can make one
  std::span<const PublishStep> unnamedSteps = kUnnamedPublishSteps;
  std::span<const PublishStep> namedSteps = kNamedPublishSteps;
};

// The most time that renameIfFree waits for the folder's lock, which another program may hold,
// before the publish fails: a moment, tried again every kFolderLockPollMilliseconds.
inline constexpr int kMostFolderLockMilliseconds = 1000;
inline constexpr int kFolderLockPollMilliseconds = 5;

// writeFileWhole (files.hpp) by the ways given.
Result<> writeFileWholeBy(const PublishingWays& ways, const FileNaming& naming, std::uint64_t size,
                          std::span<char> buffer, const FileFiller& fill, const Announcement& announce);

}  // namespace menusql
