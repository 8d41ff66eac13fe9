// Reads one answer of the console dialogue: one word, as UTF-8, from a stream of bytes.
#pragma once

#include <functional>
#include <string>

namespace menusql {

inline constexpr int kAnswerEnd = -1;     // the input has ended
inline constexpr int kAnswerFailed = -2;  // the input failed for another reason

// Gives the next byte (0 to 255), kAnswerEnd or kAnswerFailed. The reader asks for no byte beyond
// the ones it examines, so whatever follows the answer's line stays in the input.
using AnswerByteSource = std::function<int()>;

// Skips blanks, takes the word up to the next blank or line end, then reads and drops the rest of
// its line through the line feed. Ill-formed UTF-8 bytes become U+FFFD. Empty when the line or the
// input ends first, or when the input fails before the word is complete.
std::string readAnswer(const AnswerByteSource& nextByte);

}  // namespace menusql
