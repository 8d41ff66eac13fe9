// A decoded JSON value kept in flat storage.
//
// Menu files can nest 10000 deep and hold millions of values, so the tree is not made of nested
// containers: one vector of 8-byte entries in document order (a "tape") and one byte arena for
// texts. Nothing is ever destroyed recursively, and a reader walks a list or an object by
// skipping over whole values. Callers use the free functions below and never the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menusql {

enum class JsonKind : std::uint8_t { Null, False, True, Number, Text, List, Object };

// Where a value stands in its document; the first value of a document is at 0.
using JsonIndex = std::size_t;

struct JsonDocument {
  // Each entry: the kind in the top byte, a payload in the low 56 bits.
  //   Null, False, True: no payload.
  //   Number: index into `numbers`.
  //   Text (also every object key): offset into `texts`, where a LEB128 length precedes the bytes.
  //   List, Object: index of the first entry after the value's last entry. An object's entries
  //   alternate key text, value.
  std::vector<std::uint64_t> tape;
  std::vector<double> numbers;
  std::string texts;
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

inline double numberOf(const JsonDocument& doc, JsonIndex at) { return doc.numbers[payloadOf(doc, at)]; }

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

// Calls f(JsonIndex element) for each element of the list at `list`, in order.
template <class F>
void forEachElement(const JsonDocument& doc, JsonIndex list, F&& f) {
  const JsonIndex end = endOf(doc, list);
  for (JsonIndex at = list + 1; at != end; at = endOf(doc, at)) f(at);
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

// The value of `key` in the object at `object`: the last one where the key is repeated, nothing
// where it is absent (a present null is a value).
std::optional<JsonIndex> memberOf(const JsonDocument& doc, JsonIndex object, std::string_view key);

}  // namespace menusql
