// A byte-at-a-time reference for the JSON reader, for tests only: same document (compared as
// JSON text), same failure text, same overflowing number.
//
// It is the reader as plainly as it can be written: one byte at a time, without the vector scans,
// the short-text and literal shortcuts or the sharing of repeated keys. It pulls the stream exactly
// as the reader does (the same requests for more), so that the tests and the fuzz harness can hold
// the two to the same outcome on every input, on every split of it and on every stream that fails
// part way.
//
// What it shares with the reader is what is not under test: the public types (JsonByteSource,
// JsonRead), the chunk size kJsonChunkBytes, which only sets where a stream is split, and the
// UTF-8 rules of utf8.hpp, which have their own tests. Everything under test it keeps to itself on
// purpose, though some of it reads line for line like the reader's: the pulling of the stream and
// its end, the grammar, the failure texts, the decoding of texts and numbers. A fault in a shared
// line would be made by both and found by neither.
#pragma once

#include "json/json_reader.hpp"

namespace menusql::testing {

Result<JsonRead> readJSONPlain(const JsonByteSource& source);

}  // namespace menusql::testing
