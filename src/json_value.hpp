// A decoded JSON value kept in flat storage.
//
// Menu files can nest 10000 deep and hold millions of values, so the tree is not made of nested
// containers: one array of 8-byte entries in document order (a "tape"), one byte arena for texts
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
  if (storage.capacity - storage.count >= spare) return;
  const std::size_t wanted = storage.count + spare;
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

struct JsonDocument {
  // Each entry: the kind in the top byte, a key in the next 16 bits, a payload in the low 40.
  //   Null, False, True: no payload.
  //   Number: offset into `texts`, where the double's 8 bytes are stored unaligned.
  //   Text: offset into `texts`, where a LEB128 length precedes the bytes.
  //   List, Object: index of the first entry after the value's last entry.
  // A member of an object is its value's entry, whose key field names the member's key in `keys`.
  // Key 0 names none: the value of a list, the first value, or a member whose key has an entry of
  // its own (a Text entry just before the value's, once the 65535 keys are taken).
  JsonStorage<std::uint64_t> tape;
  JsonStorage<char> texts;
  // The offset in `texts` of each key, as for a Text entry; keys[0] is not used.
  JsonStorage<std::uint64_t> keys;
  // False when no text or key holds U+0000, which only a \u0000 escape can put there: those who
  // must refuse the character then need not look for it.
  bool mayHoldNUL = false;
};

inline constexpr int kJsonKindShift = 56;
inline constexpr int kJsonKeyShift = 40;
inline constexpr std::uint64_t kJsonPayloadMask = (std::uint64_t{1} << kJsonKeyShift) - 1;
inline constexpr std::uint64_t kJsonKeyMask = (std::uint64_t{1} << (kJsonKindShift - kJsonKeyShift)) - 1;

inline JsonKind kindOf(const JsonDocument& doc, JsonIndex at) {
  return static_cast<JsonKind>(doc.tape[at] >> kJsonKindShift);
}

inline std::uint64_t payloadOf(const JsonDocument& doc, JsonIndex at) { return doc.tape[at] & kJsonPayloadMask; }

inline bool IsContainer(JsonKind kind) { return kind == JsonKind::List || kind == JsonKind::Object; }

// The index just past the value at `at`: the next sibling, or the end of the enclosing container.
inline JsonIndex endOf(const JsonDocument& doc, JsonIndex at) {
  return IsContainer(kindOf(doc, at)) ? static_cast<JsonIndex>(payloadOf(doc, at)) : at + 1;
}

inline double numberOf(const JsonDocument& doc, JsonIndex at) {
  double value = 0;
  std::memcpy(&value, doc.texts.data() + payloadOf(doc, at), sizeof value);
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
inline std::string_view textOf(const JsonDocument& doc, JsonIndex at) { return textAt(doc, payloadOf(doc, at)); }

struct JsonMember {
  std::string_view key;
  JsonIndex value;
};

// The member of an object that begins at `at`.
inline JsonMember memberAt(const JsonDocument& doc, JsonIndex at) {
  const std::uint64_t key = doc.tape[at] >> kJsonKeyShift & kJsonKeyMask;
  if (key != 0) return {textAt(doc, doc.keys[key]), at};
  return {textOf(doc, at), at + 1};
}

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

// Calls f(std::string_view key, JsonIndex value) for each member of the object at `object`, in
// file order; a repeated key is reported each time it occurs.
template <class F>
void forEachMember(const JsonDocument& doc, JsonIndex object, F&& f) {
  const JsonIndex end = endOf(doc, object);
  for (JsonIndex at = object + 1; at != end;) {
    const JsonMember member = memberAt(doc, at);
    f(member.key, member.value);
    at = endOf(doc, member.value);
  }
}

}  // namespace menusql
