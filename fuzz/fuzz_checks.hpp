// Checks that the fuzz harnesses share. A broken property aborts with a message on standard
// error, which libFuzzer turns into a finding and the replay main into a failed test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace menusql::fuzz {

[[noreturn]] void fail(std::string_view property, std::string_view detail);

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) fail(property, detail);
}

// The code points of well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); nothing when the bytes are not well-formed.
std::optional<std::u32string> decodeUTF8(std::string_view bytes);

inline bool IsWellFormedUTF8(std::string_view bytes) { return decodeUTF8(bytes).has_value(); }

// One of the JSON reader's own failure texts: "EOF", "unexpected EOF", or "invalid character "
// + the byte as the reader shows it + " " + one of its phrases.
bool IsReaderFailure(std::string_view text);

// A number as JSON writes it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(std::string_view text);

// A 64-bit hash of the input, from which a harness draws the choices that the input does not
// spell out (chunk sizes, where a stream fails), so that a replay repeats them exactly.
std::uint64_t hashOf(std::string_view bytes);

// Hands out `bytes` in pieces of varying size drawn from `seed`; fails with `failureText` once
// `failAt` bytes have been handed out, when `failAt` is set.
struct ChunkedSource {
  std::string_view bytes;
  std::uint64_t seed;
  std::optional<std::size_t> failAt;
  std::string failureText;

  Result<std::size_t> operator()(std::span<char> buffer);
};

}  // namespace menusql::fuzz
