// Ways into a decoded value that only the tests need; the walks go through a list or an object
// once, in order, by its shared keys (keyedMemberAt).
#pragma once

#include <optional>
#include <string_view>

#include "json/json_value.hpp"

namespace menusql::testing {

// Calls f(JsonIndex element) for each element of the list at `list`, in order.
template <class F>
void forEachElement(const JsonDocument& doc, JsonIndex list, F&& f) {
  const JsonIndex end = endOf(doc, list);
  for (JsonIndex at = list + 1; at != end; at = endOf(doc, at)) f(at);
}

struct JsonMember {
  std::string_view key;
  JsonIndex value;
};

// The member of an object that begins at `at`, its key as text whether shared or not.
inline JsonMember memberAt(const JsonDocument& doc, JsonIndex at) {
  const JsonKeyedMember member = keyedMemberAt(doc, at);
  if (member.key != 0) return {sharedKeyText(doc, member.key), member.value};
  return {textOf(doc, at), member.value};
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

// The value of `key` in the object at `object`: the last one where the key is repeated, nothing
// where it is absent (a present null is a value).
inline std::optional<JsonIndex> memberOf(const JsonDocument& doc, JsonIndex object, std::string_view key) {
  std::optional<JsonIndex> found;
  forEachMember(doc, object, [&](std::string_view name, JsonIndex value) {
    if (name == key) found = value;
  });
  return found;
}

}  // namespace menusql::testing
