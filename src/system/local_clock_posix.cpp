// The local clock on POSIX systems: only this platform's calls; the rules are in local_clock.cpp.
#include <time.h>  // NOLINT(modernize-deprecated-headers): clock_gettime and localtime_r are POSIX's

#include <cerrno>

#include "system/local_clock.hpp"

namespace menusql {

namespace {

std::chrono::nanoseconds durationOf(const timespec& time) {
  return std::chrono::seconds{time.tv_sec} + std::chrono::nanoseconds{time.tv_nsec};
}

}  // namespace

WallTime wallClockNow() {
  // CLOCK_REALTIME, not time(): glibc's time() reads the kernel's coarse clock, which lags by up
  // to a tick, so a run started just after a second boundary could be named after the second
  // before.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {.second = now.tv_sec, .nanosecond = now.tv_nsec};
}

std::tm localCalendarOf(std::int64_t second) {
  const auto time = static_cast<std::time_t>(second);
  // localtime_r need not read the time-zone settings itself, so they are read first; without
  // them, UTC.
  std::tm calendar{};
  tzset();
  if (localtime_r(&time, &calendar) == nullptr) gmtime_r(&time, &calendar);
  return calendar;
}

std::chrono::nanoseconds steadyClockNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return durationOf(now);
}

std::chrono::nanoseconds sleepFor(std::chrono::nanoseconds nap) {
  // A whole second is {1, 0}: tv_nsec must stay below a second, or the request is refused at once.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(nap);
  const timespec request{.tv_sec = static_cast<time_t>(seconds.count()), .tv_nsec = (nap - seconds).count()};
  timespec rest{};
  if (nanosleep(&request, &rest) == 0) return nap;
  return errno == EINTR ? nap - durationOf(rest) : std::chrono::nanoseconds{0};
}

}  // namespace menusql
