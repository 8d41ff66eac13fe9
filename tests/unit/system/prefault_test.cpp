#include "system/prefault.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace menusql {
namespace {

struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};

// Only advice: whatever the system does with it, ranges that begin and end inside a page, span
// several pages or are empty leave every byte that was written as it was, and the rest writable.
TEST(Prefault, KeepsWhatIsWrittenAndLeavesTheRestWritable) {
  constexpr std::size_t kBytes = std::size_t{6} << 20;
  const std::unique_ptr<unsigned char, FreeBlock> block(static_cast<unsigned char*>(std::malloc(kBytes)));
  ASSERT_NE(block, nullptr);
  unsigned char* bytes = block.get();
  constexpr std::size_t kWritten = 3 * 4096 + 123;
  for (std::size_t i = 0; i < kWritten; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  prefaultMemory(bytes + 100, 0);
  prefaultMemory(bytes + 100, 50);
  prefaultMemory(bytes + kWritten - 10, kBytes - kWritten + 10);
  prefaultMemory(bytes, kBytes);
  for (std::size_t i = 0; i < kWritten; ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7 + 1)) << i;
  for (std::size_t i = kWritten; i < kBytes; i += 999) bytes[i] = 0x5A;
  for (std::size_t i = kWritten; i < kBytes; i += 999) ASSERT_EQ(bytes[i], 0x5A) << i;
}

}  // namespace
}  // namespace menusql
