#include "json/json_keys.hpp"

#include <string_view>

namespace menusql {

namespace {

// How many keys the key field of a tape entry can name (0 names none).
constexpr std::uint64_t kKeyIds = kJsonKeyMask + 1;

}  // namespace

std::uint64_t newKey(JsonDocument& doc, std::uint64_t offset) {
  JsonStorage<std::uint64_t>& keys = doc.keys;
  if (keys.count == kKeyIds) return 0;
  reserveSpare(keys, keys.count == 0 ? 2 : 1);
  if (keys.count == 0) keys.items[keys.count++] = 0;  // key 0 names none
  keys.items[keys.count] = offset;
  return keys.count++;
}

std::uint64_t shareLastTextKey(JsonKeyTable& table, JsonDocument& doc) {
  constexpr std::size_t kLongestShared = 64;
  JsonStorage<JsonTapeEntry>& tape = doc.tape;
  const std::uint64_t offset = offsetOf(doc, tape.count - 1);
  const std::string_view key = textAt(doc, offset);
  std::uint64_t* recent = nullptr;
  if (key.size() <= kLongestShared) {
    // The length and three bytes tell the keys of a menu file apart; a collision only costs a copy.
    const auto byteAt = [key](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
    const std::size_t length = key.size();
    const std::size_t hash = length == 0 ? 0
                                         : length * 31 + byteAt(0) * 7 + byteAt(length / 2) * 3 + byteAt(length - 1);
    recent = &table.recentKeys[hash % table.recentKeys.size()];
    if (*recent != 0 && textAt(doc, doc.keys[*recent]) == key) {
      doc.texts.count = offset;  // the key was the last text kept
      truncateTape(doc, tape.count - 1);
      return *recent;
    }
  }
  const std::uint64_t named = newKey(doc, offset);
  if (named == 0) return 0;
  truncateTape(doc, tape.count - 1);
  if (recent != nullptr) *recent = named;
  return named;
}

}  // namespace menusql
