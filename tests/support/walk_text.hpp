// The walks as the tool runs them, with their text collected into a string for the tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json_value.hpp"
#include "result.hpp"
#include "text_sink.hpp"

namespace menusql::testing {

// What `write` puts into a sink whose buffer holds only a few bytes, so that the text is delivered
// in many small pieces, split anywhere.
std::string sinkText(const std::function<void(TextSink&)>& write);

// Runs a walk as the tool does: once with a counting sink, then, when that finds no shape error,
// once into a sink with a small buffer. The body of the script, or the walk's failure; also a
// failure when the two passes disagree on the length.
Result<std::string> walkText(const std::function<Result<>(TextSink&)>& walk);

// buildSQL and buildPCWEBSQL through walkText.
Result<std::string> buildSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level);
Result<std::string> buildPCWEBSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                                      int clientType);

}  // namespace menusql::testing
