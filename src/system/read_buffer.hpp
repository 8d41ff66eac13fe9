// Memory that files are read into.
//
// The system copies a file's cached pages into the reader's memory, and that copy is several times
// slower when the bytes land off a cache line than on one: 438 KB took 170 µs read to 16 bytes past
// a line (where malloc puts a large block) and 30 µs read to a line, on AMD Zen 3. Every read of a
// file's bytes therefore goes to a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace menusql {

inline constexpr std::size_t kCacheLineBytes = 64;

struct alignas(kCacheLineBytes) CacheLine {
  std::array<char, kCacheLineBytes> bytes;
};

// A block of uninitialised bytes that starts on a cache line.
struct ReadBuffer {
  std::unique_ptr<CacheLine[]> lines;  // NOLINT(*-avoid-c-arrays): the block's storage
  std::span<char> bytes;
};

inline ReadBuffer allocateReadBuffer(std::size_t size) {
  const std::size_t count = (size + kCacheLineBytes - 1) / kCacheLineBytes;
  auto lines = std::make_unique_for_overwrite<CacheLine[]>(count);  // NOLINT(*-avoid-c-arrays)
  char* first = lines.get()->bytes.data();
  return {std::move(lines), std::span<char>(first, size)};
}

// How many bytes past `at` the next cache line begins (0 when `at` is on one).
inline std::size_t bytesToNextLine(const char* at) {
  return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(at)) % kCacheLineBytes;
}

}  // namespace menusql
