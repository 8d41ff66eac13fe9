// menusql: asks for a terminal type and a menu definition file, and writes the SQL script that
// replaces that terminal's FUNCMENULIST rows into out/<local time>.sql.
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
#include "menu/menu_to_script.hpp"
#include "menu/menu_walk.hpp"
#include "menu/terminal_type.hpp"
#include "system/files.hpp"
#include "system/local_clock.hpp"

namespace {

using namespace menusql;

int runDialogue(InputProgress& input, bool& wroteScript) {
  writeConsole("请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n");
  const std::string clientType = readConsoleAnswer(input, {.startsInput = true});
  writeConsole("请输入菜单JSON文件地址:\n");
  const std::string jsonFile = readConsoleAnswer(input, {.mayBeQuoted = true});
  writeConsole("正在处理，请稍等……\n");

  // Held open until the run ends, whichever way it ends.
  Result<InputFile> menuFile = openForReading(jsonFile);
  if (!menuFile) {
    writeConsole("文件读取失败，错误：" + menuFile.failure());
    return 0;
  }
  // The members that the type's walk does not read are checked, but not kept. An answer that names
  // no type is only reported after the file has been decoded; its file is read for the PC walk,
  // which reads the most.
  const Result<JsonRead> read = readJSON(
      [&menuFile](std::span<char> buffer) { return readChunk(menuFile.value(), buffer); }, preferredJsonScan(),
      menuNodeKeys(terminalTypeOf(clientType).value_or(TerminalType::PCBulk)));
  if (const Result<> tree = checkMenuTree(read); !tree) {
    writeConsole("Json解码失败，错误：" + tree.failure());
    return 0;
  }

  // The type is examined only now, after the menu file has been decoded.
  const std::optional<TerminalType> type = terminalTypeOf(clientType);
  if (!type) {
    writeConsole("错误的终端类型。");
    return 0;
  }

  // An `out` that this run made, so that running out of memory can take it away again.
  bool madeOut = false;
  const ScriptDestination outFolder = [&madeOut, &wroteScript](std::uint64_t scriptBytes, const ScriptWriter& write) {
    // Taken before `out` is made, so that running out of memory for it leaves nothing on disk.
    // Left uninitialised, since every byte is written before it is read; std::vector would zero it.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
    // Whether `out` could be made is not examined: if it could not, the write says why.
    if (const Result<bool> out = PathExists("out"); !out || !out.value())
      madeOut = static_cast<bool>(makeDirectory("out"));
    const FileNaming naming{.nameNow = [] { return "out/" + localTimeStamp() + ".sql"; },
                            .waitForNextSecond = waitForNextSecond};
    const auto announce = [&wroteScript](std::string_view outFile) {
      writeConsole("写入文件成功: " + std::string(outFile) + "\n");
      wroteScript = true;
    };
    return writeFileWhole(naming, scriptBytes, {buffer.get(), kWriteBufferBytes}, write, announce);
  };
  try {
    const ScriptOutcome script = writeMenuScript(read.value().document, *type, outFolder);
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
