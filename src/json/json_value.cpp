#include "json/json_value.hpp"

#include <algorithm>

namespace menusql {

namespace {

auto firstWideFrom(const std::vector<JsonWidePayload>& wide, JsonIndex at) {
  return std::lower_bound(wide.begin(), wide.end(), at,
                          [](const JsonWidePayload& payload, JsonIndex index) { return payload.at < index; });
}

}  // namespace

std::uint64_t widePayloadOf(const JsonDocument& doc, JsonIndex at) {
  return firstWideFrom(doc.widePayloads, at)->value;
}

void startBlock(JsonDocument& doc, JsonIndex at, std::uint64_t offset) {
  // A block whose entries were taken back is started again.
  doc.blockBases.resize(at >> kJsonBlockShift);
  doc.blockBases.push_back(offset);
}

JsonTapeEntry widePayload(JsonDocument& doc, JsonIndex at, std::uint64_t value) {
  // A list or an object ends after the entries inside it, which may have wide payloads of their own.
  doc.widePayloads.insert(firstWideFrom(doc.widePayloads, at), {at, value});
  return kJsonWide;
}

}  // namespace menusql
