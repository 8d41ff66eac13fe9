// Where generated text goes: a small buffer that is handed on each time it fills, so that a script
// of any length passes through the same few bytes of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace menusql {

struct TextSink {
  // Where text gathers; with no buffer the sink only counts what it is given.
  std::span<char> buffer = {};
  // Takes the gathered bytes whenever the buffer is full, and the rest at the end.
  std::function<Result<>(std::string_view bytes)> deliver = {};
  std::size_t used = 0;
  std::uint64_t total = 0;  // every byte given so far, counted or delivered
  // Done until a delivery fails; then that failure, and the sink takes no more text: it lets its
  // buffer go, and neither holds nor counts what it is given after.
  Result<> delivered = Done{};
};

// The part of put() that hands the buffer on, kept out of line so that the common case is a copy.
void putAndDeliver(TextSink& sink, std::string_view text);

inline void put(TextSink& sink, std::string_view text) {
  if (text.size() <= sink.buffer.size() - sink.used) {
    if (!text.empty()) std::memcpy(sink.buffer.data() + sink.used, text.data(), text.size());
    sink.used += text.size();
    sink.total += text.size();
    return;
  }
  putAndDeliver(sink, text);
}

// Delivers what the buffer still holds; the sink's failure, if it had one before or has one now.
Result<> finish(TextSink& sink);

}  // namespace menusql
