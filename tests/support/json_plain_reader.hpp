// A byte-at-a-time reference for the JSON reader, for tests only: same document (compared as
// JSON text), same failure text, same overflowing number.
#pragma once

#include "json_reader.hpp"

namespace menusql::testing {

Result<JsonRead> readJSONPlain(const JsonByteSource& source);

}  // namespace menusql::testing
