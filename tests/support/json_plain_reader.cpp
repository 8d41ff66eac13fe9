#include "json_plain_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/utf8.hpp"

namespace menusql::testing {
namespace {

// An entry of the tape as read, with its payload whole: an arena offset, or a container's end.
struct PlainEntry {
  JsonKind kind;
  std::uint64_t payload;
};

struct Reader {
  const JsonByteSource* source = nullptr;
  std::unique_ptr<char[]> storage;  // NOLINT(*-avoid-c-arrays): the chunk, left uninitialised as in the reader
  std::span<char> buffer;           // over `storage`
  std::size_t pos = 0;              // next unread byte
  std::size_t size = 0;             // bytes held in `buffer`
  bool streamEnded = false;
  bool readFailed = false;
  std::string readFailure;
  std::string failure;
  std::string overflowNumber;
  std::string number;  // the text of the number being read
  std::vector<PlainEntry> tape;
  std::string texts;
};

// Makes at least `need` unread bytes available if the stream still holds them. False when it
// ends or fails first; what did arrive stays available.
bool fill(Reader& r, std::size_t need) {
  while (r.size - r.pos < need) {
    if (r.streamEnded) return false;
    if (r.pos > 0) {
      std::memmove(r.buffer.data(), r.buffer.data() + r.pos, r.size - r.pos);
      r.size -= r.pos;
      r.pos = 0;
    }
    Result<std::size_t> got = (*r.source)(std::span<char>(r.buffer.data() + r.size, r.buffer.size() - r.size));
    if (!got || got.value() == 0) {
      r.streamEnded = true;
      r.readFailed = !got;
      if (!got) r.readFailure = std::move(got).failure();
      return false;
    }
    r.size += got.value();
  }
  return true;
}

// The next byte without taking it, or -1 when the stream has ended or failed.
inline int peek(Reader& r) {
  if (r.pos < r.size || fill(r, 1)) return static_cast<unsigned char>(r.buffer[r.pos]);
  return -1;
}

// The stream gave out where more was needed: a read failure speaks for itself, otherwise the
// value is cut short ("unexpected EOF"), or there was none at all ("EOF").
bool endFailure(Reader& r, const char* words) {
  r.failure = r.readFailed ? r.readFailure : words;
  return false;
}

void appendHex(std::string& out, unsigned value, int digits) {
  constexpr std::string_view kHex = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// How an offending byte is shown between single quotes.
std::string quotedByte(unsigned char c) {
  switch (c) {
    case '\'': return R"('\'')";
    case '"': return R"('"')";
    case '\\': return R"('\\')";
    case '\a': return R"('\a')";
    case '\b': return R"('\b')";
    case '\f': return R"('\f')";
    case '\n': return R"('\n')";
    case '\r': return R"('\r')";
    case '\t': return R"('\t')";
    case '\v': return R"('\v')";
    default: break;
  }
  std::string shown = "'";
  if (c >= 0x20 && c < 0x7F) {
    shown += static_cast<char>(c);
  } else if (c < 0x80) {
    shown += "\\x";
    appendHex(shown, c, 2);
  } else if (c < 0xA0) {
    shown += "\\u";
    appendHex(shown, c, 4);
  } else {  // the character U+00A0 to U+00FF, as UTF-8
    shown += static_cast<char>(0xC0 | (c >> 6));
    shown += static_cast<char>(0x80 | (c & 0x3F));
  }
  return shown + "'";
}

bool invalid(Reader& r, int c, const char* phrase) {
  r.failure = "invalid character " + quotedByte(static_cast<unsigned char>(c)) + " " + phrase;
  return false;
}

// Blanks between tokens are the four of JSON only.
inline bool IsBlank(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Takes blanks; gives the next byte without taking it, or -1 at the end of the stream.
inline int skipBlanks(Reader& r) {
  for (;;) {
    while (r.pos < r.size) {
      const auto c = static_cast<unsigned char>(r.buffer[r.pos]);
      if (!IsBlank(c)) return c;
      ++r.pos;
    }
    if (!fill(r, 1)) return -1;
  }
}

inline void push(Reader& r, JsonKind kind, std::uint64_t payload) { r.tape.push_back({kind, payload}); }

constexpr char32_t kReplacement = kReplacementCharacter;

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits of a \u escape (the "\u" already taken).
bool readHex4(Reader& r, char32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = peek(r);
    if (c < 0) return endFailure(r, "unexpected EOF");
    const int digit = hexValue(c);
    if (digit < 0) return invalid(r, c, "in \\u hexadecimal character escape");
    unit = unit << 4 | static_cast<char32_t>(digit);
    ++r.pos;
  }
  return true;
}

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Stores `length` at `offset` of the arena as LEB128, where one byte was kept for it.
void storeLength(std::string& texts, std::size_t offset, std::size_t length) {
  std::size_t extra = 0;
  for (std::size_t rest = length >> 7; rest != 0; rest >>= 7) ++extra;
  if (extra > 0) texts.insert(offset + 1, extra, '\0');
  for (std::size_t i = 0; i <= extra; ++i) {
    const auto bits = static_cast<unsigned char>((length >> (7 * i)) & 0x7F);
    texts[offset + i] = static_cast<char>(i < extra ? (bits | 0x80) : bits);
  }
}

// Reads a text from its opening quote to its closing quote into the arena, as a Text entry.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one piece of the grammar, kept whole
bool readText(Reader& r) {
  ++r.pos;  // the opening quote
  std::string& texts = r.texts;
  const std::size_t offset = texts.size();
  texts += '\0';             // room for the length
  char32_t pendingHigh = 0;  // a high surrogate escape still waiting for its low half
  for (;;) {
    if (r.pos == r.size && !fill(r, 1)) return endFailure(r, "unexpected EOF");
    const auto c = static_cast<unsigned char>(r.buffer[r.pos]);
    if (c == '\\') {
      if (!fill(r, 2)) {
        ++r.pos;
        return endFailure(r, "unexpected EOF");
      }
      const auto escape = static_cast<unsigned char>(r.buffer[r.pos + 1]);
      if (escape == 'u') {
        r.pos += 2;
        char32_t unit = 0;
        if (!readHex4(r, unit)) return false;
        if (pendingHigh != 0) {
          if (IsLowSurrogate(unit)) {
            appendUTF8(texts, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh = 0;
            continue;
          }
          appendUTF8(texts, kReplacement);
          pendingHigh = 0;
        }
        if (IsHighSurrogate(unit)) {
          pendingHigh = unit;
        } else {
          appendUTF8(texts, IsLowSurrogate(unit) ? kReplacement : unit);
        }
        continue;
      }
      char decoded = 0;
      switch (escape) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        default: return invalid(r, escape, "in string escape code");
      }
      if (pendingHigh != 0) {
        appendUTF8(texts, kReplacement);
        pendingHigh = 0;
      }
      texts += decoded;
      r.pos += 2;
      continue;
    }
    if (pendingHigh != 0) {
      appendUTF8(texts, kReplacement);
      pendingHigh = 0;
    }
    if (c == '"') {
      ++r.pos;
      break;
    }
    if (c < 0x20) return invalid(r, c, "in string literal");
    if (c < 0x80) {
      texts += static_cast<char>(c);
      ++r.pos;
      continue;
    }
    // A byte of 0x80 or above: keep a well-formed sequence, replace each byte of anything else.
    fill(r, 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(r.buffer.data() + r.pos);
    const std::size_t length = wellFormedLength(bytes, r.size - r.pos);
    if (length == 0) {
      appendUTF8(texts, kReplacement);
      ++r.pos;
    } else {
      texts.append(r.buffer.data() + r.pos, length);
      r.pos += length;
    }
  }
  storeLength(texts, offset, texts.size() - offset - 1);
  push(r, JsonKind::Text, offset);
  return true;
}

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Takes the digits at the front of the stream into the number's text.
int takeDigits(Reader& r) {
  for (;;) {
    const char* start = r.buffer.data() + r.pos;
    const char* end = r.buffer.data() + r.size;
    const char* q = start;
    while (q != end && IsDigit(*q)) ++q;
    r.number.append(start, static_cast<std::size_t>(q - start));
    r.pos += static_cast<std::size_t>(q - start);
    if (q != end) return static_cast<unsigned char>(*q);
    if (!fill(r, 1)) return -1;
  }
}

// Takes one byte into the number's text and gives the next one, or -1 at the end of the stream.
int takeByte(Reader& r) {
  r.number += r.buffer[r.pos++];
  return peek(r);
}

// Reads a number; it ends at the first byte that cannot continue it, which is left unread.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one piece of the grammar, kept whole
bool readNumber(Reader& r) {
  r.number.clear();
  int c = peek(r);
  if (c == '-') {
    c = takeByte(r);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (!IsDigit(c)) return invalid(r, c, "in numeric literal");
  }
  c = c == '0' ? takeByte(r) : takeDigits(r);
  if (c == '.') {
    c = takeByte(r);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (!IsDigit(c)) return invalid(r, c, "after decimal point in numeric literal");
    c = takeDigits(r);
  }
  if (c == 'e' || c == 'E') {
    c = takeByte(r);
    if (c == '+' || c == '-') c = takeByte(r);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (!IsDigit(c)) return invalid(r, c, "in exponent of numeric literal");
    c = takeDigits(r);
  }
  // The number is complete, unless the stream failed rather than ended after it.
  if (c < 0 && r.readFailed) return endFailure(r, "unexpected EOF");

  double value = 0;
  const char* first = r.number.data();
  const auto [end, error] = std::from_chars(first, first + r.number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // from_chars says the same for both ends of the range; only overflow is a failure, and strtod
    // tells them apart (and rounds a value too small into the nearest tiny value or zero).
    value = std::strtod(r.number.c_str(), nullptr);
    if (std::isinf(value) && r.overflowNumber.empty()) r.overflowNumber = r.number;
  }
  push(r, JsonKind::Number, r.texts.size());
  r.texts.append(reinterpret_cast<const char*>(&value), sizeof value);
  return true;
}

// Reads true, false or null, whose first letter is the next byte.
bool readLiteral(Reader& r, std::string_view word, JsonKind kind) {
  ++r.pos;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const int c = peek(r);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (c != word[i]) {
      const std::string phrase = "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
      return invalid(r, c, phrase.c_str());
    }
    ++r.pos;
  }
  push(r, kind, 0);
  return true;
}

// Reads an object key and the colon after it; gives the byte that begins the value, or -1 after
// a failure.
int readKeyAndColon(Reader& r) {
  if (!readText(r)) return -1;
  int c = skipBlanks(r);
  if (c != ':') {
    if (c < 0) endFailure(r, "unexpected EOF");
    else invalid(r, c, "after object key");
    return -1;
  }
  ++r.pos;
  c = skipBlanks(r);
  if (c < 0) endFailure(r, "unexpected EOF");
  return c;
}

// Reads the key of an object member, which must begin at c, and the colon after it; gives the byte
// that begins the value, or -1 after a failure.
int readMember(Reader& r, int c) {
  if (c != '"') {
    invalid(r, c, "looking for beginning of object key string");
    return -1;
  }
  return readKeyAndColon(r);
}

// Takes the closing bracket of the innermost open list or object and records where it ends.
void closeContainer(Reader& r, std::vector<JsonIndex>& open) {
  ++r.pos;
  r.tape[open.back()].payload = r.tape.size();
  open.pop_back();
}

// Reads the first value of the stream. Iterative: the open lists and objects are a stack of their
// tape entries, so depth costs no machine stack.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one piece of the grammar, kept whole
bool readFirstValue(Reader& r) {
  std::vector<JsonIndex> open;
  int c = skipBlanks(r);
  if (c < 0) return endFailure(r, "EOF");
  for (;;) {
    // A value begins at c.
    bool complete = true;
    switch (c) {
      case '[':
      case '{': {
        if (open.size() == kJsonMaxDepth) return invalid(r, c, "exceeded max depth");
        ++r.pos;
        const bool isObject = c == '{';
        open.push_back(r.tape.size());
        push(r, isObject ? JsonKind::Object : JsonKind::List, 0);
        c = skipBlanks(r);
        if (c < 0) return endFailure(r, "unexpected EOF");
        if (c == (isObject ? '}' : ']')) {
          closeContainer(r, open);
          break;
        }
        if (isObject) {
          c = readMember(r, c);
          if (c < 0) return false;
        }
        complete = false;
        break;
      }
      case '"':
        if (!readText(r)) return false;
        break;
      case 't':
        if (!readLiteral(r, "true", JsonKind::True)) return false;
        break;
      case 'f':
        if (!readLiteral(r, "false", JsonKind::False)) return false;
        break;
      case 'n':
        if (!readLiteral(r, "null", JsonKind::Null)) return false;
        break;
      default:
        if (c != '-' && !IsDigit(c)) return invalid(r, c, "looking for beginning of value");
        if (!readNumber(r)) return false;
        break;
    }
    if (!complete) continue;

    // A value is complete: close every list and object that it completes, then find where the
    // next value begins. The first value ends with its last byte; nothing after it is examined.
    for (;;) {
      if (open.empty()) return true;
      const bool inObject = r.tape[open.back()].kind == JsonKind::Object;
      c = skipBlanks(r);
      if (c < 0) return endFailure(r, "unexpected EOF");
      if (c == (inObject ? '}' : ']')) {
        closeContainer(r, open);
        continue;
      }
      if (c != ',') return invalid(r, c, inObject ? "after object key:value pair" : "after array element");
      ++r.pos;
      c = skipBlanks(r);
      if (c < 0) return endFailure(r, "unexpected EOF");
      if (inObject) {
        c = readMember(r, c);
        if (c < 0) return false;
      }
      break;
    }
  }
}

template <class T, class Items>
void store(JsonStorage<T>& storage, const Items& items) {
  reserveSpare(storage, items.size());
  if (!items.empty()) std::memcpy(storage.items.get(), items.data(), items.size() * sizeof(T));
  storage.count = items.size();
}

}  // namespace

Result<JsonRead> readJSONPlain(const JsonByteSource& source) {
  Reader r;
  r.source = &source;
  r.storage = std::make_unique_for_overwrite<char[]>(kJsonChunkBytes);  // NOLINT(*-avoid-c-arrays)
  r.buffer = {r.storage.get(), kJsonChunkBytes};
  if (!readFirstValue(r)) return Failure{std::move(r.failure)};
  JsonRead read;
  JsonDocument& doc = read.document;
  store(doc.texts, r.texts);
  reserveSpare(doc.tape, r.tape.size());
  // Texts and numbers lie in the arena in the order of their entries, so the last offset before
  // an entry is one that no later entry lies before.
  std::uint64_t lastOffset = 0;
  for (const PlainEntry& entry : r.tape) {
    const bool inArena = entry.kind == JsonKind::Text || entry.kind == JsonKind::Number;
    if (inArena) lastOffset = entry.payload;
    pushEntry(doc, entry.kind, 0, lastOffset);
  }
  for (JsonIndex at = 0; at != r.tape.size(); ++at) {
    if (IsContainer(r.tape[at].kind)) closeEntry(doc, at, r.tape[at].payload);
  }
  read.overflowNumber = std::move(r.overflowNumber);
  return read;
}

}  // namespace menusql::testing
