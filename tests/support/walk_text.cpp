#include "walk_text.hpp"

#include <vector>

#include "menu_walk.hpp"

namespace menusql::testing {

std::string sinkText(const std::function<void(TextSink&)>& write, std::size_t bufferBytes) {
  std::string text;
  std::vector<char> buffer(bufferBytes);
  TextSink sink{.buffer = buffer, .deliver = [&text](std::string_view bytes) -> Result<> {
                  text.append(bytes);
                  return Done{};
                }};
  write(sink);
  static_cast<void>(finish(sink));
  return text;
}

Result<std::string> walkText(const std::function<Result<>(TextSink&)>& walk) {
  TextSink counter;
  if (Result<> counted = walk(counter); !counted) return Failure{std::move(counted).failure()};
  Result<> written = Done{};
  std::string text = sinkText([&walk, &written](TextSink& sink) { written = walk(sink); });
  if (!written) return Failure{"the writing pass failed after the counting pass passed: " + written.failure()};
  if (text.size() != counter.total) {
    return Failure{"the walk wrote " + std::to_string(text.size()) + " bytes, having counted " +
                   std::to_string(counter.total)};
  }
  const std::string whole = sinkText([&walk, &written](TextSink& sink) { written = walk(sink); }, kLargeBuffer);
  if (!written) return Failure{"the writing pass into a large buffer failed: " + written.failure()};
  if (whole != text) return Failure{"the walk wrote other text into a large buffer than into a small one"};
  return text;
}

Result<std::string> buildSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level) {
  return walkText([&](TextSink& sql) { return buildSQL(datas, list, parentCode, level, sql); });
}

Result<std::string> buildPCWEBSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                                      int clientType) {
  return walkText([&](TextSink& sql) { return buildPCWEBSQL(datas, list, parentCode, level, clientType, sql); });
}

}  // namespace menusql::testing
