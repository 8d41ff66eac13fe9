#include "large_buffer.hpp"

namespace menusql {

// Large pages on Windows need the "Lock pages in memory" privilege and memory of their own; the
// default pages serve.
void adviseLargeBuffer(void*, std::size_t) {}

}  // namespace menusql
