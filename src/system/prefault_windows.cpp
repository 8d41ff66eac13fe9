// Prefaulting memory on Windows: nothing. PrefetchVirtualMemory reads in pages that are backed by
// a file or the page file, but does not make fresh pages, so the pages come as they are written.
#include "system/prefault.hpp"

namespace menusql {

void prefaultMemory(void* /*begin*/, std::size_t /*bytes*/) {}

}  // namespace menusql
