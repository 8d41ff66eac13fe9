// The walks and the script as the tool makes them, with their text collected into a string for
// the tests.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "json/json_value.hpp"
#include "menu/terminal_type.hpp"

namespace menusql::testing {

// A buffer of a few bytes, so that the text is delivered in many small pieces, split anywhere;
// and one that holds a few whole rows, so that rows are written whole where they fit and piece by
// piece where they do not.
inline constexpr std::size_t kSmallBuffer = 61;
inline constexpr std::size_t kLargeBuffer = 1021;

// What `write` puts into a sink whose buffer holds `bufferBytes`.
std::string sinkText(const std::function<void(TextSink&)>& write, std::size_t bufferBytes = kSmallBuffer);

// Runs a walk as the tool does: once with a counting sink, then, when that finds no shape error,
// once into a sink with a small buffer and once into one with a large buffer. The body of the
// script, or the walk's failure; also a failure when the passes disagree on the length or the text.
Result<std::string> walkText(const std::function<Result<>(TextSink&)>& walk);

// buildSQL and buildPCWEBSQL through walkText.
Result<std::string> buildSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level);
Result<std::string> buildPCWEBSQLText(const JsonDocument& datas, JsonIndex list, std::string_view parentCode, int level,
                                      TerminalType clientType);

// The whole script of the menu for the type, made as the tool makes it (writeMenuScript) into a
// sink with a small buffer and into one with a large buffer. A shape error is the failure
// "菜单结构错误：" and its text; so is, in other words, a script whose length differs from the one
// the destination was given, or that differs between the buffers.
Result<std::string> menuScriptText(const JsonDocument& datas, TerminalType type);

}  // namespace menusql::testing
