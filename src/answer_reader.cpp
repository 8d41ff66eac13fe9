#include "answer_reader.hpp"

#include <optional>
#include <utility>

#include "utf8.hpp"

namespace menusql {

namespace {

constexpr char32_t kByteOrderMark = 0xFEFF;

// One character of the input, or the reason why there is none.
struct Character {
  InputState state = InputState::Ready;
  char32_t code = 0;
};

// Decodes UTF-8 one character at a time without asking the source for a byte it does not need.
// A sequence that breaks off gives one U+FFFD per byte taken so far; the byte that broke it (or
// the end or failure met there) is held and examined afresh once those have been handed out.
struct Utf8Input {
  const AnswerByteSource& nextByte;
  unsigned replacementsDue = 0;
  std::optional<InputByte> held = std::nullopt;
};

Character nextCharacter(Utf8Input& in) {
  if (in.replacementsDue > 0) {
    --in.replacementsDue;
    return {InputState::Ready, kReplacementCharacter};
  }
  const InputByte lead = in.held ? *std::exchange(in.held, std::nullopt) : in.nextByte();
  if (lead.state != InputState::Ready) return {lead.state};
  if (lead.value < 0x80) return {InputState::Ready, lead.value};
  const SequenceShape shape = sequenceShape(lead.value);
  if (shape.length == 0) return {InputState::Ready, kReplacementCharacter};

  char32_t code = static_cast<char32_t>(lead.value) & (0x7FU >> shape.length);
  for (unsigned taken = 1; taken < shape.length; ++taken) {
    const InputByte next = in.nextByte();
    if (next.state != InputState::Ready || !FitsSequence(shape, taken, next.value)) {
      in.held = next;
      in.replacementsDue = taken - 1;
      return {InputState::Ready, kReplacementCharacter};
    }
    code = (code << 6) | (static_cast<char32_t>(next.value) & 0x3F);
  }
  return {InputState::Ready, code};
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
void dropRestOfLine(Utf8Input& in) {
  Character c;
  do c = nextCharacter(in);
  while (c.state == InputState::Ready && !IsLineEnd(c));
}

// After the opening quote. Until the line shows whether a closing quote comes, the characters are
// kept together with the place where the unquoted word would have ended, its first blank: without
// a closing quote the answer is that word, and the line has been taken exactly as far as reading
// it as a word takes it (through the line feed, or up to the end or failure of the input).
std::string readQuotedPath(Utf8Input& in) {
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

std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules) {
  Utf8Input in{nextByte};
  Character c = nextCharacter(in);
  if (rules.startsInput && IsCharacter(c, kByteOrderMark)) c = nextCharacter(in);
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

}  // namespace menusql
