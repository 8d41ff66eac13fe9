// The one way from a decoded menu to its written script, for the tool, its benchmarks and its
// tests alike: measure the script, have the destination make room for exactly that much, write it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "json/json_value.hpp"
#include "menu/terminal_type.hpp"

namespace menusql {

// Which step a script failed at: the menu's shape, found before the destination is asked for
// anything, or the destination.
enum class ScriptFault : std::uint8_t { None, MenuShape, Destination };

struct ScriptOutcome {
  ScriptFault fault = ScriptFault::None;
  std::string failure;  // the failure's text, worded as the dialogue prints it after its beginning
};

// The steps of writeMenuScript. The script's exact length, from walks that only count, which also
// find the menu's shape error before anything is made.
Result<std::uint64_t> menuScriptBytes(const JsonDocument& datas, TerminalType type);
// Puts the whole script, the header block and the walk's rows, into the sink.
Result<> putMenuScript(const JsonDocument& datas, TerminalType type, TextSink& script);

// `destination(scriptBytes, write)` is where the script goes: given the script's exact length, it
// makes room for it and calls write(sink) once with the sink that takes the bytes, which gives a
// Result<>. Its failure is its own (a file that cannot be made, say) or the writer's.
template <class Destination>
ScriptOutcome writeMenuScript(const JsonDocument& datas, TerminalType type, const Destination& destination) {
  Result<std::uint64_t> scriptBytes = menuScriptBytes(datas, type);
  if (!scriptBytes) return {ScriptFault::MenuShape, std::move(scriptBytes).failure()};
  Result<> written = destination(scriptBytes.value(),
                                 [&datas, type](TextSink& script) { return putMenuScript(datas, type, script); });
  if (!written) return {ScriptFault::Destination, std::move(written).failure()};
  return {};
}

}  // namespace menusql
