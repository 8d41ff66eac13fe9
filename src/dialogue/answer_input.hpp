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
#include <string_view>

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
  // Any other kind: the code pages that an answer file which is not UTF-8 may have been written
  // in, and the reading of bytes in a code page as UTF-16 units (nothing where any of them is not
  // a character there). A code page of 0 is none: the console's where the process has no
  // console, and both on POSIX, which reads every answer as UTF-8.
  std::uint32_t consoleCodePage = 0;
  std::uint32_t ansiCodePage = 0;
  std::function<std::optional<std::wstring>(std::string_view bytes, std::uint32_t codePage)> decode;
};

// The code page of an answer file's line that is not UTF-8. cmd's `echo` writes in the console's
// code page, and Notepad's "ANSI" in the system's ANSI code page: the console's where the process
// has a console that is not set to UTF-8 (`chcp 65001`), else the ANSI one. None where that is
// UTF-8 as well, or there is none.
std::optional<std::uint32_t> answerFileCodePage(std::uint32_t consoleCodePage, std::uint32_t ansiCodePage);

// What reading answers from standard input leaves for the later answers of the run.
struct InputProgress {
  AnswerProgress answers;
  // Bytes of a file read ahead that could not be given back by moving its position: the next
  // answer starts with them, so that the answers stay as byte-by-byte reading gives them.
  std::string unread;
};

std::string readAnswerFrom(const InputPrimitives& input, AnswerRules rules, InputProgress& progress);

}  // namespace menusql
