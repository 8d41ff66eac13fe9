// The one way from a decoded menu to its written script, for the tool, its benchmarks and its
// tests alike: measure the script, have the destination make room for exactly that much, write it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
// Puts the whole script at the front of `scratch` when it fits there, by the walk that writes,
// which finds the same shape error as the one that counts: gives its length, or nothing when it
// does not fit (having then stopped at the first row beyond the room) or the document holds too
// many entries for it to be likely to.
Result<std::optional<std::uint64_t>> putMenuScriptWithin(const JsonDocument& datas, TerminalType type,
                                                         std::span<char> scratch);

// `destination(scriptBytes, write)` is where the script goes: given the script's exact length, it
// makes room for it and calls write(sink) once with the sink that takes the bytes, which gives a
// Result<>. Its failure is its own (a file that cannot be made, say) or the writer's.
//
// With `scratch`, a small menu's script that fits in it is walked once, not counted and then walked: it is put
// there first, and a sink whose buffer is `scratch` is then handed it where it lies (the one a
// destination gives for writing through that same block, as the tool's does); any other sink is
// walked into again. A larger script is counted and walked as without.
template <class Destination>
ScriptOutcome writeMenuScript(const JsonDocument& datas, TerminalType type, const Destination& destination,
                              std::span<char> scratch = {}) {
  if (!scratch.empty()) {
    Result<std::optional<std::uint64_t>> within = putMenuScriptWithin(datas, type, scratch);
    if (!within) return {ScriptFault::MenuShape, std::move(within).failure()};
    if (const std::optional<std::uint64_t> bytes = within.value()) {
      Result<> written = destination(*bytes, [&datas, type, scratch, bytes](TextSink& script) -> Result<> {
        if (script.buffer.data() == scratch.data() && script.buffer.size() >= *bytes && script.used == 0) {
          script.used = *bytes;
          script.total += *bytes;
          return Done{};
        }
        return putMenuScript(datas, type, script);
      });
      if (!written) return {ScriptFault::Destination, std::move(written).failure()};
      return {};
    }
  }
  Result<std::uint64_t> scriptBytes = menuScriptBytes(datas, type);
  if (!scriptBytes) return {ScriptFault::MenuShape, std::move(scriptBytes).failure()};
  Result<> written = destination(scriptBytes.value(),
                                 [&datas, type](TextSink& script) { return putMenuScript(datas, type, script); });
  if (!written) return {ScriptFault::Destination, std::move(written).failure()};
  return {};
}

}  // namespace menusql
