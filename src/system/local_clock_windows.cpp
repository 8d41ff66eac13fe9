// The local clock on Windows: only this platform's calls; the rules are in local_clock.cpp.
#include "system/local_clock_windows.hpp"

namespace menusql {

namespace {

constexpr ULONGLONG kTicksPerSecond = 10'000'000;  // of 100 ns, the unit of a FILETIME
// 1970-01-01 00:00:00 UTC, counted from 1601-01-01 as a FILETIME is.
constexpr ULONGLONG kUnixEpochTicks = 116'444'736'000'000'000;

}  // namespace

SystemTimeReader systemTimeReaderIn(HMODULE kernel) {
  const FARPROC precise = kernel == nullptr ? nullptr : GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime");
  if (precise == nullptr) return GetSystemTimeAsFileTime;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress gives every function one type
  return reinterpret_cast<SystemTimeReader>(reinterpret_cast<void*>(precise));
}

WallTime wallTimeBy(SystemTimeReader read) {
  FILETIME now{};
  read(&now);
  const ULONGLONG ticks = ((ULONGLONG{now.dwHighDateTime} << 32U) | now.dwLowDateTime) - kUnixEpochTicks;
  return {.second = static_cast<std::int64_t>(ticks / kTicksPerSecond),
          .nanosecond = static_cast<std::int64_t>(ticks % kTicksPerSecond) * 100};
}

WallTime wallClockNow() { return wallTimeBy(systemTimeReaderIn(GetModuleHandleW(L"kernel32.dll"))); }

std::tm localCalendarOf(std::int64_t second) {
  // Converted by the system's time-zone settings alone: the C runtime would take a TZ variable
  // from the environment over them.
  const ULONGLONG ticks = static_cast<ULONGLONG>(second) * kTicksPerSecond + kUnixEpochTicks;
  const FILETIME time{.dwLowDateTime = static_cast<DWORD>(ticks), .dwHighDateTime = static_cast<DWORD>(ticks >> 32U)};
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&time, &utc);
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  std::tm calendar{};
  calendar.tm_year = local.wYear - 1900;
  calendar.tm_mon = local.wMonth - 1;
  calendar.tm_mday = local.wDay;
  calendar.tm_hour = local.wHour;
  calendar.tm_min = local.wMinute;
  calendar.tm_sec = local.wSecond;
  return calendar;
}

std::chrono::nanoseconds steadyClockNow() { return std::chrono::milliseconds{GetTickCount64()}; }

std::chrono::nanoseconds sleepFor(std::chrono::nanoseconds nap) {
  // Sleep may end a little before the time asked for, as the timer's ticks fall: how long it slept
  // is what the steady clock saw.
  const std::chrono::nanoseconds began = steadyClockNow();
  Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(nap).count()));
  return steadyClockNow() - began;
}

}  // namespace menusql
