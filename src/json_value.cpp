/*
 * Finds an object's member by key in one linear walk over its members.
 */
#include "json_value.hpp"

namespace menusql {

std::optional<JsonIndex> memberOf(const JsonDocument& doc, JsonIndex object, std::string_view key) {
  std::optional<JsonIndex> found;
  forEachMember(doc, object, [&](std::string_view name, JsonIndex value) {
    // Later duplicates overwrite earlier ones: in {"a":1,"a":2}, "a" gives the index of 2.
    if (name == key) found = value;
  });
  return found;
}

}  // namespace menusql
