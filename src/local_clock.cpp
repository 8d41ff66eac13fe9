#include "local_clock.hpp"

#include <charconv>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace menusql {

namespace {

#ifdef _WIN32
// The C runtime would take a TZ variable from the environment over the system's settings;
// GetLocalTime converts by the system's time-zone settings alone. It cannot fail.
std::tm localNow() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  std::tm calendar{};
  calendar.tm_year = now.wYear - 1900;
  calendar.tm_mon = now.wMonth - 1;
  calendar.tm_mday = now.wDay;
  calendar.tm_hour = now.wHour;
  calendar.tm_min = now.wMinute;
  calendar.tm_sec = now.wSecond;  // the milliseconds are cut off, not rounded
  return calendar;
}
#else
std::tm localNow() {
  // time() counts whole seconds, so the fraction is cut off rather than rounded. localtime_r need
  // not read the time-zone settings itself, so they are read first; without them, UTC.
  const std::time_t now = std::time(nullptr);
  std::tm calendar{};
  tzset();
  if (localtime_r(&now, &calendar) == nullptr) gmtime_r(&now, &calendar);
  return calendar;
}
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

std::string localTimeStamp() { return timeStampOf(localNow()); }

}  // namespace menusql
