// Growth of the few buffers that can reach hundreds of MiB (the decoded tree, the script).
//
// On the machines this tool runs on, a fresh page costs far more to fault in than to fill, so a
// buffer that grows by doubling pays twice: for the copy and for faulting in every page of each
// new block. These helpers grow such a buffer in large steps and ask the system to back it with
// large pages where it can; that is only advice, and the contents never depend on it.
#pragma once

#include <cstddef>

namespace menusql {

// Advises the system that the bytes [data, data + bytes) will be filled soon and used whole. Does
// nothing where the system has no such advice (Windows needs a privilege for large pages).
void adviseLargeBuffer(void* data, std::size_t bytes);

// Makes room for at least `spare` more elements after the current size of `buffer` (a
// std::vector or std::string): at least doubles the capacity when it grows, and advises the new
// block.
template <class Buffer>
void reserveSpare(Buffer& buffer, std::size_t spare) {
  if (buffer.capacity() - buffer.size() >= spare) return;
  const std::size_t wanted = buffer.size() + spare;
  Buffer grown;
  grown.reserve(wanted > 2 * buffer.capacity() ? wanted : 2 * buffer.capacity());
  // Before the copy, which would otherwise fault in the front of the block page by page.
  adviseLargeBuffer(grown.data(), grown.capacity() * sizeof(*grown.data()));
  grown.insert(grown.end(), buffer.begin(), buffer.end());
  buffer.swap(grown);
}

}  // namespace menusql
