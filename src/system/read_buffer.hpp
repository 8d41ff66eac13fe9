// Memory that files are read into.
//
// The system copies a file's cached pages into the reader's memory, and that copy is several times
// slower when the bytes land off a cache line than on one: 438 KB took 170 µs read to 16 bytes past
// a line (where malloc puts a large block) and 30 µs read to a line, on AMD Zen 3. Every read of a
// file's bytes therefore goes to a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace menusql {

inline constexpr std::size_t kCacheLineBytes = 64;

// How many bytes past `at` the next cache line begins (0 when `at` is on one).
inline std::size_t bytesToNextLine(const char* at) {
  return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(at)) % kCacheLineBytes;
}

// A block of uninitialised bytes that starts on a cache line. Found within a block a line larger,
// rather than asked of the allocator with that alignment, which on Windows would be one more
// function of the C runtime.
struct ReadBuffer {
  std::unique_ptr<char[]> storage;  // NOLINT(*-avoid-c-arrays): the block, left uninitialised
  std::span<char> bytes;
};

inline ReadBuffer allocateReadBuffer(std::size_t size) {
  auto storage = std::make_unique_for_overwrite<char[]>(size + kCacheLineBytes - 1);  // NOLINT(*-avoid-c-arrays)
  char* const first = storage.get() + bytesToNextLine(storage.get());
  return {std::move(storage), std::span<char>(first, size)};
}

}  // namespace menusql
