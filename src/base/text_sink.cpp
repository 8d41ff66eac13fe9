#include "base/text_sink.hpp"

namespace menusql {

namespace {

void deliverBuffer(TextSink& sink) {
  sink.delivered = sink.deliver(std::string_view(sink.buffer.data(), sink.used));
  sink.used = 0;
  // Without room, put() finds its fast path closed and leaves the failed sink as it is.
  if (!sink.delivered) sink.buffer = {};
}

}  // namespace

void putAndDeliver(TextSink& sink, std::string_view text) {
  if (!sink.delivered) return;
  sink.total += text.size();
  if (sink.buffer.empty()) return;
  while (!text.empty()) {
    const std::size_t room = sink.buffer.size() - sink.used;
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(sink.buffer.data() + sink.used, text.data(), part);
    sink.used += part;
    text.remove_prefix(part);
    if (sink.used == sink.buffer.size()) {
      deliverBuffer(sink);
      if (!sink.delivered) return;
    }
  }
}

Result<> finish(TextSink& sink) {
  if (sink.delivered && sink.used != 0) deliverBuffer(sink);
  return sink.delivered;
}

}  // namespace menusql
