#include "menu/menu_to_script.hpp"

#include "menu/menu_script.hpp"
#include "menu/menu_walk.hpp"

namespace menusql {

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

}  // namespace menusql
