// The raw system calls beneath the console dialogue, one set per platform (console_posix.cpp,
// console_windows.cpp). Each does one thing and gives back the system's own error; the rules (what
// is tried again or waited for, what ends the input, how large a piece is) live in console.cpp, and
// the reading of an answer over these calls in answer_input.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/console_types.hpp"
#include "system/files_system.hpp"
#include "system/system_call.hpp"

namespace menusql {

// The facts of this process (on POSIX there is no console window that the run owns: none).
ConsoleFacts consoleFacts();

// How standard input can be read (Other where it is a pipe that cannot be looked into).
InputKind standardInputKind();

// The handles of standard input and output, which files_system.hpp's readOnce and writeOnce take.
std::intptr_t standardInput();
std::intptr_t standardOutput();

// Pipe: one look into standard input without taking from it. Nothing when the pipe cannot be looked
// into; the end of the input where it has ended (POSIX: a look waits for a byte, so 0 bytes is the
// end; Windows: a look never waits, and 0 bytes is an empty pipe).
std::optional<InputChunk> peekInputOnce(std::span<char> buffer);

// RegularFile: moves standard input's position back by `count` bytes.
SystemResult<> seekInputBack(std::size_t count);

// TypedConsole: one console read of typed UTF-16 units.
SystemResult<std::size_t> readTypedOnce(std::span<wchar_t> buffer);

// The console's input code page (GetConsoleCP): 0 where the process has no console, and on POSIX.
std::uint32_t consoleInputCodePage();
// The system's ANSI code page (GetACP): 0 on POSIX, which has none.
std::uint32_t ansiCodePage();
// The bytes read in the code page as UTF-16 units; nothing where any of them is not a character
// there (MB_ERR_INVALID_CHARS), and on POSIX.
std::optional<std::wstring> decodeCodePage(std::string_view bytes, std::uint32_t codePage);

// Waits until standard input (or output) can be read (written) without waiting, once.
SystemResult<> awaitInputOnce();
SystemResult<> awaitOutputOnce();

// Whether standard output is a console that takes characters rather than bytes (Windows).
bool OutputTakesCharacters();

// One write of UTF-16 units to standard output where it takes characters: how many it took.
SystemResult<std::size_t> writeCharactersOnce(std::wstring_view units);

// A broken pipe on standard output must not end the run: between these two calls its signal
// (SIGPIPE) is held back for this thread, and taken off again if the writes raised it. Nothing to
// do on Windows.
struct OutputSignals {
  bool heldBefore = false;     // the thread held it back already, and still does afterwards
  bool pendingBefore = false;  // one was pending already: someone else's, which stays
};
OutputSignals holdBrokenPipeSignal();
void releaseBrokenPipeSignal(const OutputSignals& held, bool pipeBroke) noexcept;
// Whether a failed write found nobody reading the output (EPIPE).
bool IsBrokenPipe(SystemError error);

}  // namespace menusql
