#include "dialogue/answer_reader.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace menusql {

namespace {

// One character of the input, or the reason why there is none.
struct Character {
  InputState state = InputState::Ready;
  char32_t code = 0;
};

// Decodes the input one character at a time without asking the source for a byte it does not
// need. In UTF-8 a sequence that breaks off gives one U+FFFD per byte taken so far; the byte that
// broke it (or the end or failure met there) is held and examined afresh once those have been
// handed out. In UTF-16 the unit that follows a lone high surrogate is held likewise.
struct Decoder {
  const AnswerByteSource& nextByte;
  AnswerProgress& progress;
  AnswerEncoding encoding = AnswerEncoding::UTF8;
  unsigned replacementsDue = 0;
  std::optional<InputByte> held = std::nullopt;
  // UTF-16: a unit read ahead, or the end or failure met after the first byte of a unit.
  std::optional<Character> heldUnit = std::nullopt;
  std::optional<InputState> stopped = std::nullopt;
  // Bytes already taken from the source, to be decoded before any new one (the start of the input
  // that was looked at for a byte-order mark, or a whole line), and the end or failure of the
  // input met after them.
  std::string ahead{};
  std::size_t aheadNext = 0;
  std::optional<InputState> aheadStop = std::nullopt;
};

InputByte fetchNew(Decoder& in) {
  const InputByte byte = in.nextByte();
  if (byte.state == InputState::Ended) in.progress.ended = true;
  return byte;
}

InputByte fetch(Decoder& in) {
  if (in.aheadNext < in.ahead.size()) return {InputState::Ready, static_cast<unsigned char>(in.ahead[in.aheadNext++])};
  if (in.aheadStop) return {*in.aheadStop};
  return fetchNew(in);
}

// Takes a new byte and keeps it ahead, or the end or failure met instead.
InputByte takeAhead(Decoder& in) {
  const InputByte byte = fetchNew(in);
  if (byte.state == InputState::Ready) {
    in.ahead += static_cast<char>(byte.value);
  } else {
    in.aheadStop = byte.state;
  }
  return byte;
}

Character nextUTF8(Decoder& in) {
  if (in.replacementsDue > 0) {
    --in.replacementsDue;
    return {InputState::Ready, kReplacementCharacter};
  }
  const InputByte lead = in.held ? *std::exchange(in.held, std::nullopt) : fetch(in);
  if (lead.state != InputState::Ready) return {lead.state};
  if (lead.value < 0x80) return {InputState::Ready, lead.value};
  const SequenceShape shape = sequenceShape(lead.value);
  if (shape.length == 0) return {InputState::Ready, kReplacementCharacter};

  char32_t code = static_cast<char32_t>(lead.value) & (0x7FU >> shape.length);
  for (unsigned taken = 1; taken < shape.length; ++taken) {
    const InputByte next = fetch(in);
    if (next.state != InputState::Ready || !FitsSequence(shape, taken, next.value)) {
      in.held = next;
      in.replacementsDue = taken - 1;
      return {InputState::Ready, kReplacementCharacter};
    }
    code = (code << 6) | (static_cast<char32_t>(next.value) & 0x3F);
  }
  return {InputState::Ready, code};
}

// One UTF-16 unit; a byte without its partner at the end is U+FFFD, and what stopped it comes next.
Character nextUnit(Decoder& in) {
  if (in.stopped) return {*in.stopped};
  const InputByte first = fetch(in);
  if (first.state != InputState::Ready) return {first.state};
  const InputByte second = fetch(in);
  if (second.state != InputState::Ready) {
    in.stopped = second.state;
    return {InputState::Ready, kReplacementCharacter};
  }
  const bool little = in.encoding == AnswerEncoding::UTF16LE;
  const unsigned low = little ? first.value : second.value;
  const unsigned high = little ? second.value : first.value;
  return {InputState::Ready, static_cast<char32_t>((high << 8) | low)};
}

Character nextUTF16(Decoder& in) {
  const Character unit = in.heldUnit ? *std::exchange(in.heldUnit, std::nullopt) : nextUnit(in);
  if (unit.state != InputState::Ready || !IsHighSurrogate(unit.code)) {
    return IsLowSurrogate(unit.code) ? Character{InputState::Ready, kReplacementCharacter} : unit;
  }
  const Character next = nextUnit(in);
  if (next.state == InputState::Ready && IsLowSurrogate(next.code)) {
    return {InputState::Ready, pairedCodePoint(unit.code, next.code)};
  }
  in.heldUnit = next;
  return {InputState::Ready, kReplacementCharacter};
}

Character nextCharacter(Decoder& in) { return in.encoding == AnswerEncoding::UTF8 ? nextUTF8(in) : nextUTF16(in); }

// The first bytes of the input: a byte-order mark, which chooses the encoding and is passed over
// (FF FE UTF-16 little endian, FE FF big endian, EF BB BF UTF-8), or the start of UTF-8 without
// one, kept ahead to be decoded. Only the bytes that decoding them as UTF-8 would take are looked
// at, so an FF or FE without its partner is one ill-formed byte, and the byte after it is examined
// afresh. After a UTF-16 mark a U+FEFF is an ordinary character, and so is a second one in UTF-8.
void chooseEncoding(Decoder& in) {
  constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF";
  in.progress.encoding = AnswerEncoding::UTF8;
  in.progress.marked = false;
  const InputByte first = takeAhead(in);
  if (first.state == InputState::Ready && (first.value == 0xFF || first.value == 0xFE)) {
    const InputByte second = takeAhead(in);
    if (second.state == InputState::Ready && second.value == (first.value ^ 0x01U)) {
      in.progress.encoding = first.value == 0xFF ? AnswerEncoding::UTF16LE : AnswerEncoding::UTF16BE;
      in.progress.marked = true;
      in.ahead.clear();
    }
  } else {
    while (!in.aheadStop && in.ahead.size() < kUTF8Mark.size() && kUTF8Mark.starts_with(in.ahead)) takeAhead(in);
    if (in.ahead == kUTF8Mark) {
      in.progress.marked = true;
      in.ahead.clear();
    }
  }
  in.encoding = in.progress.encoding;
}

bool IsWellFormedUTF8(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = at + bytes.size();
  while (at != end) {
    if (*at < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = wellFormedLength(at, static_cast<std::size_t>(end - at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Takes the rest of the answer's line through its line feed (or up to the end or failure of the
// input) and keeps it ahead, as the other encoding reads it where it is not UTF-8. Every answer
// takes its line so far, so nothing more is taken than without it; and a line feed never stands
// inside a character of the code pages read so (their second bytes are 0x40 or more).
void takeLine(Decoder& in, const LineDecoder& otherwise) {
  std::string line = in.ahead.substr(in.aheadNext);
  in.ahead.clear();
  in.aheadNext = 0;
  while (!in.aheadStop && (line.empty() || line.back() != '\n')) {
    const InputByte byte = fetchNew(in);
    if (byte.state != InputState::Ready) {
      in.aheadStop = byte.state;
    } else {
      line += static_cast<char>(byte.value);
    }
  }
  if (!IsWellFormedUTF8(line)) {
    if (std::optional<std::string> read = otherwise(line)) line = std::move(*read);
  }
  in.ahead = std::move(line);
}

bool IsCharacter(const Character& c, char32_t code) { return c.state == InputState::Ready && c.code == code; }

bool IsLineEnd(const Character& c) { return IsCharacter(c, U'\n'); }

// Every Unicode white space character but the line feed, which ends the line instead.
bool IsBlank(const Character& c) {
  if (c.state != InputState::Ready) return false;
  const char32_t code = c.code;
  return (code >= 0x09 && code <= 0x0D && code != U'\n') || code == 0x20 || code == 0x85 || code == 0xA0 ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
         code == 0x205F || code == 0x3000;
}

// Whatever else stands on the answer's line is dropped, so that the next answer starts on the
// next line instead of in the middle of this one.
void dropRestOfLine(Decoder& in) {
  Character c;
  do c = nextCharacter(in);
  while (c.state == InputState::Ready && !IsLineEnd(c));
}

// After the opening quote. Until the line shows whether a closing quote comes, the characters are
// kept together with the place where the unquoted word would have ended, its first blank: without
// a closing quote the answer is that word, and the line has been taken exactly as far as reading
// it as a word takes it (through the line feed, or up to the end or failure of the input).
std::string readQuotedPath(Decoder& in) {
  std::string path;
  std::optional<std::size_t> firstBlank;
  Character c = nextCharacter(in);
  while (c.state == InputState::Ready && !IsLineEnd(c) && c.code != U'"') {
    if (!firstBlank && IsBlank(c)) firstBlank = path.size();
    appendUTF8(path, c.code);
    c = nextCharacter(in);
  }
  if (IsCharacter(c, U'"')) {
    dropRestOfLine(in);
    return path;
  }
  if (c.state == InputState::Failed && !firstBlank) return {};  // the word was cut short
  return '"' + path.substr(0, firstBlank.value_or(path.size()));
}

}  // namespace

std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules, AnswerProgress& progress,
                       const LineDecoder& otherwise) {
  if (progress.ended) return {};
  Decoder in{nextByte, progress, progress.encoding};
  if (rules.startsInput) chooseEncoding(in);
  if (otherwise && in.encoding == AnswerEncoding::UTF8 && !progress.marked) takeLine(in, otherwise);
  Character c = nextCharacter(in);
  while (IsBlank(c)) c = nextCharacter(in);
  if (rules.mayBeQuoted && IsCharacter(c, U'"')) return readQuotedPath(in);

  std::string word;
  while (c.state == InputState::Ready && !IsLineEnd(c) && !IsBlank(c)) {
    appendUTF8(word, c.code);
    c = nextCharacter(in);
  }
  if (c.state == InputState::Failed) return {};  // the word was cut short
  if (IsBlank(c)) dropRestOfLine(in);
  return word;
}

std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules) {
  AnswerProgress progress;
  return readAnswer(nextByte, rules, progress);
}

}  // namespace menusql
