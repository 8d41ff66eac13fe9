#include "json/json_keys.hpp"

#include <string_view>

namespace menusql {

namespace {

// How many keys the key field of a tape entry can name (0 names none).
constexpr std::uint64_t kKeyIds = kJsonKeyMask + 1;

// The slot of a long key (one that is no short key): where it is named, or the free slot where it
// would be. Its bytes are hashed whole (FNV-1a, its bits mixed once more), as a long prefix shared
// by many keys is common.
KeySlot& longKeySlot(JsonKeyTable& table, const JsonDocument& doc, std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325U;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3U;
  for (std::size_t at = (hash * 0x9E3779B97F4A7C15U) >> (64 - kKeySlotBits);; at = (at + 1) % kKeySlots) {
    KeySlot& slot = table.slots[at];
    if (slot.key == 0 || (slot.length == text.size() && sharedKeyText(doc, slot.key) == text)) return slot;
  }
}

}  // namespace

std::uint64_t newKey(JsonDocument& doc, std::uint64_t offset) {
  JsonStorage<std::uint64_t>& keys = doc.keys;
  if (keys.count == kKeyIds) return 0;
  reserveSpare(keys, keys.count == 0 ? 2 : 1);
  if (keys.count == 0) keys.items[keys.count++] = 0;  // key 0 names none
  keys.items[keys.count] = offset;
  return keys.count++;
}

std::uint64_t nameTextKey(JsonKeyTable& table, JsonDocument& doc) {
  JsonStorage<JsonTapeEntry>& tape = doc.tape;
  const std::uint64_t offset = offsetOf(doc, tape.count - 1);
  const std::string_view text = textAt(doc, offset);
  // A short key is looked up by the bytes that nameShortKey would have seen, had the stream held
  // them whole in one window.
  std::array<char, 16> bytes{};
  const bool isShort = IsShortKey(text);
  if (isShort) std::memcpy(bytes.data(), text.data(), text.size());
  KeySlot& slot = isShort ? shortKeySlot(table, bytes, text.size()) : longKeySlot(table, doc, text);
  if (slot.key != 0) {
    doc.texts.count = offset;  // the key was the last text kept
    truncateTape(doc, tape.count - 1);
    return slot.key;
  }
  const std::uint64_t named = newKey(doc, offset);
  if (named == 0) return 0;
  truncateTape(doc, tape.count - 1);
  slot = {named, text.size(), bytes};
  return named;
}

}  // namespace menusql
