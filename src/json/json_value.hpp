// A decoded JSON value kept in flat storage.
//
// Menu files can nest 10000 deep and hold millions of values, so the tree is not made of nested
// containers: one array of 4-byte entries in document order (a "tape"), one byte arena for texts
// and numbers, and a small table of object keys. Nothing is ever destroyed recursively, and a
// reader walks a list or an object by skipping over whole values. Callers use the free functions
// below and never the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace menusql {

struct FreeMemory {
  void operator()(void* block) const { std::free(block); }  // NOLINT(cppcoreguidelines-no-malloc)
};

// A growable array of plain values for the parts of a document, which reach hundreds of MiB.
// Unlike a vector it never zeroes what it has not yet filled, and it grows with realloc, which
// for a large block moves the pages rather than copying them where the system can (Linux), so
// that the old and the new block never both take memory.
template <class T>
struct JsonStorage {
  // NOLINTNEXTLINE(*-avoid-c-arrays): a block that realloc may move; a vector would zero it.
  std::unique_ptr<T[], FreeMemory> items;
  std::size_t count = 0;
  std::size_t capacity = 0;

  [[nodiscard]] std::size_t size() const { return count; }
  [[nodiscard]] bool empty() const { return count == 0; }
  [[nodiscard]] const T* data() const { return items.get(); }
  const T& operator[](std::size_t at) const { return items[at]; }
};

// Makes room for at least `spare` more elements after the filled ones, at least doubling the
// capacity when it grows. The new room holds no values until they are stored.
template <class T>
void reserveSpare(JsonStorage<T>& storage, std::size_t spare) {
  const std::size_t wanted = storage.count + spare;
  if (wanted <= storage.capacity) return;
  const std::size_t grown = wanted > 2 * storage.capacity ? wanted : 2 * storage.capacity;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): realloc is the point (see JsonStorage).
  void* block = std::realloc(storage.items.get(), grown * sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  (void)storage.items.release();  // realloc has taken the old block over
  storage.items.reset(static_cast<T*>(block));
  storage.capacity = grown;
}

enum class JsonKind : std::uint8_t { Null, False, True, Number, Text, List, Object };

// Where a value stands in its document; the first value of a document is at 0.
using JsonIndex = std::size_t;

// One entry of the tape: 32 bits, of which a document holds millions. Every fresh page the
// document takes costs time, on some machines more than reading several pages of input does, so
// an entry is no wider than its fields need, and its payload is relative (see JsonDocument).
using JsonTapeEntry = std::uint32_t;

// A payload that did not fit its entry's bits, by the index of the entry.
struct JsonWidePayload {
  std::size_t at;
  std::uint64_t value;
};

// The entries of a document fall into blocks of this many; the texts of one block lie close
// together in the arena, so an entry need only hold its distance from the block's base.
inline constexpr int kJsonBlockShift = 10;

struct JsonDocument {
  // Each entry: the kind in the top 3 bits, a key in the next 8, a payload in the low 21.
  //   Null, False, True: no payload.
  //   Number: offset into `texts`, where the double's 8 bytes are stored unaligned.
  //   Text: offset into `texts`, where a LEB128 length precedes the bytes.
  //   List, Object: index of the first entry after the value's last entry.
  // A container's payload is that index less its own; a text's or a number's is its offset less
  // the base of its block (blockBases). One too large for the bits (a list of millions of
  // entries, a block holding megabytes of text) is all ones, and its value is in widePayloads.
  // A member of an object is its value's entry, whose key field names the member's key in `keys`.
  // Key 0 names none: the value of a list, the first value, or a member whose key has an entry of
  // its own (a Text entry just before the value's, once the 255 keys are taken).
  JsonStorage<JsonTapeEntry> tape;
  JsonStorage<char> texts;
  // The offset in `texts` of each key, as for a Text entry; keys[0] is not used.
  JsonStorage<std::uint64_t> keys;
  // By block of the tape: an offset in `texts` that no text or number of the block lies before.
  std::vector<std::uint64_t> blockBases;
  // In the order of their entries.
  std::vector<JsonWidePayload> widePayloads;
  // False when no text or key holds U+0000, which only a \u0000 escape can put there: those who
  // must refuse the character then need not look for it.
  bool mayHoldNUL = false;
};

inline constexpr int kJsonKindShift = 29;
inline constexpr int kJsonKeyShift = 21;
inline constexpr JsonTapeEntry kJsonPayloadMask = (JsonTapeEntry{1} << kJsonKeyShift) - 1;
inline constexpr JsonTapeEntry kJsonKeyMask = (JsonTapeEntry{1} << (kJsonKindShift - kJsonKeyShift)) - 1;
// The payload of an entry whose value is in widePayloads.
inline constexpr JsonTapeEntry kJsonWide = kJsonPayloadMask;
static_assert(kJsonKindShift + 3 == 8 * sizeof(JsonTapeEntry), "three bits of kind at the top of an entry");

inline JsonKind kindOf(const JsonDocument& doc, JsonIndex at) {
  return static_cast<JsonKind>(doc.tape[at] >> kJsonKindShift);
}

// The payload of an entry whose own bits could not hold it.
std::uint64_t widePayloadOf(const JsonDocument& doc, JsonIndex at);

inline bool IsContainer(JsonKind kind) { return kind == JsonKind::List || kind == JsonKind::Object; }

// The index just past the value at `at`: the next sibling, or the end of the enclosing container.
inline JsonIndex endOf(const JsonDocument& doc, JsonIndex at) {
  const JsonTapeEntry entry = doc.tape[at];
  if (!IsContainer(static_cast<JsonKind>(entry >> kJsonKindShift))) return at + 1;
  const JsonTapeEntry skip = entry & kJsonPayloadMask;
  return skip != kJsonWide ? at + skip : static_cast<JsonIndex>(widePayloadOf(doc, at));
}

// Where the text or number at `at` lies in the arena.
inline std::uint64_t offsetOf(const JsonDocument& doc, JsonIndex at) {
  const JsonTapeEntry delta = doc.tape[at] & kJsonPayloadMask;
  return delta != kJsonWide ? doc.blockBases[at >> kJsonBlockShift] + delta : widePayloadOf(doc, at);
}

inline double numberOf(const JsonDocument& doc, JsonIndex at) {
  double value = 0;
  std::memcpy(&value, doc.texts.data() + offsetOf(doc, at), sizeof value);
  return value;
}

// The text stored at `offset` of the arena.
inline std::string_view textAt(const JsonDocument& doc, std::uint64_t offset) {
  const char* p = doc.texts.data() + offset;
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return {p, length};
}

// The text of a Text entry.
inline std::string_view textOf(const JsonDocument& doc, JsonIndex at) { return textAt(doc, offsetOf(doc, at)); }

// How many keys the document's objects share (key 0 among them, which names none).
inline std::size_t sharedKeyCount(const JsonDocument& doc) { return doc.keys.size(); }

// The text of a shared key, 0 < key < sharedKeyCount(doc).
inline std::string_view sharedKeyText(const JsonDocument& doc, std::uint64_t key) { return textAt(doc, doc.keys[key]); }

// A member of an object by the number of its shared key, which tells keys apart without reading
// them; key 0 when the member's key is not shared but is the Text entry at the member's start.
struct JsonKeyedMember {
  std::uint64_t key;
  JsonIndex value;
};

// The member of an object that begins at `at`, by its shared key.
inline JsonKeyedMember keyedMemberAt(const JsonDocument& doc, JsonIndex at) {
  const std::uint64_t key = doc.tape[at] >> kJsonKeyShift & kJsonKeyMask;
  return {key, key != 0 ? at : at + 1};
}

// Building a document, for its readers: each entry goes on after the last, where room was made
// for it (reserveSpare).

// Starts the block of the tape at `at`, whose texts and numbers lie from `offset` on.
void startBlock(JsonDocument& doc, JsonIndex at, std::uint64_t offset);

// Keeps `value` as the payload of the entry at `at`; gives the payload the entry holds for it.
JsonTapeEntry widePayload(JsonDocument& doc, JsonIndex at, std::uint64_t value);

// The key field of an entry whose member has the shared key `key` (0 for none).
inline JsonTapeEntry keyField(std::uint64_t key) { return static_cast<JsonTapeEntry>(key << kJsonKeyShift); }

// Appends an entry of `kind` with the key field `key` (as keyField makes it). For a
// Text or a Number, `offset` is where its bytes lie in the arena; for any other kind, an offset
// that no text or number after it lies before, such as the arena's end.
inline void pushEntry(JsonDocument& doc, JsonKind kind, JsonTapeEntry key, std::uint64_t offset) {
  const JsonIndex at = doc.tape.count;
  if ((at & ((JsonIndex{1} << kJsonBlockShift) - 1)) == 0) [[unlikely]]
    startBlock(doc, at, offset);
  JsonTapeEntry payload = 0;
  if (kind == JsonKind::Text || kind == JsonKind::Number) {
    const std::uint64_t delta = offset - doc.blockBases[at >> kJsonBlockShift];
    payload = delta < kJsonWide ? static_cast<JsonTapeEntry>(delta) : widePayload(doc, at, offset);
  }
  doc.tape.items[at] = static_cast<JsonTapeEntry>(kind) << kJsonKindShift | key | payload;
  doc.tape.count = at + 1;
}

// Ends the list or object whose entry is at `at` before the entry at `end`.
inline void closeEntry(JsonDocument& doc, JsonIndex at, JsonIndex end) {
  const JsonIndex skip = end - at;
  doc.tape.items[at] |= skip < kJsonWide ? static_cast<JsonTapeEntry>(skip) : widePayload(doc, at, end);
}

// Takes the tape back to its first `count` entries.
inline void truncateTape(JsonDocument& doc, std::size_t count) {
  doc.tape.count = count;
  while (!doc.widePayloads.empty() && doc.widePayloads.back().at >= count) doc.widePayloads.pop_back();
}

}  // namespace menusql
