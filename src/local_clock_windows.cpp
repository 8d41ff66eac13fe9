// The local clock on Windows.
#include <windows.h>

#include "local_clock.hpp"

namespace menusql {

std::tm localCalendarNow() {
  // The precise clock, converted by the system's time-zone settings alone: the C runtime would
  // take a TZ variable from the environment over them.
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&now, &utc);
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  std::tm calendar{};
  calendar.tm_year = local.wYear - 1900;
  calendar.tm_mon = local.wMonth - 1;
  calendar.tm_mday = local.wDay;
  calendar.tm_hour = local.wHour;
  calendar.tm_min = local.wMinute;
  calendar.tm_sec = local.wSecond;  // the milliseconds are cut off, not rounded
  return calendar;
}

}  // namespace menusql
