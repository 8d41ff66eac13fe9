// Ways into a decoded value that only the tests need; the walks go through a list or an object
// once, in order, with forEachMember.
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
