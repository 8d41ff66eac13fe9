#include "system/local_clock.hpp"

#include <array>
#include <charconv>
#include <cstddef>

namespace menusql {

namespace {

// Digits by hand rather than through a formatting function, which could follow a locale.
void appendPadded(std::string& text, long long value, int width) {
  if (value < 0) {
    text += '-';
    value = -value;
  }
  std::array<char, 24> digits{};
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  const std::ptrdiff_t length = end - digits.data();
  text.append(static_cast<std::size_t>(width > length ? width - length : 0), '0');
  text.append(digits.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string timeStampOf(const std::tm& local) {
  std::string stamp;
  stamp.reserve(14);
  appendPadded(stamp, local.tm_year + 1900LL, 4);
  for (const int part : {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec})
    appendPadded(stamp, part, 2);
  return stamp;
}

std::string localTimeStamp() { return timeStampOf(localCalendarNow()); }

}  // namespace menusql
