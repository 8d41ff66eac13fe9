// Takes one answer from standard input, whatever standard input is: the way of reading is chosen
// here, over a few system calls that the platform layer supplies, so that every platform keeps
// the same rule: nothing is taken from the input beyond the bytes that the answer reader examines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "dialogue/answer_reader.hpp"
#include "system/console_types.hpp"

namespace menusql {

// The system calls beneath standard input; only those that its kind needs must be set.
struct InputPrimitives {
  InputKind kind = InputKind::Other;
  // Takes at least one byte and at most buffer.size(), waiting for them (not for TypedConsole).
  std::function<InputChunk(std::span<char> buffer)> read;
  // Pipe: copies what the pipe holds into `buffer` without taking it; Ready with size 0 when it
  // holds nothing yet. Nothing when the pipe cannot be looked into (it is then read byte by byte).
  std::function<std::optional<InputChunk>(std::span<char> buffer)> peek;
  // RegularFile: moves the file's position back by this many bytes; false when it could not.
  std::function<bool(std::size_t count)> seekBack;
  // TypedConsole: one console read of typed UTF-16 units, a line or a part of one.
  std::function<InputChunk(std::span<wchar_t> buffer)> readTyped;
};

// What reading answers from standard input leaves for the later answers of the run.
struct InputProgress {
  AnswerProgress answers;
  // Bytes of a file read ahead that could not be given back by moving its position: the next
  // answer starts with them, so that the answers stay as byte-by-byte reading gives them.
  std::string unread;
};

std::string readAnswerFrom(const InputPrimitives& input, AnswerRules rules, InputProgress& progress);

}  // namespace menusql
