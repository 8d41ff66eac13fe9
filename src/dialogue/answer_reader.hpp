// Reads one answer of the console dialogue: one word, or a quoted path, as UTF-8, from a stream
// of bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
  // The input began with a byte-order mark, which settles how it is read: no other reading of a
  // line is tried.
  bool marked = false;
  // The input has ended. An end is final: every later answer is empty, and the input is not
  // asked again, so one Ctrl+Z or Ctrl+D, or a closed pipe, ends the whole dialogue (and the wait
  // before a window closes) instead of waiting for more typing.
  bool ended = false;
};

// The characters, in UTF-8, of a line of UTF-8 input that is not well-formed UTF-8, read in another
// encoding that the input may be in; nothing where the line is not well-formed there either.
using LineDecoder = std::function<std::optional<std::string>(std::string_view line)>;

// Skips blanks, takes the word up to the next blank or line end, then reads and drops the rest of
// its line through the line feed. Ill-formed UTF-8 bytes become U+FFFD; in UTF-16 a surrogate
// without its partner becomes U+FFFD (the unit after a lone high one is examined on its own), and
// so does a lone last byte. Empty when the line or the input ends first, or when the input fails
// before the word is complete.
//
// Where the rules allow a quoted path, the answer is every character between the quotes, blanks
// included ("" is the empty path), and the rest of the line is dropped as well. Without a closing
// quote on the line the answer is read as a word, opening quote included.
//
// Given a line decoder, a UTF-8 input without a byte-order mark is taken a line at a time (its
// bytes through the line feed, or up to the end or failure of the input, which is as far as the
// answer takes it anyway): a line that is not well-formed UTF-8 but that the decoder reads is read
// as the decoder's characters, and any other line exactly as without a decoder.
std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules, AnswerProgress& progress,
                       const LineDecoder& otherwise = nullptr);

// One answer of an input read by nothing else.
std::string readAnswer(const AnswerByteSource& nextByte, AnswerRules rules = {});

}  // namespace menusql
