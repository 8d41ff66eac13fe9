// The state of the JSON reader while it reads one value, and what its grammar needs of the input:
// bytes pulled from the stream a chunk at a time, and room in the document for what they can add.
// For the reader only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "json/json_keys.hpp"
#include "json/json_reader.hpp"
#include "json/json_value.hpp"
#include "system/read_buffer.hpp"

namespace menusql::reader {

// Whether the members under a shared key are kept; New until the key is first judged.
enum class KeyVerdict : std::uint8_t { New, Kept, Dropped };

// A member's value that is being left out: where the tape and the arena ended before it, to which
// they return once it is complete; and, when it is a list or an object, how many lists and objects
// were open around it, so that it is complete when as many are open again.
struct LeftOutValue {
  std::size_t tapeCount = 0;
  std::size_t textCount = 0;
  std::optional<std::size_t> openAround;
};

// What leaving members out (see json_reader_drop.hpp) holds while a value is read: the names of the
// members kept (see readJSON), none for all; by the number of each shared key, whether its members
// are kept (keys are numbered in the order they are first read, so each is judged once, when it is
// new); and the value being left out, if any.
struct MemberFilter {
  std::span<const std::string_view> keptMembers;
  std::array<KeyVerdict, kJsonKeyMask + 1> verdicts = [] {
    std::array<KeyVerdict, kJsonKeyMask + 1> verdicts{};
    verdicts[0] = KeyVerdict::Kept;  // key 0 names none
    return verdicts;
  }();
  std::optional<LeftOutValue> leftOut;
};

// Where the grammar stands: in the bytes let in so far, and after which key. It is a value of the
// grammar's own, apart from the Reader, whose address the grammar never hands out (see
// onCursorCopy), so that it stays in registers: as fields of the Reader these were stored and
// loaded again around every store into the text arena (a char may alias anything), and each step
// of the grammar waited for them.
struct Cursor {
  const char* at = nullptr;   // the next unread byte: in the chunk, where the last read left it, or in memory
  const char* end = nullptr;  // the end of the bytes that may be read now
  // The key of the member read last, by which the key table guesses the next (see json_keys.hpp).
  std::uint64_t lastKey = 0;
};

// How many bytes may be read before more must be let in.
inline std::size_t unread(const Cursor& in) { return static_cast<std::size_t>(in.end - in.at); }

struct Reader {
  // First, where the alignment of its member guesses costs no padding.
  JsonKeyTable keys;
  // Either a stream, pulled into `chunk` a chunk at a time, or bytes already in memory, read
  // where they lie (`source` null).
  const JsonByteSource* source = nullptr;
  ReadBuffer storage;                 // the reader's own chunk, left uninitialised
  char* chunk = nullptr;              // kJsonChunkBytes: `storage`, or the caller's (see readJSON)
  const char* inMemoryEnd = nullptr;  // the end of the bytes in memory
  std::size_t fills = 0;              // how many times more bytes were let in
  bool streamEnded = false;
  bool readFailed = false;
  // The key field of the next entry, already in place: the key of the member whose value comes.
  JsonTapeEntry memberKey = 0;
  std::string readFailure;
  std::string failure;
  std::string overflowNumber;
  std::string number;  // the text of the number being read
  JsonDocument doc;
  MemberFilter filter;
  // How many bytes from the start of the tape's and the arena's blocks are known to be backed by
  // pages (see fill).
  std::size_t tapePrefaulted = 0;
  std::size_t textsPrefaulted = 0;
};

// A text is copied a window at a time (at most 64 bytes) before it is known how many of them
// belong to it.
inline constexpr std::size_t kTextSlack = 64;

// Room in the arena for whatever the unread bytes in the buffer can add to it.
inline void reserveTextRoom(Reader& r, const Cursor& in, std::size_t extra = 0) {
  reserveSpare(r.doc.texts, extra + 3 * unread(in) + kTextSlack + 1);
}

inline char* textEnd(Reader& r) { return r.doc.texts.items.get() + r.doc.texts.count; }

// Makes at least `need` unread bytes available if the stream still holds them, and room in the
// document for everything they can add. False when the stream ends or fails first; what did
// arrive stays available.
[[gnu::noinline]] bool fill(Reader& r, Cursor& in, std::size_t need);

// Runs a step of the reader that is compiled out of line on a copy of the cursor, and takes back
// where the copy moved to: the grammar's own cursor never has its address taken.
template <class Step>
auto onCursorCopy(Cursor& in, Step step) {
  Cursor copy = in;
  const auto result = step(copy);
  in = copy;
  return result;
}

// fill, as the grammar calls it (see onCursorCopy).
inline bool refill(Reader& r, Cursor& in, std::size_t need) {
  return onCursorCopy(in, [&r, need](Cursor& copy) { return fill(r, copy, need); });
}

// The next byte without taking it, or -1 when the stream has ended or failed.
inline int peek(Reader& r, Cursor& in) {
  if (in.at != in.end || refill(r, in, 1)) return static_cast<unsigned char>(*in.at);
  return -1;
}

// A Text or a Number whose bytes lie at `offset` of the arena. The room was reserved when the
// bytes of the value arrived (see fill).
inline void push(Reader& r, JsonKind kind, std::uint64_t offset) {
  pushEntry(r.doc, kind, r.memberKey, offset);
  r.memberKey = 0;
}

// A value of any other kind.
inline void push(Reader& r, JsonKind kind) { push(r, kind, r.doc.texts.count); }

// Whether the next bytes hold true, false or null whole, as they nearly always do.
inline bool IsWholeLiteralNext(const Cursor& in, std::string_view word) {
  return unread(in) >= word.size() && std::memcmp(in.at, word.data(), word.size()) == 0;
}

inline void putByte(Reader& r, char c) { r.doc.texts.items[r.doc.texts.count++] = c; }

inline void putCodePoint(Reader& r, char32_t codePoint) { r.doc.texts.count += encodeUTF8(textEnd(r), codePoint); }

}  // namespace menusql::reader
