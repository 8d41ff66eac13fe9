#include "local_clock.hpp"

#include <charconv>

namespace menusql {

namespace {

// Digits by hand rather than through a formatting function, which could follow a locale.
void appendPadded(std::string& text, long long value, int width) {
  if (value < 0) {
    text += '-';
    value = -value;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(static_cast<std::size_t>(width > end - digits ? width - (end - digits) : 0), '0');
  text.append(digits, end);
}

}  // namespace

std::string timeStampOf(const std::tm& local) {
  std::string stamp;
  stamp.reserve(14);
  // tm_year counts from 1900; adding in long long keeps the sum from overflowing int.
  appendPadded(stamp, local.tm_year + 1900LL, 4);
  for (const int part : {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec})
    appendPadded(stamp, part, 2);
  return stamp;
}

std::string localTimeStamp() { return timeStampOf(localCalendarNow()); }

}  // namespace menusql
