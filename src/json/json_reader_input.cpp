#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "json/json_reader_state.hpp"
#include "system/prefault.hpp"
#include "system/read_buffer.hpp"

namespace menusql::reader {

namespace {

// A large document's fresh pages cost more to fault in one at a time, as they are first written,
// than its bytes cost to read; they are asked for in one call for each step of this size, before
// they are needed. A document part that has not yet filled one step asks for none, so a small file
// takes no more memory or time for them.
constexpr std::size_t kPrefaultStep = std::size_t{1} << 20;

// Backs up to a step of `storage` beyond its filled part with pages, once half of that is used.
// The pages stay with the block when realloc moves it (by remapping, where it can); where it
// copies, the copy writes the pages that were backed, and the new ones fault in one at a time.
template <class T>
void prefaultAhead(JsonStorage<T>& storage, std::size_t& prefaulted) {
  const std::size_t filled = storage.count * sizeof(T);
  if (filled < kPrefaultStep || filled + kPrefaultStep / 2 <= prefaulted) return;
  const std::size_t from = std::max(filled, prefaulted);
  const std::size_t to = std::min(storage.capacity * sizeof(T), filled + kPrefaultStep);
  if (to <= from) return;
  prefaultMemory(reinterpret_cast<char*>(storage.items.get()) + from, to - from);
  prefaulted = to;
}

}  // namespace

bool fill(Reader& r, Cursor& in, std::size_t need) {
  while (unread(in) < need) {
    if (r.streamEnded) return false;
    ++r.fills;
    if (r.source == nullptr) {
      // Bytes in memory are let in a chunk at a time, so that the document grows as it does from
      // a stream, in proportion to what has been read.
      if (in.end == r.inMemoryEnd) {
        r.streamEnded = true;
        return false;
      }
      in.end += std::min(kJsonChunkBytes, static_cast<std::size_t>(r.inMemoryEnd - in.end));
    } else {
      // The few bytes still unread are moved to end on a cache line, where the next read begins
      // (see read_buffer.hpp).
      const std::size_t left = unread(in);
      char* const start = r.chunk + bytesToNextLine(r.chunk + left);
      std::memmove(start, in.at, left);
      in.at = start;
      in.end = start + left;
      const std::size_t room = kJsonChunkBytes - static_cast<std::size_t>(start - r.chunk) - left;
      Result<std::size_t> got = (*r.source)(std::span<char>(start + left, room));
      if (!got || got.value() == 0) {
        r.streamEnded = true;
        r.readFailed = !got;
        if (!got) r.readFailure = std::move(got).failure();
        return false;
      }
      in.end += got.value();
    }
    // Room for everything these bytes can add, so that the tree grows in a few large steps and no
    // single value has to ask: each byte adds at most one tape entry, and at most three bytes of
    // text (one U+FFFD); a text's copy may run kTextSlack bytes ahead of what it keeps. The first
    // chunk makes room for two, since the second would otherwise move the blocks at once: a file of
    // a few chunks is then read without them ever moving.
    const std::size_t left = unread(in);
    const bool first = r.doc.tape.capacity == 0;
    reserveSpare(r.doc.tape, first ? 2 * left : left);
    reserveTextRoom(r, in, first ? 3 * left : 0);
    prefaultAhead(r.doc.tape, r.tapePrefaulted);
    prefaultAhead(r.doc.texts, r.textsPrefaulted);
  }
  return true;
}

}  // namespace menusql::reader
