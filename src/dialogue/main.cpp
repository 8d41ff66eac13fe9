// menusql: asks for a terminal type and a menu definition file, and writes the SQL script that
// replaces that terminal's FUNCMENULIST rows into out/<local time>.sql.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "dialogue/console.hpp"
#include "json/json_reader.hpp"
#include "json/json_value.hpp"
#include "menu/menu_to_script.hpp"
#include "menu/menu_walk.hpp"
#include "menu/terminal_type.hpp"
#include "system/files.hpp"
#include "system/local_clock.hpp"
#include "system/read_buffer.hpp"

namespace {

using namespace menusql;

static_assert(kWriteBufferBytes >= kJsonChunkBytes, "the write buffer holds the reader's chunks too");

int runDialogue(InputProgress& input, bool& wroteScript) {
  // The run's start second, before which no stamp may name a second, whatever the clock does.
  StampClock stamps = startStampClock(std::chrono::seconds{kMostSecondsOfTakenNames});
  writeConsole("请输入终端类型: (" + terminalTypeChoices() + ")\n");
  const std::optional<TerminalType> type = terminalTypeOf(readConsoleAnswer(input, {.startsInput = true}));
  writeConsole("请输入菜单JSON文件地址:\n");
  const std::string jsonFile = readConsoleAnswer(input, {.mayBeQuoted = true});
  writeConsole("正在处理，请稍等……\n");

  // Held open until the run ends, whichever way it ends.
  Result<InputFile> menuFile = openForReading(jsonFile);
  if (!menuFile) {
    writeConsole("文件读取失败，错误：" + menuFile.failure());
    return 0;
  }
  // One block serves the reader's chunks first, then the script: a script that fits is put there
  // whole and written from where it lies, a larger one goes through it piece by piece. A small
  // run's script then takes the pages that reading the menu put in place, not fresh ones.
  // Left uninitialised, since every byte is written before it is read; std::vector would zero it.
  const ReadBuffer buffer = allocateReadBuffer(kWriteBufferBytes);
  const std::span<char> bufferBytes = buffer.bytes;
  const Result<JsonDocument> datas = readMenuTree(
      [&menuFile](std::span<char> chunk) { return readChunk(menuFile.value(), chunk); }, type, preferredJsonScan(),
      bufferBytes);
  if (!datas) {
    writeConsole("Json解码失败，错误：" + datas.failure());
    return 0;
  }

  // The type is examined only now, after the menu file has been decoded.
  if (!type) {
    writeConsole("错误的终端类型。");
    return 0;
  }

  // An `out` that this run made, so that running out of memory can take it away again.
  bool madeOut = false;
  const auto outFolder = [&madeOut, &stamps, &wroteScript, bufferBytes](std::uint64_t scriptBytes, const auto& write) {
    // Whether `out` could be made is not examined: if it could not, the write says why.
    if (const Result<bool> out = PathExists("out"); !out || !out.value())
      madeOut = static_cast<bool>(makeDirectory("out"));
    const FileNaming naming{.nameNow = [&stamps] { return "out/" + nextTimeStamp(stamps) + ".sql"; },
                            .waitForNextSecond = [&stamps] { return waitForLaterSecond(stamps); }};
    const auto announce = [&wroteScript](std::string_view outFile) {
      writeConsole("写入文件成功: " + std::string(outFile) + "\n");
      wroteScript = true;
    };
    return writeFileWhole(naming, scriptBytes, bufferBytes, write, announce);
  };
  try {
    const ScriptOutcome script = writeMenuScript(datas.value(), *type, outFolder, bufferBytes);
    if (script.fault == ScriptFault::MenuShape) {
      writeConsole("菜单结构错误：" + script.failure);
      return 1;
    }
    if (script.fault == ScriptFault::Destination) {
      writeConsole("文件写入失败，错误：" + script.failure);
      return 1;
    }
  } catch (const std::bad_alloc&) {
    // Nothing of this run may stay on disk: its scratch file is gone by now, and an `out` that it
    // made goes too while it is empty (another run's script in it keeps it).
    if (madeOut) static_cast<void>(removeDirectory("out"));
    throw;
  }
  return 0;
}

}  // namespace

// Running out of memory is the one exception the dialogue expects; any other is a fault, which is
// left to end the run with std::terminate.
int main() {  // NOLINT(bugprone-exception-escape)
  ignoreFileSizeSignal();
  int status = 1;
  InputProgress input;
  bool wroteScript = false;
  try {
    status = runDialogue(input, wroteScript);
  } catch (const std::bad_alloc&) {
    // Whatever was being built is dropped on the way here; a scratch file is removed with it.
    writeConsole("内存不足，无法生成脚本。");
  }
  waitBeforeClosing(input, wroteScript ? "out" : "");
  return status;
}
