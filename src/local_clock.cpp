#include "local_clock.hpp"

#include <charconv>
#include <ctime>

namespace menusql {

namespace {

// The C library's thread-safe conversions differ between the platforms in name and argument
// order only. Neither needs to read the time-zone settings itself, so they are read first.
#ifdef _WIN32
bool toLocalTime(std::time_t now, std::tm& out) {
  _tzset();
  return localtime_s(&out, &now) == 0;
}
bool toUTC(std::time_t now, std::tm& out) { return gmtime_s(&out, &now) == 0; }
#else
bool toLocalTime(std::time_t now, std::tm& out) {
  tzset();
  return localtime_r(&now, &out) != nullptr;
}
bool toUTC(std::time_t now, std::tm& out) { return gmtime_r(&now, &out) != nullptr; }
#endif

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
  appendPadded(stamp, local.tm_year + 1900LL, 4);
  for (const int part : {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec})
    appendPadded(stamp, part, 2);
  return stamp;
}

std::string localTimeStamp() {
  // time() counts whole seconds, so the fraction is cut off rather than rounded.
  const std::time_t now = std::time(nullptr);
  std::tm calendar{};
  if (!toLocalTime(now, calendar)) toUTC(now, calendar);
  return timeStampOf(calendar);
}

}  // namespace menusql
