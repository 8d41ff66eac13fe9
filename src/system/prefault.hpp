// Asking the system to back a range of fresh memory with pages in one call.
#pragma once

#include <cstddef>

namespace menusql {

// Backs the bytes [begin, begin + bytes) of a block this process allocated with writable pages now
// rather than one page fault at a time as they are first written (prefault_posix.cpp,
// prefault_windows.cpp). Only advice: where the system cannot, nothing happens, and the pages are
// faulted in one at a time as they are first written.
void prefaultMemory(void* begin, std::size_t bytes);

}  // namespace menusql
