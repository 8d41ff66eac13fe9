// The one way from a decoded menu to its written script, for the tool, its benchmarks and its
// tests alike: measure the script, have the destination make room for exactly that much, write it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "json/json_value.hpp"
#include "menu/terminal_type.hpp"

namespace menusql {

// Puts the whole script into the sink it is given.
using ScriptWriter = std::function<Result<>(TextSink& script)>;

// Where a script goes. It is given the script's exact length, makes room for it, and calls the
// writer once with the sink that takes the bytes. Its failure is its own (a file that cannot be
// made, say) or the writer's.
using ScriptDestination = std::function<Result<>(std::uint64_t scriptBytes, const ScriptWriter& write)>;

// Which step a script failed at: the menu's shape, found before the destination is asked for
// anything, or the destination.
enum class ScriptFault : std::uint8_t { None, MenuShape, Destination };

struct ScriptOutcome {
  ScriptFault fault = ScriptFault::None;
  std::string failure;  // the failure's text, worded as the dialogue prints it after its beginning
};

ScriptOutcome writeMenuScript(const JsonDocument& datas, TerminalType type, const ScriptDestination& destination);

}  // namespace menusql
