// Reads one answer of the console dialogue: one word, or a quoted path, as UTF-8, from a stream
// of bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "system/console_types.hpp"

namespace menusql {

struct InputByte {
  InputState state = InputState::Ended;
  unsigned char value = 0;  // when Ready
};

// Gives the next byte, or the end or failure of the input. The reader asks for no byte beyond the
// ones it examines, so whatever follows the answer's line stays in the input.
using AnswerByteSource = std::function<InputByte()>;

struct AnswerRules {
  // The answer starts standard input, whose first bytes choose how it is read: FF FE makes the
  // whole input UTF-16 little endian and FE FF big endian (PowerShell 5.1's `>` and Notepad's
  // "UTF-16" write them), the two bytes passed over; anything else is UTF-8, and there a
  // byte-order mark (U+FEFF) as the very first character is passed over, as editors on Windows
  // put one at the front of a UTF-8 file.
  bool startsInput = false;
  // The answer is a path: a double quote after the leading blanks opens a quoted path, which runs
  // to the next double quote on the same line and may hold blanks (Explorer's "copy as path" and
  // a file dragged into a console give paths so).
  bool mayBeQuoted = false;
};

// How the bytes of standard input stand for characters.
enum class AnswerEncoding : std::uint8_t { UTF8, UTF16LE, UTF16BE };

// What reading an answer leaves for the later answers of the same input.
struct AnswerProgress {
  // Chosen by the answer that starts the input.
  AnswerEncoding encoding = AnswerEncoding::UTF8;
  // The input has ended. An end is final: every later answer is empty, and the input is not
  // asked again, so one Ctrl+Z or Ctrl+D, or a closed pipe, ends the whole dialogue (and the wait
  // before a window closes) instead of waiting for more typing.
  bool ended = false;
};

// Skips blanks, takes the word up to the next blank or line end, then reads and drops the rest of
// its line through the line feed. Ill-formed UTF-8 bytes become U+FFFD; in UTF-16 a surrogate
// without its partner becomes U+FFFD (the unit after a lone high one is examined on its own), and
// so does a lone last byte. Empty when the line or the input ends first, or when the input fails
// before the word is complete.
//
// Where the rules allow a quoted path, the answer is every character between the quotes, blanks
// included ("" is the empty path), and the rest of the line is dropped as well. Without a closing
// quote on the line the answer is read as a word, opening quote included.
std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules, AnswerProgress& progress);

// One answer of an input read by nothing else.
std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules = {});

}  // namespace menusql
