// UTF-8 (the tool's own texts) to and from UTF-16 (the Windows API's wide characters).
#pragma once

#include <string>
#include <string_view>

namespace menusql {

// Each byte that is not part of a well-formed UTF-8 sequence becomes one U+FFFD, as in answers.
std::wstring widen(std::string_view text);

// Each surrogate that is not part of a pair becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace menusql
