#include "menu/menu_to_script.hpp"

#include <string_view>
#include <utility>

#include "menu/menu_script.hpp"
#include "menu/menu_walk.hpp"

namespace menusql {

namespace {

// A row takes its fixed words and its texts; a node of a menu file holds a few entries. Fewer script
// bytes than this for each entry of the document are usual, and a document of more entries than the
// block takes at this rate is not put into it.
constexpr std::size_t kScriptBytesPerEntryGuess = 16;

}  // namespace

Result<std::uint64_t> menuScriptBytes(const JsonDocument& datas, TerminalType type) {
  TextSink counter;
  put(counter, headerBlock(type));
  if (Result<> counted = walkMenu(datas, type, counter); !counted) return Failure{std::move(counted).failure()};
  return counter.total;
}

Result<> putMenuScript(const JsonDocument& datas, TerminalType type, TextSink& script) {
  put(script, headerBlock(type));
  return walkMenu(datas, type, script);
}

Result<std::optional<std::uint64_t>> putMenuScriptWithin(const JsonDocument& datas, TerminalType type,
                                                         std::span<char> scratch) {
  // A document of many entries makes a script far larger than any block lent for a small one:
  // walking it into the block only to run out of room would be work thrown away.
  if (datas.tape.size() > scratch.size() / kScriptBytesPerEntryGuess) return std::optional<std::uint64_t>{};
  // A full buffer would be handed on: there is no more room, and the walk stops at its next row.
  TextSink sink{.buffer = scratch, .deliver = [](std::string_view /*bytes*/) -> Result<> { return Failure{}; }};
  Result<> walked = putMenuScript(datas, type, sink);
  if (!sink.delivered) return std::optional<std::uint64_t>{};
  if (!walked) return Failure{std::move(walked).failure()};
  return std::optional<std::uint64_t>{sink.total};
}

}  // namespace menusql
