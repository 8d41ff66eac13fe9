/*
 * Gives failures as text: a shape error's path and problem joined by one blank, or the reader's
 * own message.
 */
#include "menu_walk.hpp"

namespace menusql {

std::string shapeErrorMessage(const ShapeError& error) { return error.path + " " + error.problem; }  // placeholder
WalkResult buildSQL(const JsonDocument&, JsonIndex, std::string_view, int) { return {}; }
WalkResult buildPCWEBSQL(const JsonDocument&, JsonIndex, std::string_view, int, int) { return {}; }
std::optional<std::string> menuTreeFailure(const JsonReadResult& read) {
  // An empty failure text counts as no failure and gives nullopt, not an empty string.
  if (!read.failure.empty()) return read.failure;
  return std::nullopt;
}

}  // namespace menusql
