// Growth of the script buffer, which can reach hundreds of MiB.
//
// A buffer that grows by doubling pays for the copy and for faulting in every page of each new
// block; growing in large steps keeps the number of blocks small. No large-page advice is given:
// measured on machines of one kind, it saved page faults on one and stalled on compaction on
// another, and the contents never depended on it.
#pragma once

#include <cstddef>

namespace menusql {

// Makes room for at least `spare` more elements after the current size of `buffer` (a
// std::vector or std::string): at least doubles the capacity when it grows.
template <class Buffer>
void reserveSpare(Buffer& buffer, std::size_t spare) {
  if (buffer.capacity() - buffer.size() >= spare) return;
  const std::size_t wanted = buffer.size() + spare;
  buffer.reserve(wanted > 2 * buffer.capacity() ? wanted : 2 * buffer.capacity());
}

}  // namespace menusql
