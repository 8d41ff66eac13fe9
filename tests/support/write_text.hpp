// Writing a whole text through the file layer, as the dialogue writes a script, for the file
// tests of every platform.
#pragma once

#include <optional>
#include <string>

#include "files.hpp"
#include "result.hpp"
#include "text_sink.hpp"

namespace menusql {

// Writes `text` whole: its size first, then its bytes.
inline Result<> writeText(const std::string& path, const std::string& text) {
  return writeFileWhole(path, text.size(), [&text](TextSink& sink) -> Result<> {
    put(sink, text);
    return Done{};
  });
}

// The failure's text, or nothing after a success: for comparing with EXPECT_EQ.
inline std::optional<std::string> failureOf(const Result<>& result) {
  if (result) return std::nullopt;
  return result.failure();
}

}  // namespace menusql
