// Prefaulting memory on POSIX systems.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "prefault.hpp"

namespace menusql {

void prefaultMemory(void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Linux 5.14 and later: one call zeroes and maps the pages, without a trap for each; an older
  // kernel refuses the advice (EINVAL), and the pages come one fault at a time as before. Only the
  // pages are asked for, not their size: no compaction for large pages.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(begin) + bytes;
  if (bytes == 0 || end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace menusql
