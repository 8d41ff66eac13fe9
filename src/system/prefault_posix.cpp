// Prefaulting memory on POSIX systems.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "system/prefault.hpp"

namespace menusql {

void prefaultMemory(void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Linux 5.14 and later: one call zeroes and maps the pages, without a trap for each; an older
  // kernel refuses the advice (EINVAL), and the pages come one fault at a time as before. Only the
  // pages are asked for, not their size: no compaction for large pages.
  if (bytes == 0) return;
  // The page size is only unknown on a broken system; the pages then come one fault at a time.
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  // The advice takes whole pages: start at the page that holds `begin`.
  const std::uintptr_t intoPage = reinterpret_cast<std::uintptr_t>(begin) & (page - 1);
  char* first = static_cast<char*>(begin) - intoPage;
  (void)madvise(first, bytes + intoPage, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace menusql
