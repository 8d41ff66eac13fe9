// A decoded JSON value kept in flat storage.
//
// Menu files can nest 10000 deep and hold millions of values, so the tree is not made of nested
// containers: one array of 8-byte entries in document order (a "tape") and one byte arena for
// texts and numbers. Nothing is ever destroyed recursively, and a reader walks a list or an
// object by skipping over whole values. Callers use the free functions below and never the layout.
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
  void operator()(void* block) const { std::free(block); }
};

// A growable array of plain values for the document's two parts, which reach hundreds of MiB.
// Unlike a vector it never zeroes what it has not yet filled, and it grows with realloc, which
// for a large block moves the pages rather than copying them where the system can (Linux), so
// that the old and the new block never both take memory.
template <class T>
struct JsonStorage {
  std::unique_ptr<T[], FreeMemory> items;
  std::size_t count = 0;
  std::size_t capacity = 0;

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const T* data() const { return items.get(); }
  const T& operator[](std::size_t at) const { return items[at]; }
};

// Makes room for at least `spare` more elements after the filled ones, at least doubling the
// capacity when it grows. The new room holds no values until they are stored.
template <class T>
void reserveSpare(JsonStorage<T>& storage, std::size_t spare) {
  if (storage.capacity - storage.count >= spare) return;
  const std::size_t wanted = storage.count + spare;
  const std::size_t grown = wanted > 2 * storage.capacity ? wanted : 2 * storage.capacity;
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
  // Each entry: the kind in the top byte, a payload in the low 56 bits.
  //   Null, False, True: no payload.
  //   Number: offset into `texts`, where the double's 8 bytes are stored unaligned.
  //   Text (also every object key): offset into `texts`, where a LEB128 length precedes the bytes.
  //   List, Object: index of the first entry after the value's last entry. An object's entries
  //   alternate key text, value.
  JsonStorage<std::uint64_t> tape;
  JsonStorage<char> texts;
};

inline constexpr int kJsonKindShift = 56;
inline constexpr std::uint64_t kJsonPayloadMask = (std::uint64_t{1} << kJsonKindShift) - 1;

inline JsonKind kindOf(const JsonDocument& doc, JsonIndex at) {
  return static_cast<JsonKind>(doc.tape[at] >> kJsonKindShift);
}

inline std::uint64_t payloadOf(const JsonDocument& doc, JsonIndex at) {
  return doc.tape[at] & kJsonPayloadMask;
}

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

// The text of a Text entry (a value or an object key).
inline std::string_view textOf(const JsonDocument& doc, JsonIndex at) {
  const char* p = doc.texts.data() + payloadOf(doc, at);
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return {p, length};
}

// Calls f(std::string_view key, JsonIndex value) for each member of the object at `object`, in
// file order; a repeated key is reported each time it occurs.
template <class F>
void forEachMember(const JsonDocument& doc, JsonIndex object, F&& f) {
  const JsonIndex end = endOf(doc, object);
  for (JsonIndex at = object + 1; at != end;) {
    const JsonIndex value = at + 1;
    f(textOf(doc, at), value);
    at = endOf(doc, value);
  }
}

}  // namespace menusql
