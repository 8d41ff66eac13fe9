// Writes a decoded JSON value back out as JSON text, for tests that compare trees by reading
// their text again.
#pragma once

#include <string>

#include "json/json_value.hpp"

namespace menusql::testing {

// Compact JSON of the value at `at`: members in file order (repeats kept), texts with the quote,
// the backslash and control characters escaped, numbers in their shortest exact form.
std::string jsonText(const JsonDocument& doc, JsonIndex at = 0);

}  // namespace menusql::testing
