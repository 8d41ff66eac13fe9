// The plain values that the console's system calls give back, shared by those calls and by the
// dialogue that reads its answers through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace menusql {

// What the input gave when it was asked for more. Nothing about reading is reported to the user,
// so the two ways of giving nothing carry no text: only whether the input ended or broke.
enum class InputState : std::uint8_t {
  Ready,   // it gave what was asked for
  Ended,   // the input has ended
  Failed,  // the input failed for another reason
};

// What a read or a look into the input gave: how many bytes or units when Ready.
struct InputChunk {
  InputState state = InputState::Ended;
  std::size_t size = 0;
};

enum class InputKind : std::uint8_t {
  RegularFile,   // can be set back: read in chunks, then moved back to the end of the answer's line
  Pipe,          // can be looked into: looked into in chunks, and only what was examined is taken
  TypedConsole,  // a Windows console: typed lines arrive as UTF-16
  Other,         // anything else (a terminal, a socket, a device): one byte at a time
};

// What decides whether the console window closes with the run.
struct ConsoleFacts {
  std::uint32_t processesOnConsole = 0;  // processes attached to the console, this one included
  bool inputIsConsole = false;
  bool outputIsConsole = false;
};

}  // namespace menusql
