// Reads the first JSON value (RFC 8259) of a byte stream into a JsonDocument.
//
// The stream is pulled in chunks and never past the end of the first value: a list or object ends
// at its closing bracket, a text at its closing quote, a literal at its last letter, and a number
// at the first byte that cannot continue it (that byte is looked at, but left unread). Failures
// are described in words that never give a position; those words are part of the tool's output.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/json_scan.hpp"
#include "json/json_value.hpp"

namespace menusql {

// Fills the front of `buffer` with the next bytes of the stream. Gives how many it stored (0 at
// the end of the stream), or the text that describes a read failure.
using JsonByteSource = std::function<Result<std::size_t>(std::span<char> buffer)>;

// The reader asks a stream for at most this many bytes at a time: large enough that a read costs
// little per byte, small enough that a huge file whose first value is small is hardly read at all,
// and that the chunk's fresh pages are no more than a small menu's script takes after it in the
// same block (see readJSON).
inline constexpr std::size_t kJsonChunkBytes = std::size_t{1} << 16;

// At most this many lists and objects may be open at one time.
inline constexpr std::size_t kJsonMaxDepth = 10000;

// A first value read to its end.
struct JsonRead {
  JsonDocument document;
  // The first number in file order whose magnitude lies beyond the range of a double, as written;
  // empty when there is none. An overflow does not fail the read: the number is stored in the
  // document as an infinity, so that a caller can still tell what kind of value the document holds.
  std::string overflowNumber;
};

// Fails with the grammar failure ("EOF", "unexpected EOF", "invalid character ...") or with the
// source's read failure. The bytes of a string_view are read where they lie, and, as a stream's,
// never past the end of the first value. The reader scans with the narrower of `widest` and the
// widest scan the processor runs; every width reads the same (the tool's is preferredJsonScan(),
// the others are for the tests and the benchmarks).
//
// With `keptMembers` named, a member of an object under another key is read and checked like any
// other, then left out of the document with everything its value holds, so that what nobody reads
// takes no memory. Which members are left out never depends on how the stream is cut. A member
// under a key first read once the key field's numbers were all taken (see JsonDocument) is kept
// under any key.
//
// A stream is pulled into `chunk` when it holds at least kJsonChunkBytes, otherwise into a block
// of the reader's own. A caller that needs a block once the value is read lends it: the pages the
// stream was read into are then already in place for it, where fresh ones would each cost a fault.
// What `chunk` holds afterwards is of no use.
Result<JsonRead> readJSON(const JsonByteSource& source, JsonScan widest = preferredJsonScan(),
                          std::span<const std::string_view> keptMembers = {}, std::span<char> chunk = {});
Result<JsonRead> readJSON(std::string_view bytes, JsonScan widest = preferredJsonScan(),
                          std::span<const std::string_view> keptMembers = {});

// "json: cannot unmarshal number NUMBER into a 64-bit floating-point number"
std::string overflowFailure(std::string_view number);

}  // namespace menusql
