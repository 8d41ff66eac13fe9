#include "json/json_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/utf16.hpp"
#include "base/utf8.hpp"
#include "json/json_keys.hpp"
#include "json/json_reader_drop.hpp"
#include "json/json_reader_state.hpp"
#include "json/json_scan.hpp"
#include "json/json_scan_avx2.hpp"
#include "json/json_scan_avx512.hpp"
#include "json/json_scan_plain.hpp"
#include "json/json_scan_sse2.hpp"

namespace menusql::reader {
namespace {

// The stream gave out where more was needed: a read failure speaks for itself, otherwise the
// value is cut short ("unexpected EOF"), or there was none at all ("EOF").
[[gnu::noinline]] bool endFailure(Reader& r, const char* words) {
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

[[gnu::noinline]] bool invalid(Reader& r, int c, const char* phrase) {
  r.failure = "invalid character " + quotedByte(static_cast<unsigned char>(c)) + " " + phrase;
  return false;
}

// Takes blanks; gives the next byte without taking it, or -1 at the end of the stream.
template <class Scan>
int skipBlanks(Reader& r, Cursor& in) {
  for (;;) {
    while (in.at != in.end) {
      const auto c = static_cast<unsigned char>(*in.at);
      if (!IsBlank(c)) return c;
      // After a line break, a pretty-printed file indents: the break, the indent and the byte
      // after them are usually found in one window.
      if (unread(in) < Scan::kWidth) {
        ++in.at;
        continue;
      }
      const std::size_t blanks = Scan::leadingBlanks(in.at);
      in.at += blanks;
      if (blanks < Scan::kWidth) return static_cast<unsigned char>(*in.at);
    }
    if (!refill(r, in, 1)) return -1;
  }
}

// A pretty-printed file puts the same blanks (a line break and an indent) before every member or
// element at one depth. Taking as many as last time, once the window shows exactly that many, lets
// the next byte be found without waiting for the count of them. `before` is that count, less than
// a window, for the depth of the value that comes.
template <class Scan>
int skipBlanksAsBefore(Reader& r, Cursor& in, std::size_t& before) {
  if (unread(in) >= Scan::kWidth) {
    const std::uint64_t run = (std::uint64_t{1} << before) - 1;
    if ((Scan::blankMarks(in.at) & (run << 1 | 1)) == run) {
      in.at += before;
      return static_cast<unsigned char>(*in.at);
    }
  }
  const char* const start = in.at;
  const std::size_t fills = r.fills;
  const int c = skipBlanks<Scan>(r, in);
  // After a fill the blanks taken are not known: none are expected next time.
  const auto taken = static_cast<std::size_t>(in.at - start);
  before = r.fills == fills && taken < Scan::kWidth ? taken : 0;
  return c;
}

constexpr char32_t kReplacement = kReplacementCharacter;

// Copies the run at the front of the unread bytes that goes into the text unchanged (plain ASCII,
// and well-formed UTF-8 sequences held whole in the buffer) to the end of the arena, and takes it.
// Everything else (escapes, the closing quote, controls, ill-formed or cut-off sequences, the
// last bytes of the buffer when the run reaches them) is left to the byte-wise path of readText.
template <class Scan>
void copyPlainRun(Reader& r, Cursor& in) {
  const char* p = in.at;
  const char* const end = in.end;
  char* out = textEnd(r);
  for (;;) {
    while (static_cast<std::size_t>(end - p) >= Scan::kWidth) {
      const std::size_t plain = Scan::copyPlainText(p, out);
      p += plain;
      out += plain;
      if (plain < Scan::kWidth) break;
    }
    while (p != end && kPlainTextByte[static_cast<unsigned char>(*p)]) *out++ = *p++;
    if (p == end || static_cast<unsigned char>(*p) < 0x80) break;
    const std::size_t length = wellFormedLength(reinterpret_cast<const unsigned char*>(p),
                                                static_cast<std::size_t>(end - p));
    if (length == 0) break;
    for (std::size_t i = 0; i < length; ++i) *out++ = *p++;
  }
  in.at = p;
  r.doc.texts.count = static_cast<std::size_t>(out - r.doc.texts.items.get());
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits of a \u escape (the "\u" already taken).
[[gnu::noinline]] bool readHex4(Reader& r, Cursor& in, char32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = peek(r, in);
    if (c < 0) return endFailure(r, "unexpected EOF");
    const int digit = hexValue(c);
    if (digit < 0) return invalid(r, c, "in \\u hexadecimal character escape");
    unit = unit << 4 | static_cast<char32_t>(digit);
    ++in.at;
  }
  return true;
}

// Stores `length` at `offset` of the arena as LEB128, where one byte was kept for it.
[[gnu::noinline]] void storeLength(Reader& r, Cursor in, std::size_t offset, std::size_t length) {
  std::size_t extra = 0;
  for (std::size_t rest = length >> 7; rest != 0; rest >>= 7) ++extra;
  if (extra > 0) {
    reserveTextRoom(r, in, extra);
    char* text = r.doc.texts.items.get() + offset + 1;
    std::memmove(text + extra, text, length);
    r.doc.texts.count += extra;
  }
  for (std::size_t i = 0; i <= extra; ++i) {
    const auto bits = static_cast<unsigned char>((length >> (7 * i)) & 0x7F);
    r.doc.texts.items[offset + i] = static_cast<char>(i < extra ? (bits | 0x80) : bits);
  }
}

// Most texts of a menu file, and nearly all its keys, are a few bytes: their closing quote lies
// in the window after the opening one, with nothing before it that needs a closer look (with
// `kUTF8`, well-formed UTF-8 is let through too, after a check of those bytes alone). Such a text
// is copied and ended in one step. Gives the text's length, or Scan::kWidth when it is no such
// text (or the window after the opening quote is not buffered whole), having then taken nothing.
// The arena gets the length byte and the window after it, of which only `length` bytes belong to
// the text.
template <class Scan, bool kUTF8>
std::size_t copyShortText(Reader& r, const Cursor& in) {
  if (unread(in) < Scan::kWidth + 1) return Scan::kWidth;
  const char* text = in.at + 1;
  // Taken once: after the copy, the arena's end would be loaded again.
  char* const arenaEnd = textEnd(r);
  std::size_t length = Scan::copyPlainText(text, arenaEnd + 1);
  if (length == Scan::kWidth) return Scan::kWidth;
  if (text[length] != '"') {
    if (!kUTF8 || static_cast<unsigned char>(text[length]) < 0x80) return Scan::kWidth;
    length = Scan::textStop(text);
    if (length == Scan::kWidth || text[length] != '"' || !Scan::IsWellFormedUTF8(text, length)) {
      return Scan::kWidth;
    }
  }
  *arenaEnd = static_cast<char>(length);
  return length;
}

// Keys are looked up by their first 16 bytes (see readShortKey).
#if MENUSQL_SCAN_X86
using KeyScan = Sse2Scan;
#else
using KeyScan = PlainScan;
#endif

// Reads a text from its opening quote to its closing quote into the arena, as a Text entry.
template <class Scan>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one piece of the grammar, kept whole
bool readText(Reader& r, Cursor& in) {
  if (const std::size_t length = copyShortText<Scan, true>(r, in); length < Scan::kWidth) {
    const std::size_t offset = r.doc.texts.count;
    push(r, JsonKind::Text, offset);
    r.doc.texts.count = offset + length + 1;
    in.at += length + 2;
    return true;
  }
  ++in.at;  // the opening quote
  const std::size_t offset = r.doc.texts.count;
  putByte(r, '\0');          // room for the length
  char32_t pendingHigh = 0;  // a high surrogate escape still waiting for its low half
  for (;;) {
    if (in.at == in.end && !refill(r, in, 1)) return endFailure(r, "unexpected EOF");
    const auto c = static_cast<unsigned char>(*in.at);
    // Only a \u escape can complete the pair; anything else comes after a U+FFFD.
    if (pendingHigh != 0 && c != '\\') {
      putCodePoint(r, kReplacement);
      pendingHigh = 0;
    }
    // The common case: a run of bytes that stand for themselves.
    if (kPlainTextByte[c] || c >= 0x80) {
      const char* const before = in.at;
      copyPlainRun<Scan>(r, in);
      if (in.at != before) continue;
    }
    if (c == '\\') {
      if (!refill(r, in, 2)) {
        ++in.at;
        return endFailure(r, "unexpected EOF");
      }
      const auto escape = static_cast<unsigned char>(in.at[1]);
      if (escape == 'u') {
        in.at += 2;
        char32_t unit = 0;
        if (!onCursorCopy(in, [&r, &unit](Cursor& copy) { return readHex4(r, copy, unit); })) return false;
        if (pendingHigh != 0) {
          if (IsLowSurrogate(unit)) {
            putCodePoint(r, pairedCodePoint(pendingHigh, unit));
            pendingHigh = 0;
            continue;
          }
          putCodePoint(r, kReplacement);
          pendingHigh = 0;
        }
        if (unit == 0) r.doc.mayHoldNUL = true;
        if (IsHighSurrogate(unit)) {
          pendingHigh = unit;
        } else {
          putCodePoint(r, IsLowSurrogate(unit) ? kReplacement : unit);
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
        putCodePoint(r, kReplacement);
        pendingHigh = 0;
      }
      putByte(r, decoded);
      in.at += 2;
      continue;
    }
    if (c == '"') {
      ++in.at;
      break;
    }
    if (c < 0x20) return invalid(r, c, "in string literal");
    // A byte of 0x80 or above: keep a well-formed sequence, replace each byte of anything else.
    refill(r, in, 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.at);
    const std::size_t length = wellFormedLength(bytes, unread(in));
    if (length == 0) {
      putCodePoint(r, kReplacement);
      ++in.at;
    } else {
      std::memcpy(textEnd(r), in.at, length);
      r.doc.texts.count += length;
      in.at += length;
    }
  }
  storeLength(r, in, offset, r.doc.texts.count - offset - 1);
  push(r, JsonKind::Text, offset);
  return true;
}

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Takes the digits at the front of the stream into the number's text.
int takeDigits(Reader& r, Cursor& in) {
  for (;;) {
    const char* const start = in.at;
    const char* q = start;
    while (q != in.end && IsDigit(*q)) ++q;
    r.number.append(start, static_cast<std::size_t>(q - start));
    in.at = q;
    if (q != in.end) return static_cast<unsigned char>(*q);
    if (!refill(r, in, 1)) return -1;
  }
}

// Takes one byte into the number's text and gives the next one, or -1 at the end of the stream.
int takeByte(Reader& r, Cursor& in) {
  r.number += *in.at++;
  return peek(r, in);
}

// Reads a number; it ends at the first byte that cannot continue it, which is left unread.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one piece of the grammar, kept whole
[[gnu::noinline]] bool readNumber(Reader& r, Cursor& in) {
  r.number.clear();
  int c = peek(r, in);
  if (c == '-') {
    c = takeByte(r, in);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (!IsDigit(c)) return invalid(r, c, "in numeric literal");
  }
  c = c == '0' ? takeByte(r, in) : takeDigits(r, in);
  if (c == '.') {
    c = takeByte(r, in);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (!IsDigit(c)) return invalid(r, c, "after decimal point in numeric literal");
    c = takeDigits(r, in);
  }
  if (c == 'e' || c == 'E') {
    c = takeByte(r, in);
    if (c == '+' || c == '-') c = takeByte(r, in);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (!IsDigit(c)) return invalid(r, c, "in exponent of numeric literal");
    c = takeDigits(r, in);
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
  // Eight bytes in the arena for what may have been a single byte of input.
  reserveTextRoom(r, in, sizeof value);
  push(r, JsonKind::Number, r.doc.texts.count);
  std::memcpy(textEnd(r), &value, sizeof value);
  r.doc.texts.count += sizeof value;
  return true;
}

// Takes true, false or null when the next bytes hold it whole.
inline bool takeWholeLiteral(Reader& r, Cursor& in, std::string_view word, JsonKind kind) {
  if (!IsWholeLiteralNext(in, word)) return false;
  in.at += word.size();
  push(r, kind);
  return true;
}

// Reads true, false or null, whose first letter is the next byte, letter by letter: finds the
// first wrong one, or asks the stream for more (see takeWholeLiteral).
[[gnu::noinline]] bool readLiteral(Reader& r, Cursor& in, std::string_view word, JsonKind kind) {
  ++in.at;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const int c = peek(r, in);
    if (c < 0) return endFailure(r, "unexpected EOF");
    if (c != word[i]) {
      const std::string phrase = "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
      return invalid(r, c, phrase.c_str());
    }
    ++in.at;
  }
  push(r, kind);
  return true;
}

// Reads true, false or null, whose first letter is the next byte.
inline bool readLiteralValue(Reader& r, Cursor& in, std::string_view word, JsonKind kind) {
  return takeWholeLiteral(r, in, word, kind) ||
         onCursorCopy(in, [&r, word, kind](Cursor& copy) { return readLiteral(r, copy, word, kind); });
}

// The file's bytes of a key the table guessed are taken whole.
inline bool readGuessedKey(Reader& r, Cursor& in) {
  if (unread(in) < 16) return false;
  std::uint64_t key = 0;
  const std::size_t taken = takeGuessedKey(r.keys, in.lastKey, in.at, key);
  if (taken == 0) return false;
  in.at += taken;
  r.memberKey = keyField(key);
  return true;
}

// A short key (see copyShortText) is named by the table before it is kept.
inline bool readShortKey(Reader& r, Cursor& in) {
  const std::size_t length = copyShortText<KeyScan, false>(r, in);
  if (length == KeyScan::kWidth) return false;
  const char* text = in.at + 1;
  in.at += length + 2;
  const std::uint64_t offset = r.doc.texts.count;
  if (const std::uint64_t key = nameShortKey(r.keys, in.lastKey, r.doc, text, length); key != 0) {
    r.memberKey = keyField(key);
  } else {
    push(r, JsonKind::Text, offset);
  }
  return true;
}

// Reads an object key and the colon after it; gives the byte that begins the value, or -1 after
// a failure.
template <class Scan>
int readKeyAndColon(Reader& r, Cursor& in) {
  if (!readGuessedKey(r, in) && !readShortKey(r, in)) {
    if (!readText<Scan>(r, in)) return -1;
    r.memberKey = keyField(nameTextKey(r.keys, r.doc));
  }
  // The colon right after the key, and at most one blank after it, as most files write them.
  if (unread(in) >= 3 && *in.at == ':') {
    const auto next = static_cast<unsigned char>(in.at[1]);
    if (!IsBlank(next)) {
      in.at += 1;
      return next;
    }
    const auto after = static_cast<unsigned char>(in.at[2]);
    if (!IsBlank(after)) {
      in.at += 2;
      return after;
    }
  }
  int c = skipBlanks<Scan>(r, in);
  if (c != ':') {
    if (c < 0) endFailure(r, "unexpected EOF");
    else invalid(r, c, "after object key");
    return -1;
  }
  ++in.at;
  c = skipBlanks<Scan>(r, in);
  if (c < 0) endFailure(r, "unexpected EOF");
  return c;
}

// Reads the key of an object member, which must begin at c, and the colon after it; gives the byte
// that begins the value, or -1 after a failure.
template <class Scan>
int readMember(Reader& r, Cursor& in, int c) {
  if (c != '"') {
    invalid(r, c, "looking for beginning of object key string");
    return -1;
  }
  return readKeyAndColon<Scan>(r, in);
}

// An open list or object: its tape index, shifted left by one, and 1 for an object.
using OpenContainer = std::uint64_t;

// The open lists and objects, outermost first, with the innermost one and their count also held
// as values of the grammar's own (see readFirstValue).
struct OpenContainers {
  std::vector<OpenContainer>& stack;
  OpenContainer& innermost;
  std::size_t& depth;
};

void openContainer(OpenContainers open, OpenContainer container) {
  open.stack.push_back(container);
  open.innermost = container;
  ++open.depth;
}

// Takes the closing bracket of the innermost open list or object and records where it ends.
void closeContainer(Reader& r, Cursor& in, OpenContainers open) {
  ++in.at;
  closeEntry(r.doc, open.innermost >> 1, r.doc.tape.count);
  open.stack.pop_back();
  --open.depth;
  open.innermost = open.depth == 0 ? 0 : open.stack.back();
  containerClosed(r, open.depth);
}

// Reads the first value of the stream. Iterative: the open lists and objects are a stack of their
// tape entries, so depth costs no machine stack.
template <class Scan>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one piece of the grammar, kept whole
bool readFirstValue(Reader& r, Cursor start) {
  // The grammar's cursor, which stays in registers (see Cursor).
  Cursor in = start;
  std::vector<OpenContainer> stack;
  // Copies of the stack's last entry and its size, which stay in registers: the stack's own fields
  // would be loaded again after every store into the arena, since a char may alias anything.
  OpenContainer innermost = 0;
  std::size_t depth = 0;
  const OpenContainers open{stack, innermost, depth};
  // The blanks taken before the last member or element at each depth (see skipBlanksAsBefore).
  std::array<std::size_t, 64> blanksBefore{};
  std::array<std::size_t, 64> blanksBeforeEnd{};
  int c = skipBlanks<Scan>(r, in);
  if (c < 0) return endFailure(r, "EOF");
  for (;;) {
    // A value begins at c.
    bool complete = true;
    // Within a value left out, a plain text or literal is taken whole, without entering the document.
    if (!takeWithinLeftOut<Scan>(r, in, c)) {
      switch (c) {
        case '[':
        case '{': {
          if (depth == kJsonMaxDepth) return invalid(r, c, "exceeded max depth");
          ++in.at;
          const bool isObject = c == '{';
          openContainer(open, r.doc.tape.count << 1 | (isObject ? 1 : 0));
          push(r, isObject ? JsonKind::Object : JsonKind::List);
          c = skipBlanksAsBefore<Scan>(r, in, blanksBefore[depth % blanksBefore.size()]);
          if (c < 0) return endFailure(r, "unexpected EOF");
          if (c == (isObject ? '}' : ']')) {
            closeContainer(r, in, open);
            break;
          }
          if (isObject) {
            c = readMember<Scan>(r, in, c);
            if (c < 0) return false;
            // A member left out whole completes nothing but itself: the object goes on after it.
            if (leaveOutMember<Scan>(r, in, c, depth)) break;
          }
          complete = false;
          break;
        }
        case '"':
          if (!readText<Scan>(r, in)) return false;
          break;
        case 't':
          if (!readLiteralValue(r, in, "true", JsonKind::True)) return false;
          break;
        case 'f':
          if (!readLiteralValue(r, in, "false", JsonKind::False)) return false;
          break;
        case 'n':
          if (!readLiteralValue(r, in, "null", JsonKind::Null)) return false;
          break;
        default:
          if (c != '-' && !IsDigit(c)) return invalid(r, c, "looking for beginning of value");
          if (!onCursorCopy(in, [&r](Cursor& copy) { return readNumber(r, copy); })) return false;
          break;
      }
    }
    if (!complete) continue;
    valueComplete(r);

    // A value is complete: close every list and object that it completes, then find where the
    // next value begins. The first value ends with its last byte; nothing after it is examined.
    for (;;) {
      if (depth == 0) return true;
      const bool inObject = (innermost & 1) != 0;
      // A comma comes straight after the value; a closing bracket, on a line of its own, after
      // blanks that are alike at one depth as well. (Past the buffered bytes, as if at a blank:
      // skipBlanks asks for more.)
      c = in.at != in.end ? static_cast<unsigned char>(*in.at) : ' ';
      if (c != ',') {
        if (IsBlank(c)) c = skipBlanksAsBefore<Scan>(r, in, blanksBeforeEnd[depth % blanksBeforeEnd.size()]);
        if (c < 0) return endFailure(r, "unexpected EOF");
        if (c == (inObject ? '}' : ']')) {
          closeContainer(r, in, open);
          continue;
        }
        if (c != ',') return invalid(r, c, inObject ? "after object key:value pair" : "after array element");
      }
      if (inObject && unread(in) >= kMemberGuessBytes) {
        std::uint64_t key = 0;
        if (const std::size_t taken = takeGuessedMember<Scan>(r.keys, in.lastKey, in.at, depth, key); taken != 0) {
          in.at += taken;
          r.memberKey = keyField(key);
          c = static_cast<unsigned char>(*in.at);
          if (leaveOutMember<Scan>(r, in, c, depth)) continue;
          break;
        }
      }
      const char* const comma = in.at;
      const std::uint64_t keyBefore = in.lastKey;
      const std::size_t fillsBefore = r.fills;
      ++in.at;
      c = skipBlanksAsBefore<Scan>(r, in, blanksBefore[depth % blanksBefore.size()]);
      if (c < 0) return endFailure(r, "unexpected EOF");
      if (inObject) {
        c = readMember<Scan>(r, in, c);
        if (c < 0) return false;
        // Bytes cut by a read are not remembered: they no longer stand together.
        if (r.fills == fillsBefore) {
          guessMemberNextTime(r.keys, keyBefore, depth, comma, static_cast<std::size_t>(in.at - comma),
                              r.memberKey >> kJsonKeyShift);
        }
        if (leaveOutMember<Scan>(r, in, c, depth)) continue;
      }
      break;
    }
  }
}

// One entry for each width. A wider one takes the whole grammar in, so that its scans inline
// into it, and everything in it is compiled for the instructions that width needs, which the
// processor was checked for. What is not scanning (reading the stream, numbers, literals, escapes,
// failures) stays out of line, one copy for all widths.
#if MENUSQL_SCAN_X86
bool readWithSse2(Reader& r, Cursor start) { return readFirstValue<Sse2Scan>(r, start); }

[[gnu::target("avx2,bmi,bmi2"), gnu::flatten]] bool readWithAvx2(Reader& r, Cursor start) {
  return readFirstValue<Avx2Scan>(r, start);
}
#endif

#if MENUSQL_SCAN_AVX512
[[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2"), gnu::flatten]] bool readWithAvx512(Reader& r, Cursor start) {
  return readFirstValue<Avx512Scan>(r, start);
}
#endif

Result<JsonRead> readWith(Reader& r, Cursor start, JsonScan widest) {
  // The widths this processor runs are the narrowest ones up to its widest.
  const JsonScan scan = std::min(widest, widestJsonScan());
  bool read = false;
#if MENUSQL_SCAN_X86
  if (scan == JsonScan::Avx2) {
    read = readWithAvx2(r, start);
#if MENUSQL_SCAN_AVX512
  } else if (scan == JsonScan::Avx512) {
    read = readWithAvx512(r, start);
#endif
  } else {
    read = readWithSse2(r, start);
  }
#else
  (void)scan;
  read = readFirstValue<PlainScan>(r, start);
#endif
  if (!read) return Failure{std::move(r.failure)};
  return JsonRead{std::move(r.doc), std::move(r.overflowNumber)};
}

}  // namespace
}  // namespace menusql::reader

namespace menusql {

using reader::Reader;

Result<JsonRead> readJSON(const JsonByteSource& source, JsonScan widest, std::span<const std::string_view> keptMembers,
                          std::span<char> chunk) {
  Reader r;
  r.source = &source;
  r.filter.keptMembers = keptMembers;
  if (chunk.size() >= kJsonChunkBytes) {
    r.chunk = chunk.data();
  } else {
    // Left uninitialised: zeroing the whole chunk would cost more than reading a small file, which
    // hardly fills it (and every input of the fuzzers is small).
    r.storage = allocateReadBuffer(kJsonChunkBytes);
    r.chunk = r.storage.bytes.data();
  }
  return reader::readWith(r, reader::Cursor{.at = r.chunk, .end = r.chunk}, widest);
}

Result<JsonRead> readJSON(std::string_view bytes, JsonScan widest, std::span<const std::string_view> keptMembers) {
  Reader r;
  r.filter.keptMembers = keptMembers;
  r.inMemoryEnd = bytes.data() + bytes.size();
  return reader::readWith(r, reader::Cursor{.at = bytes.data(), .end = bytes.data()}, widest);
}

std::string overflowFailure(std::string_view number) {
  return "json: cannot unmarshal number " + std::string(number) + " into a 64-bit floating-point number";
}

}  // namespace menusql
