// The local clock on Windows.
#include <windows.h>

#include "system/local_clock.hpp"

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

void waitForNextSecond() {
  constexpr ULONGLONG kTicksPerSecond = 10'000'000;  // of 100 ns
  const auto ticksNow = [] {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (ULONGLONG{now.dwHighDateTime} << 32U) | now.dwLowDateTime;
  };
  ULONGLONG now = ticksNow();
  const ULONGLONG second = now / kTicksPerSecond;
  // Most of the way by sleeping, then by reading the clock again: a sleep may end a little early.
  while (now / kTicksPerSecond == second) {
    Sleep(static_cast<DWORD>((kTicksPerSecond - now % kTicksPerSecond) / 10'000 + 1));
    now = ticksNow();
  }
}

}  // namespace menusql
