// The failure's text of a result, or nothing after a success: for comparing with EXPECT_EQ, which
// then shows the text when they differ.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"

namespace menusql {

template <class T>
std::optional<std::string> failureOf(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.failure();
}

}  // namespace menusql
