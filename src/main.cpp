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

#include "console.hpp"
#include "files.hpp"
#include "json_reader.hpp"
#include "local_clock.hpp"
#include "menu_script.hpp"
#include "menu_tree.hpp"
#include "menu_walk.hpp"
#include "result.hpp"
#include "text_sink.hpp"

namespace {

using namespace menusql;

// Only the single characters 3, 4 and 5 name a terminal type; "03" or a full-width digit do not.
std::optional<int> terminalTypeOf(std::string_view answer) {
  if (answer.size() == 1 && answer[0] >= '3' && answer[0] <= '5') return answer[0] - '0';
  return std::nullopt;
}

int runDialogue(InputProgress& input) {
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
  const Result<JsonRead> read = readJSON(
      [&menuFile](std::span<char> buffer) { return readChunk(menuFile.value(), buffer); });
  if (const Result<> tree = checkMenuTree(read); !tree) {
    writeConsole("Json解码失败，错误：" + tree.failure());
    return 0;
  }

  // The type is examined only now, after the menu file has been decoded.
  const auto type = terminalTypeOf(clientType);
  if (!type) {
    writeConsole("错误的终端类型。");
    return 0;
  }
  const JsonDocument& datas = read.value().document;
  const std::string header = headerBlock(*type);
  const auto walk = [&datas, &type](TextSink& sql) {
    return *type == 3 ? buildSQL(datas, 0, "", 1, sql) : buildPCWEBSQL(datas, 0, "", 1, *type, sql);
  };
  // The first walk only counts: it finds a shape error before anything is made on disk, and the
  // script's exact length, which is reserved before the second walk writes it.
  TextSink counter;
  if (const Result<> counted = walk(counter); !counted) {
    writeConsole("菜单结构错误：" + counted.failure());
    return 1;
  }
  const std::uint64_t scriptSize = header.size() + counter.total;

  // Taken before `out` is made, so that running out of memory for it leaves nothing on disk.
  // Left uninitialised, since every byte is written before it is read; std::vector would zero it.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)

  // Whether `out` could be made is not examined: if it could not, the write says why.
  bool madeOut = false;
  if (const Result<bool> out = PathExists("out"); !out || !out.value())
    madeOut = static_cast<bool>(makeDirectory("out"));
  const FileNaming naming{.nameNow = [] { return "out/" + localTimeStamp() + ".sql"; },
                          .waitForNextSecond = waitForNextSecond};
  const auto announce = [](std::string_view outFile) { writeConsole("写入文件成功: " + std::string(outFile) + "\n"); };
  try {
    const Result<> written = writeFileWhole(
        naming, scriptSize, {buffer.get(), kWriteBufferBytes},
        [&header, &walk](TextSink& script) {
          put(script, header);
          return walk(script);
        },
        announce);
    if (!written) {
      writeConsole("文件写入失败，错误：" + written.failure());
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
  try {
    status = runDialogue(input);
  } catch (const std::bad_alloc&) {
    // Whatever was being built is dropped on the way here; a scratch file is removed with it.
    writeConsole("内存不足，无法生成脚本。");
  }
  waitBeforeClosing(input);
  return status;
}
