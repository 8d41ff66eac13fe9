// menusql: asks for a terminal type and a menu definition file, and writes the SQL script that
// replaces that terminal's FUNCMENULIST rows into out/<local time>.sql.
#include <cstddef>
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
#include "menu_walk.hpp"

namespace {

using namespace menusql;

// Only the single characters 3, 4 and 5 name a terminal type; "03" or a full-width digit do not.
std::optional<int> terminalTypeOf(std::string_view answer) {
  if (answer.size() == 1 && answer[0] >= '3' && answer[0] <= '5') return answer[0] - '0';
  return std::nullopt;
}

int runDialogue() {
  writeConsole("请输入终端类型: (3-手机 4-PC大宗 5-PC风管)\n");
  const std::string clientType = readConsoleAnswer();
  writeConsole("请输入菜单JSON文件地址:\n");
  const std::string jsonFile = readConsoleAnswer();
  writeConsole("正在处理，请稍等……\n");

  // Held open until the run ends, whichever way it ends.
  OpenedFile menuFile = openForReading(jsonFile);
  if (!menuFile.failure.empty()) {
    writeConsole("文件读取失败，错误：" + menuFile.failure);
    return 0;
  }
  const JsonReadResult read = readJSON([&menuFile](std::span<char> buffer) -> Result<std::size_t> {
    std::string failure;
    const std::ptrdiff_t got = readChunk(menuFile.file, buffer, failure);
    if (got < 0) return Failure{std::move(failure)};
    return static_cast<std::size_t>(got);
  });
  if (const auto failure = menuTreeFailure(read)) {
    writeConsole("Json解码失败，错误：" + *failure);
    return 0;
  }

  // The type is examined only now, after the menu file has been decoded.
  const auto type = terminalTypeOf(clientType);
  if (!type) {
    writeConsole("错误的终端类型。");
    return 0;
  }
  const JsonDocument& datas = read.document;
  // The walk appends its rows behind the header, so the script is built in place.
  std::string script = headerBlock(*type);
  const auto shapeError =
      *type == 3 ? appendSQL(script, datas, 0, "", 1) : appendPCWEBSQL(script, datas, 0, "", 1, *type);
  if (shapeError) {
    // Nothing is made on disk for a tree of the wrong shape.
    writeConsole(shapeErrorMessage(*shapeError));
    return 1;
  }

  // Whether `out` could be made is not examined: if it could not, the write says why.
  if (const PathStatus out = PathExists("out"); !out.exists || !out.error.empty()) makeDirectory("out");
  const std::string outFile = "out/" + localTimeStamp() + ".sql";
  if (const std::string failure = writeWholeFile(outFile, script); !failure.empty()) {
    writeConsole("文件写入失败，错误：" + failure);
    return 1;
  }
  writeConsole("写入文件成功: " + outFile + "\n");
  return 0;
}

}  // namespace

int main() { return runDialogue(); }
