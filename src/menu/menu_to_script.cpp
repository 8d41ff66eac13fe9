#include "menu/menu_to_script.hpp"

#include <utility>

#include "menu/menu_script.hpp"
#include "menu/menu_walk.hpp"

namespace menusql {

ScriptOutcome writeMenuScript(const JsonDocument& datas, TerminalType type, const ScriptDestination& destination) {
  const std::string header = headerBlock(type);
  // The first walk only counts: it finds a shape error before anything is made, and the script's
  // exact length, which the destination reserves before the second walk writes it.
  TextSink counter;
  if (Result<> counted = walkMenu(datas, type, counter); !counted) {
    return {ScriptFault::MenuShape, std::move(counted).failure()};
  }
  Result<> written = destination(header.size() + counter.total, [&](TextSink& script) {
    put(script, header);
    return walkMenu(datas, type, script);
  });
  if (!written) return {ScriptFault::Destination, std::move(written).failure()};
  return {};
}

}  // namespace menusql
