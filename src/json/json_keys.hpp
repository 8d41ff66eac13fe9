// The JSON reader's table of shared object keys.
//
// Every node of a menu file repeats the same few keys ("rulekey", "title", ...), which would
// otherwise make up nearly half of the text arena and of the tape. A key is kept once in the arena
// and named in the key field of its value's entry. Each key is named by its decoded text alone, the
// first time it is read, and keeps that number: whether its bytes came whole in one window or cut
// across two reads of the stream, and whatever keys came between, it reads as the same key, so
// that which members are kept (see readJSON) never depends on how the stream was cut. Once the 255
// numbers are taken, a key not yet named is a Text entry of its own before its value's.
//
// For the reader only: the functions that run for every key are inline, so that they compile into
// each width of the reader's grammar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json_scan.hpp"
#include "json/json_scan_plain.hpp"
#include "json/json_value.hpp"

#if MENUSQL_SCAN_X86
#include <emmintrin.h>
#endif

namespace menusql {

// A named key, where the table finds it: the key that names it (0: the slot is free), the length
// of its text and, for a short key (see IsShortKey), its bytes padded with zeros, which compare
// without the arena; a long key's stay zero, and its text is compared in the arena.
struct KeySlot {
  std::uint64_t key = 0;
  std::size_t length = 0;
  std::array<char, 16> bytes{};
};

// The key expected after a given one: its bytes between their quotes, as they stand in the file,
// padded with zeros, and how many bytes of them to compare (see takeGuessedKey).
struct KeyGuess {
  std::uint64_t key = 0;
  std::size_t length = 0;  // of the key, without its quotes
  std::array<char, 16> quoted{};
};

// Twice as many slots as there are keys to name, so that a free one is always near where a key
// hashes to, and a search for a key never named ends at the first free slot.
inline constexpr int kKeySlotBits = 9;
inline constexpr std::size_t kKeySlots = std::size_t{1} << kKeySlotBits;
static_assert(kKeySlots >= std::size_t{2} * (kJsonKeyMask + 1));

// For each guess (see takeGuessedMember), the bytes that led last time from the comma after a
// member's value to the next member's value, fewer than kMemberGuessBytes, how many they were and
// the key they named. The bytes of each guess start on a boundary of their size, so that no load
// of them is split across cache lines; the counts and keys lie in arrays of their own, so that
// they add no padding between them.
inline constexpr std::size_t kMemberGuessBytes = 32;
inline constexpr std::size_t kMemberGuesses = 128;
struct MemberGuesses {
  alignas(kMemberGuessBytes) std::array<std::array<char, kMemberGuessBytes>, kMemberGuesses> bytes{};
  std::array<std::uint8_t, kMemberGuesses> lengths{};  // 0: nothing yet
  std::array<std::uint8_t, kMemberGuesses> keys{};
};

struct JsonKeyTable {
  std::array<KeySlot, kKeySlots> slots;  // open addressing, by the hash of a key's text
  // By the low byte of the key just read, the key that followed it last time (see takeGuessedKey).
  std::array<KeyGuess, 256> keyGuesses;
  // By the key just read and the depth, the bytes up to the next member's value (see
  // takeGuessedMember).
  MemberGuesses memberGuesses;
};

// The guesses go by the key read last. The reader keeps it with its cursor, in a register, and
// hands it to the functions below as `lastKey`; those that read a key move it on to that key.

// Whether a key's text is looked up by its padded bytes: fewer than 16 of them, none of them NUL
// (which the padding is made of).
inline bool IsShortKey(std::string_view text) { return text.size() < 16 && text.find('\0') == std::string_view::npos; }

// The slot of a short key, given its bytes padded with zeros: where it is named, or the free slot
// where it would be.
inline KeySlot& shortKeySlot(JsonKeyTable& table, const std::array<char, 16>& bytes, std::size_t length) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, bytes.data(), sizeof low);
  std::memcpy(&high, bytes.data() + sizeof low, sizeof high);
  // A multiplicative hash of all 16 bytes: keys that share a long prefix spread as well as any.
  std::size_t at = ((low ^ (high * 0xC2B2AE3D27D4EB4FU)) * 0x9E3779B97F4A7C15U) >> (64 - kKeySlotBits);
  for (;; at = (at + 1) % kKeySlots) {
    KeySlot& slot = table.slots[at];
    if (slot.key == 0 || (slot.bytes == bytes && slot.length == length)) return slot;
  }
}

// Names the key kept at `offset` of the arena: gives its key, or 0 when all are taken.
std::uint64_t newKey(JsonDocument& doc, std::uint64_t offset);

// A key read as a text, whose Text entry is the last on the tape: gives the key that names it,
// having taken the entry (and its text, when the key was named before) off again; or 0 when the key
// was never named and every number is taken, and the entry stays.
std::uint64_t nameTextKey(JsonKeyTable& table, JsonDocument& doc);

// The `length` bytes at `text` (fewer than 16, with 16 readable) padded with zeros.
inline std::array<char, 16> paddedKey(const char* text, std::size_t length) {
  std::array<char, 16> key{};
#if MENUSQL_SCAN_X86
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i kept = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)),
                                      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key.data()), _mm_and_si128(x, kept));
#else
  for (std::size_t i = 0; i < length; ++i) key[i] = text[i];
#endif
  return key;
}

// Whether the 16 bytes at `bytes` begin with the first `count` bytes of `pattern` (count <= 16).
inline bool StartsWithPattern16(const char* bytes, const char* pattern, std::size_t count) {
#if MENUSQL_SCAN_X86
  const __m128i equal = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)));
  const unsigned wanted = (1U << count) - 1;
  return (static_cast<unsigned>(_mm_movemask_epi8(equal)) & wanted) == wanted;
#else
  return std::memcmp(bytes, pattern, count) == 0;
#endif
}

// The members of a menu file's objects come in the same order, so the key after a given key is
// most often the one that followed it last time. Compared with the file's bytes whole, quotes
// included, it is taken without looking for its end or hashing it. Only keys of plain bytes that
// were named by nameShortKey are guessed, and a key keeps its number, so a match names the key as
// the table would.
// `bytes` (16 of them readable) begin with the key's opening quote: gives how many of them the
// quoted key takes and sets `key`, or 0 when the guess is wrong.
inline std::size_t takeGuessedKey(JsonKeyTable& table, std::uint64_t& lastKey, const char* bytes, std::uint64_t& key) {
  const KeyGuess& guess = table.keyGuesses[lastKey & 0xFF];
  if (guess.key == 0 || !StartsWithPattern16(bytes, guess.quoted.data(), guess.length + 2)) return 0;
  key = guess.key;
  lastKey = guess.key;
  return guess.length + 2;
}

// Between two members of an object, a pretty-printed file puts the same bytes wherever the same
// key follows another at one depth: the comma, the line break and indent, the quoted key, the colon
// and its blank. Those bytes, as they stood last time, are compared with the file's whole and, where
// they match and the value begins right after them, taken at once with the key they name. Only
// bytes that named a key are remembered, and a key keeps its number, so a match reads them as they
// were read the first time.
inline std::size_t memberGuessAfter(std::uint64_t lastKey, std::size_t depth) {
  return (lastKey * 16 + depth) % kMemberGuesses;
}

// `bytes` (kMemberGuessBytes of them readable) begin with the comma after the value of a member at
// `depth`: gives how many of them lead to the next member's value, and sets `key`, or 0 when the
// guess is wrong. The bytes are compared as the reader's scan of one width does (its
// StartsWithPattern32).
template <class Scan>
std::size_t takeGuessedMember(JsonKeyTable& table, std::uint64_t& lastKey, const char* bytes, std::size_t depth,
                              std::uint64_t& key) {
  MemberGuesses& guesses = table.memberGuesses;
  const std::size_t guess = memberGuessAfter(lastKey, depth);
  const std::size_t length = guesses.lengths[guess];
  if (length == 0 || !Scan::StartsWithPattern32(bytes, guesses.bytes[guess].data(), length) ||
      IsBlank(static_cast<unsigned char>(bytes[length]))) {
    return 0;
  }
  key = guesses.keys[guess];
  lastKey = key;
  return length;
}

// Remembers the `length` bytes at `bytes` that led from the comma after a member's value (the key
// before it `before`) to the value of the next member, keyed `key`.
inline void guessMemberNextTime(JsonKeyTable& table, std::uint64_t before, std::size_t depth, const char* bytes,
                                std::size_t length, std::uint64_t key) {
  if (length >= kMemberGuessBytes || key == 0) return;
  MemberGuesses& guesses = table.memberGuesses;
  const std::size_t guess = memberGuessAfter(before, depth);
  std::memcpy(guesses.bytes[guess].data(), bytes, length);
  guesses.lengths[guess] = static_cast<std::uint8_t>(length);
  guesses.keys[guess] = static_cast<std::uint8_t>(key);
}

// Remembers the key just named by nameShortKey as the one that follows the key before it.
inline void guessNextTime(JsonKeyTable& table, std::uint64_t& lastKey, std::uint64_t key,
                          const std::array<char, 16>& bytes, std::size_t length) {
  if (length + 2 <= 16) {
    KeyGuess& guess = table.keyGuesses[lastKey & 0xFF];
    guess.key = key;
    guess.length = length;
    guess.quoted[0] = '"';
    std::memcpy(guess.quoted.data() + 1, bytes.data(), length);
    guess.quoted[length + 1] = '"';
  }
  lastKey = key;
}

// A short key (fewer than 16 plain bytes at `text`, with 16 readable), whose length byte and bytes
// stand at the end of the arena, not yet kept. Gives the key that names it, keeping the text only
// when the key is new; or 0 when the key was never named and every number is taken, and the text
// is kept, to be a Text entry.
inline std::uint64_t nameShortKey(JsonKeyTable& table, std::uint64_t& lastKey, JsonDocument& doc, const char* text,
                                  std::size_t length) {
  const std::array<char, 16> bytes = paddedKey(text, length);
  KeySlot& slot = shortKeySlot(table, bytes, length);
  if (slot.key == 0) {
    const std::uint64_t offset = doc.texts.count;
    doc.texts.count += length + 1;
    const std::uint64_t named = newKey(doc, offset);
    if (named == 0) return 0;
    slot = {named, length, bytes};
  }
  guessNextTime(table, lastKey, slot.key, bytes, length);
  return slot.key;
}

}  // namespace menusql
