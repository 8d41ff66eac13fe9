/*
 * Text gathers in the sink's buffer, which goes to `deliver` each time it fills, and `finish`
 * hands over what remains; the first failure stays in the sink and stops every later delivery.
 */
#include "text_sink.hpp"

namespace menusql {

namespace {

void deliverBuffer(TextSink& sink) {
  if (Result<> delivered = sink.deliver(std::string_view(sink.buffer.data(), sink.used)); !delivered) {
    sink.failure = std::move(delivered).failure();
  }
  sink.used = 0;
}

}  // namespace

void putAndDeliver(TextSink& sink, std::string_view text) {
  if (!sink.failure.empty()) return;
  sink.total += text.size();
  // Without a buffer the text is only counted: with no room to copy into, the loop below would
  // never advance.
  if (sink.buffer.empty()) return;
  while (!text.empty()) {
    const std::size_t room = sink.buffer.size() - sink.used;
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(sink.buffer.data() + sink.used, text.data(), part);
    sink.used += part;
    text.remove_prefix(part);
    if (sink.used == sink.buffer.size()) {
      deliverBuffer(sink);
      if (!sink.failure.empty()) return;
    }
  }
}

Result<> finish(TextSink& sink) {
  if (sink.failure.empty() && sink.used != 0) deliverBuffer(sink);
  if (!sink.failure.empty()) return Failure{sink.failure};
  return Done{};
}

}  // namespace menusql
