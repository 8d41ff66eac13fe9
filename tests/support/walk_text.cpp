#include "walk_text.hpp"

#include <array>

#include "menu_walk.hpp"

namespace menusql::testing {
namespace {

// An odd size, so that row statements and their pieces straddle the deliveries.
constexpr std::size_t kSmallBuffer = 61;

}  // namespace

std::string sinkText(const std::function<void(TextSink&)>& write) {
  std::string text;
  std::array<char, kSmallBuffer> buffer{};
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
