/*
 * Runs a menu walk or the whole script writer several times and hands back its text only when the
 * runs agree. sinkText collects what a sink delivers into a string; walkText builds on it with a
 * counting pass and two writing passes, and the two SQL helpers only wrap their walk for it.
 * menuScriptText makes the script once for each buffer size and checks the announced length inside
 * the destination callback.
 */
#include "walk_text.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "menu/menu_to_script.hpp"
#include "menu/menu_walk.hpp"

namespace menusql::testing {

std::string sinkText(const std::function<void(TextSink&)>& write, std::size_t bufferBytes) {
  std::string text;
  std::vector<char> buffer(bufferBytes);
  TextSink sink{.buffer = buffer, .deliver = [&text](std::string_view bytes) -> Result<> {
                  text.append(bytes);
                  return Done{};
                }};
  write(sink);
  // The last, partly filled buffer is delivered only here, so without this call the tail of the
  // text would be missing. The result can be dropped because the deliver above always returns
  // Done.
  static_cast<void>(finish(sink));
  return text;
}

Result<std::string> walkText(const std::function<Result<>(TextSink&)>& walk) {
  TextSink counter;
  if (Result<> counted = walk(counter); !counted) return Failure{std::move(counted).failure()};
  Result<> written = Done{};
  // The callback of sinkText returns nothing, so the walk's result leaves through the captured
  // `written`.
  std::string text = sinkText([&walk, &written](TextSink& sink) { written = walk(sink); });
  if (!written) return Failure{"the writing pass failed after the counting pass passed: " + written.failure()};
  if (text.size() != counter.total) {
    return Failure{"the walk wrote " + std::to_string(text.size()) + " bytes, having counted " +
                   std::to_string(counter.total)};
  }
  // No second length check is needed: equal text has the length already compared with the count.
  const std::string whole = sinkText([&walk, &written](TextSink& sink) { written = walk(sink); }, kLargeBuffer);
  if (!written) return Failure{"the writing pass into a large buffer failed: " + written.failure()};
  if (whole != text) return Failure{"the walk wrote other text into a large buffer than into a small one"};
  return text;
}

Result<std::string> buildSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level) {
  return walkText([&](TextSink& sql) { return buildSQL(datas, list, parentCode, level, sql); });
}

Result<std::string> buildPCWEBSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                                      TerminalType clientType) {
  return walkText([&](TextSink& sql) { return buildPCWEBSQL(datas, list, parentCode, level, clientType, sql); });
}

Result<std::string> menuScriptText(const JsonDocument& datas, TerminalType type) {
  std::array<std::string, 2> scripts;
  constexpr std::array<std::size_t, 2> kBufferBytes = {kSmallBuffer, kLargeBuffer};
  for (std::size_t i = 0; i != scripts.size(); ++i) {
    std::string& script = scripts.at(i);
    const ScriptOutcome outcome = writeMenuScript(
        datas, type, [&](std::uint64_t scriptBytes, const auto& write) -> Result<> {
          Result<> written = Done{};
          // `script` refers to a slot in `scripts`, so the text outlives this callback and both
          // runs can be compared after the loop.
          script = sinkText([&](TextSink& sink) { written = write(sink); }, kBufferBytes.at(i));
          if (!written) return written;
          if (script.size() != scriptBytes) {
            return Failure{"the script took " + std::to_string(script.size()) + " bytes, having been measured at " +
                           std::to_string(scriptBytes)};
          }
          return Done{};
        });
    if (outcome.fault == ScriptFault::MenuShape) return Failure{"菜单结构错误：" + outcome.failure};
    if (outcome.fault == ScriptFault::Destination) return Failure{"writing the script failed: " + outcome.failure};
  }
  if (scripts[0] != scripts[1]) return Failure{"the script differs between a small and a large buffer"};
  return scripts[0];
}

}  // namespace menusql::testing
