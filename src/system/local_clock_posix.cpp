// The local clock on POSIX systems.
#include <time.h>  // NOLINT(modernize-deprecated-headers): clock_gettime and localtime_r are POSIX's

#include "system/local_clock.hpp"

namespace menusql {

std::tm localCalendarNow() {
  // CLOCK_REALTIME, not time(): glibc's time() reads the kernel's coarse clock, which lags by up
  // to a tick, so a run started just after a second boundary could be named after the second
  // before. Only whole seconds are kept: the fraction is cut off, not rounded.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::time_t seconds = now.tv_sec;
  // localtime_r need not read the time-zone settings itself, so they are read first; without
  // them, UTC.
  std::tm calendar{};
  tzset();
  if (localtime_r(&seconds, &calendar) == nullptr) gmtime_r(&seconds, &calendar);
  return calendar;
}

void waitForNextSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::time_t second = now.tv_sec;
  // Most of the way by sleeping, then by reading the clock again: a sleep may end a little early.
  while (now.tv_sec == second) {
    const timespec rest{0, 1'000'000'000L - now.tv_nsec};
    nanosleep(&rest, nullptr);
    clock_gettime(CLOCK_REALTIME, &now);
  }
}

}  // namespace menusql
