#include "answer_reader.hpp"

#include <optional>
#include <utility>

#include "utf8.hpp"

namespace menusql {

namespace {

constexpr char32_t kReplacement = kReplacementCharacter;

// One character of the input, or the reason why there is none (kAnswerEnd, kAnswerFailed).
struct Character {
  int status = 0;
  char32_t code = 0;
};

// Decodes UTF-8 one character at a time without asking the source for a byte it does not need.
// A sequence that breaks off gives one U+FFFD per byte taken so far; the byte that broke it (or
// the end or failure met there) is held and examined afresh once those have been handed out.
struct Utf8Input {
  const AnswerByteSource& nextByte;
  int replacementsDue = 0;
  std::optional<int> held = std::nullopt;
};

// The range of the second byte of a sequence and the length of the sequence, by its first byte
// (Unicode's table of well-formed byte sequences: no overlong forms, no surrogates, nothing
// above U+10FFFF). Length 0 marks a byte that cannot begin a sequence.
struct SequenceShape {
  int length = 0;
  int secondLow = 0x80;
  int secondHigh = 0xBF;
};

SequenceShape shapeOf(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

Character nextCharacter(Utf8Input& in) {
  if (in.replacementsDue > 0) {
    --in.replacementsDue;
    return {0, kReplacement};
  }
  const int lead = in.held ? *std::exchange(in.held, std::nullopt) : in.nextByte();
  if (lead < 0) return {lead};
  if (lead < 0x80) return {0, static_cast<char32_t>(lead)};
  const SequenceShape shape = shapeOf(lead);
  if (shape.length == 0) return {0, kReplacement};

  char32_t code = static_cast<char32_t>(lead) & (0x7Fu >> shape.length);
  for (int taken = 1; taken < shape.length; ++taken) {
    const int byte = in.nextByte();
    const bool second = taken == 1;
    if (byte < (second ? shape.secondLow : 0x80) || byte > (second ? shape.secondHigh : 0xBF)) {
      in.held = byte;
      in.replacementsDue = taken - 1;
      return {0, kReplacement};
    }
    code = (code << 6) | (static_cast<char32_t>(byte) & 0x3F);
  }
  return {0, code};
}

bool IsLineEnd(const Character& c) { return c.status == 0 && c.code == U'\n'; }

// Every Unicode white space character but the line feed, which ends the line instead.
bool IsBlank(const Character& c) {
  if (c.status != 0) return false;
  const char32_t code = c.code;
  return (code >= 0x09 && code <= 0x0D && code != U'\n') || code == 0x20 || code == 0x85 || code == 0xA0 ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
         code == 0x202F || code == 0x205F || code == 0x3000;
}

}  // namespace

std::string readAnswer(const AnswerByteSource& nextByte) {
  Utf8Input in{nextByte};
  Character c = nextCharacter(in);
  while (IsBlank(c)) c = nextCharacter(in);

  std::string word;
  while (c.status == 0 && !IsLineEnd(c) && !IsBlank(c)) {
    appendUTF8(word, c.code);
    c = nextCharacter(in);
  }
  if (c.status == kAnswerFailed) return {};  // the word was cut short
  // Whatever else stands on the answer's line is dropped, so that the next answer starts on the
  // next line instead of in the middle of this one.
  if (IsBlank(c)) {
    do c = nextCharacter(in);
    while (c.status == 0 && !IsLineEnd(c));
  }
  return word;
}

}  // namespace menusql
