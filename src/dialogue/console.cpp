// Every rule of the console dialogue's input and output, over the raw calls of console_system.hpp:
// what is tried again or waited for, what ends the input, how large a piece is.
#include "dialogue/console.hpp"

#include <algorithm>
#include <string>

#include "base/utf16.hpp"
#include "dialogue/script_folder.hpp"
#include "system/console_system.hpp"
#include "system/folder_paths.hpp"

namespace menusql {

namespace {

// Old consoles refuse a single write of more than 64 KiB; a piece never splits a pair.
constexpr std::size_t kCharactersPerWrite = 8192;

// Standard input or output may have been left non-blocking by whoever started the process;
// waiting for it beats losing an answer or a message. Waits where the failure was only that the
// call would have blocked, and says whether the call is worth trying again.
bool awaitReadiness(SystemError error, SystemResult<> (*await)()) {
  return IsWouldBlock(error) && retryingInterrupted(await);
}

// How many bytes were read (at least one), or the end or failure of the input.
InputChunk readInput(std::span<char> buffer) {
  const std::span<char> piece = buffer.first(std::min(buffer.size(), kMostBytesPerCall));
  for (;;) {
    const SystemResult<std::size_t> got = retryingInterrupted([piece] { return readOnce(standardInput(), piece); });
    if (got) return got.value() == 0 ? InputChunk{InputState::Ended} : InputChunk{InputState::Ready, got.value()};
    if (awaitReadiness(got.error(), awaitInputOnce)) continue;
    // A pipe whose writer has closed it has ended.
    return {IsEndOfInput(got.error()) ? InputState::Ended : InputState::Failed};
  }
}

InputChunk readTyped(std::span<wchar_t> buffer) {
  const SystemResult<std::size_t> got = readTypedOnce(buffer.first(std::min(buffer.size(), kMostBytesPerCall)));
  if (!got) return {InputState::Failed};
  return {InputState::Ready, got.value()};
}

// Writes all of `text` through `writeOnce`, in the pieces that `pieceOf` cuts, and stops at the
// first failure or refusal: nothing is reported, since there is nowhere left to report it. Whether
// the output's reader has gone (a broken pipe).
template <class Text, class Piece, class Write>
bool writeBestEffort(Text text, const Piece& pieceOf, const Write& writeOnce) {
  while (!text.empty()) {
    const Text piece = pieceOf(text);
    const SystemResult<std::size_t> written = retryingInterrupted([&writeOnce, piece] { return writeOnce(piece); });
    if (written && written.value() > 0) {
      text.remove_prefix(std::min(written.value(), text.size()));
      continue;
    }
    if (written) return false;
    if (awaitReadiness(written.error(), awaitOutputOnce)) continue;
    return IsBrokenPipe(written.error());
  }
  return false;
}

}  // namespace

std::string readConsoleAnswer(InputProgress& progress, AnswerRules rules) {
  InputPrimitives input;
  input.kind = standardInputKind();
  input.read = readInput;
  input.seekBack = [](std::size_t count) { return static_cast<bool>(seekInputBack(count)); };
  input.peek = [](std::span<char> buffer) {
    return peekInputOnce(buffer.first(std::min(buffer.size(), kMostBytesPerCall)));
  };
  input.readTyped = readTyped;
  input.consoleCodePage = consoleInputCodePage();
  input.ansiCodePage = ansiCodePage();
  input.decode = decodeCodePage;
  return readAnswerFrom(input, rules, progress);
}

void writeConsole(std::string_view text) {
  const OutputSignals held = holdBrokenPipeSignal();
  bool pipeBroke = false;
  if (OutputTakesCharacters()) {
    const std::wstring units = widen(text);
    pipeBroke = writeBestEffort(
        std::wstring_view(units),
        [](std::wstring_view rest) {
          std::size_t size = std::min(rest.size(), kCharactersPerWrite);
          if (size < rest.size() && IsHighSurrogate(static_cast<char16_t>(rest[size - 1]))) --size;
          return rest.substr(0, size);
        },
        writeCharactersOnce);
  } else {
    pipeBroke = writeBestEffort(
        text, [](std::string_view rest) { return rest.substr(0, kMostBytesPerCall); },
        [](std::string_view bytes) { return writeOnce(standardOutput(), bytes); });
  }
  releaseBrokenPipeSignal(held, pipeBroke);
}

bool ShouldWaitBeforeClosing(const ConsoleFacts& facts) {
  return facts.processesOnConsole == 1 && facts.inputIsConsole && facts.outputIsConsole;
}

void waitBeforeClosing(InputProgress& progress, std::string_view scriptFolder) {
  if (!ShouldWaitBeforeClosing(consoleFacts())) return;
  if (!scriptFolder.empty()) {
    writeConsole(scriptFolderNote(absolutePathOf(scriptFolder), temporaryFolder(), IsSameIgnoringCase));
  }
  writeConsole("\n按回车键退出……");
  // The line typed before Enter is of no use; reading it is the wait.
  static_cast<void>(readConsoleAnswer(progress));
}

}  // namespace menusql
