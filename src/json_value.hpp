// A decoded JSON value kept in flat storage.
//
// Menu files can nest 10000 deep and hold millions of values, so the tree is not made of nested
// containers: one array of 6-byte entries in document order (a "tape"), one byte arena for texts
// and numbers, and a small table of object keys. Nothing is ever destroyed recursively, and a
// reader walks a list or an object by skipping over whole values. Callers use the free functions
// below and never the layout.
#pragma once

#include <array>
#include <bit>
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

// Bytes past the last element that a block always has, so that a 6-byte tape entry can be read
// with one 8-byte load wherever it stands.
inline constexpr std::size_t kJsonStorageSlack = 2;

// Makes room for at least `spare` more elements after the filled ones, at least doubling the
// capacity when it grows. The new room holds no values until they are stored.
template <class T>
void reserveSpare(JsonStorage<T>& storage, std::size_t spare) {
  if (storage.capacity - storage.count >= spare) return;
  const std::size_t wanted = storage.count + spare;
  const std::size_t grown = wanted > 2 * storage.capacity ? wanted : 2 * storage.capacity;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): realloc is the point (see JsonStorage).
  void* block = std::realloc(storage.items.get(), grown * sizeof(T) + kJsonStorageSlack);
  if (block == nullptr) throw std::bad_alloc();
  (void)storage.items.release();  // realloc has taken the old block over
  storage.items.reset(static_cast<T*>(block));
  storage.capacity = grown;
}

enum class JsonKind : std::uint8_t { Null, False, True, Number, Text, List, Object };

// Where a value stands in its document; the first value of a document is at 0.
using JsonIndex = std::size_t;

// One entry of the tape: 48 bits, of which a document holds millions. Every fresh page the
// document takes costs time, on some machines more than reading several pages of input does, so
// an entry is no wider than its fields need.
using JsonTapeEntry = std::array<unsigned char, 6>;

struct JsonDocument {
  // Each entry: the kind in the top 3 bits, a key in the next 8, a payload in the low 37.
  //   Null, False, True: no payload.
  //   Number: offset into `texts`, where the double's 8 bytes are stored unaligned.
  //   Text: offset into `texts`, where a LEB128 length precedes the bytes.
  //   List, Object: index of the first entry after the value's last entry.
  // A member of an object is its value's entry, whose key field names the member's key in `keys`.
  // Key 0 names none: the value of a list, the first value, or a member whose key has an entry of
  // its own (a Text entry just before the value's, once the 255 keys are taken).
  JsonStorage<JsonTapeEntry> tape;
  JsonStorage<char> texts;
  // The offset in `texts` of each key, as for a Text entry; keys[0] is not used.
  JsonStorage<std::uint64_t> keys;
  // False when no text or key holds U+0000, which only a \u0000 escape can put there: those who
  // must refuse the character then need not look for it.
  bool mayHoldNUL = false;
};

inline constexpr int kJsonKindShift = 45;
inline constexpr int kJsonKeyShift = 37;
// 128 GiB of arena or 128 G entries: more than any machine the tool runs on can hold, so the
// reader still sets no limit of its own.
inline constexpr std::uint64_t kJsonPayloadMask = (std::uint64_t{1} << kJsonKeyShift) - 1;
inline constexpr std::uint64_t kJsonKeyMask = (std::uint64_t{1} << (kJsonKindShift - kJsonKeyShift)) - 1;

// The bits of an entry, as two plain loads: in both directions the same split, so on any byte order.
inline std::uint64_t bitsOf(const JsonTapeEntry& entry) {
  std::uint32_t low = 0;
  std::uint16_t high = 0;
  std::memcpy(&low, entry.data(), sizeof low);
  std::memcpy(&high, entry.data() + sizeof low, sizeof high);
  return std::uint64_t{high} << 32 | low;
}

inline void setBits(JsonTapeEntry& entry, std::uint64_t bits) {
  const auto low = static_cast<std::uint32_t>(bits);
  const auto high = static_cast<std::uint16_t>(bits >> 32);
  std::memcpy(entry.data(), &low, sizeof low);
  std::memcpy(entry.data() + sizeof low, &high, sizeof high);
}

inline constexpr std::uint64_t kJsonEntryMask = (std::uint64_t{1} << (8 * sizeof(JsonTapeEntry))) - 1;
static_assert(kJsonKindShift + 3 == 8 * sizeof(JsonTapeEntry), "three bits of kind at the top of an entry");
static_assert(sizeof(JsonTapeEntry) + kJsonStorageSlack >= sizeof(std::uint64_t));

// What the walks read most often, so one load where the byte order allows (see kJsonStorageSlack).
inline std::uint64_t entryBits(const JsonDocument& doc, JsonIndex at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(doc.tape.data()) + at * sizeof(JsonTapeEntry),
                sizeof word);
    return word & kJsonEntryMask;
  } else {
    return bitsOf(doc.tape[at]);
  }
}

// Writes a new last entry, where there is room for it. No entry after it holds anything yet, so
// where the byte order allows, one 8-byte store does: its top two bytes fall in the next entry's
// room or the slack.
inline void appendEntry(JsonStorage<JsonTapeEntry>& tape, std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(reinterpret_cast<unsigned char*>(tape.items.get()) + tape.count * sizeof(JsonTapeEntry), &bits,
                sizeof bits);
  } else {
    setBits(tape.items[tape.count], bits);
  }
  ++tape.count;
}

inline JsonKind kindOf(const JsonDocument& doc, JsonIndex at) {
  return static_cast<JsonKind>(entryBits(doc, at) >> kJsonKindShift);
}

inline std::uint64_t payloadOf(const JsonDocument& doc, JsonIndex at) { return entryBits(doc, at) & kJsonPayloadMask; }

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
  const std::uint64_t key = entryBits(doc, at) >> kJsonKeyShift & kJsonKeyMask;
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
  const std::uint64_t key = entryBits(doc, at) >> kJsonKeyShift & kJsonKeyMask;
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
