// The JSON reader's table of shared object keys.
//
// Every node of a menu file repeats the same few keys ("rulekey", "title", ...), which would
// otherwise make up nearly half of the text arena and of the tape. A key is kept once in the arena
// and named in the key field of its value's entry; a key just read that equals the recent key of
// its hash slot is not kept again. The table is small and fixed, so a file with many distinct keys
// costs no more than one without sharing; once the 255 keys are taken, a key is a Text entry of
// its own before its value's.
//
// For the reader only: the functions that run for every key are inline, so that they compile into
// each width of the reader's grammar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/json_scan.hpp"
#include "json/json_value.hpp"

#if MENUSQL_SCAN_X86
#include <emmintrin.h>
#endif

namespace menusql {

// A key of fewer than 16 plain bytes, padded with zeros (which no such key holds), and the key
// that names it (see nameShortKey).
struct ShortKey {
  std::uint64_t key = 0;
  std::array<char, 16> bytes{};
};

// The key expected after a given one: its bytes between their quotes, as they stand in the file,
// padded with zeros, and how many bytes of them to compare (see takeGuessedKey).
struct KeyGuess {
  std::uint64_t key = 0;
  std::size_t length = 0;  // of the key, without its quotes
  std::array<char, 16> quoted{};
};

struct JsonKeyTable {
  // Recently named keys by a hash of their text (see shareLastTextKey).
  std::array<std::uint64_t, 256> recentKeys{};
  std::array<ShortKey, 256> recentShortKeys;  // indexed by an 8-bit hash
  // By the low byte of the key just read, the key that followed it last time (see takeGuessedKey).
  std::array<KeyGuess, 256> keyGuesses;
  std::uint64_t lastKey = 0;
};

// Names the key kept at `offset` of the arena: gives its key, or 0 when all are taken.
std::uint64_t newKey(JsonDocument& doc, std::uint64_t offset);

// A key read as a text, whose Text entry is the last on the tape: gives the key that names it,
// having taken the entry (and its text, when the key was named before) off again; or 0 when every
// key is taken, and the entry stays.
std::uint64_t shareLastTextKey(JsonKeyTable& table, JsonDocument& doc);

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
// were named by nameShortKey are guessed, so a match reads exactly as nameShortKey would.
// `bytes` (16 of them readable) begin with the key's opening quote: gives how many of them the
// quoted key takes and sets `key`, or 0 when the guess is wrong.
inline std::size_t takeGuessedKey(JsonKeyTable& table, const char* bytes, std::uint64_t& key) {
  const KeyGuess& guess = table.keyGuesses[table.lastKey & 0xFF];
  if (guess.key == 0 || !StartsWithPattern16(bytes, guess.quoted.data(), guess.length + 2)) return 0;
  key = guess.key;
  table.lastKey = guess.key;
  return guess.length + 2;
}

// Remembers the key just named by nameShortKey as the one that follows the key before it.
inline void guessNextTime(JsonKeyTable& table, std::uint64_t key, const std::array<char, 16>& bytes,
                          std::size_t length) {
  if (length + 2 <= 16) {
    KeyGuess& guess = table.keyGuesses[table.lastKey & 0xFF];
    guess.key = key;
    guess.length = length;
    guess.quoted[0] = '"';
    std::memcpy(guess.quoted.data() + 1, bytes.data(), length);
    guess.quoted[length + 1] = '"';
  }
  table.lastKey = key;
}

// A short key (fewer than 16 plain bytes at `text`, with 16 readable), whose length byte and bytes
// stand at the end of the arena, not yet kept. Gives the key that names it, keeping the text only
// when the key is new; or 0 when every key is taken, and the text is kept, to be a Text entry.
// The slot holds the key's bytes, so that it is compared without the arena.
inline std::uint64_t nameShortKey(JsonKeyTable& table, JsonDocument& doc, const char* text, std::size_t length) {
  const std::array<char, 16> bytes = paddedKey(text, length);
  // A multiplicative hash of the first eight bytes and the length; a collision only costs a copy.
  std::uint64_t head = 0;
  std::memcpy(&head, bytes.data(), sizeof head);
  const std::uint64_t hash = ((head ^ length) * 0x9E3779B97F4A7C15U) >> 56;
  ShortKey& recent = table.recentShortKeys[hash];
  if (recent.key != 0 && recent.bytes == bytes) {
    guessNextTime(table, recent.key, bytes, length);
    return recent.key;
  }
  const std::uint64_t offset = doc.texts.count;
  doc.texts.count += length + 1;
  const std::uint64_t named = newKey(doc, offset);
  if (named != 0) {
    recent = {named, bytes};
    guessNextTime(table, named, bytes, length);
  }
  return named;
}

}  // namespace menusql
