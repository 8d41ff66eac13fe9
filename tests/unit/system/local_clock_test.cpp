#include "system/local_clock.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace menusql {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

std::tm calendarOf(int year, int month, int day, int hour, int minute, int second) {
  std::tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_min = minute;
  calendar.tm_sec = second;
  return calendar;
}

// The processor time that this process has used so far, user and system.
nanoseconds processorTime() {
#ifdef _WIN32
  FILETIME created{}, ended{}, system{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &system, &user);
  const auto ticks = [](const FILETIME& time) {
    return nanoseconds{(((ULONGLONG{time.dwHighDateTime} << 32U) | time.dwLowDateTime) * 100)};
  };
  return ticks(user) + ticks(system);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& time) { return seconds{time.tv_sec} + std::chrono::microseconds{time.tv_usec}; };
  return of(usage.ru_utime) + of(usage.ru_stime);
#endif
}

TEST(TimeStampOf, IsFourteenZeroPaddedDigits) {
  EXPECT_EQ(timeStampOf(calendarOf(2024, 3, 3, 9, 5, 7)), "20240303090507");
  EXPECT_EQ(timeStampOf(calendarOf(1999, 12, 31, 23, 59, 59)), "19991231235959");
  EXPECT_EQ(timeStampOf(calendarOf(2016, 12, 31, 23, 59, 60)), "20161231235960");  // a leap second
  EXPECT_EQ(timeStampOf(calendarOf(999, 1, 1, 0, 0, 0)), "09990101000000");
  EXPECT_EQ(timeStampOf(calendarOf(5, 1, 1, 0, 0, 0)), "00050101000000");
  EXPECT_EQ(timeStampOf(calendarOf(12345, 1, 1, 0, 0, 0)), "123450101000000");  // longer, never cut
}

// A sleep to the next second is never nothing, never more than a second, and a whole one at the
// very start of a second (where a clock that stands still always reads).
TEST(NapToNextSecond, IsMoreThanNothingAndAtMostASecond) {
  const struct {
    std::int64_t nanosecond;
    nanoseconds nap;
  } cases[] = {
      {0, seconds{1}},
      {1, nanoseconds{999'999'999}},
      {500'000'000, milliseconds{500}},
      {999'999'999, nanoseconds{1}},
  };
  for (const auto& c : cases) EXPECT_EQ(napToNextSecond(c.nanosecond), c.nap) << c.nanosecond;
}

// A clock set back since the run began: the stamp names the run's start second, not the clock's.
TEST(NextTimeStamp, NamesNoSecondBeforeTheRunBegan) {
  StampClock clock = startStampClock(seconds{60});
  const std::int64_t now = clock.startSecond;
  clock.startSecond = now + 3600;  // as if the clock had gone back an hour since the start
  EXPECT_EQ(nextTimeStamp(clock), timeStampOf(localCalendarOf(now + 3600)));
  EXPECT_EQ(clock.lastSecond, now + 3600);
  // Once the clock has passed the start second, the stamp follows it again.
  clock.startSecond = now - 3600;
  const std::string stamp = nextTimeStamp(clock);
  EXPECT_GE(clock.lastSecond, now);
  EXPECT_LE(clock.lastSecond, wallClockNow().second);
  EXPECT_EQ(stamp, timeStampOf(localCalendarOf(clock.lastSecond)));
}

// A taken name waits for the next second: the wait ends once the clock has passed into a later one,
// and not long after.
TEST(WaitForLaterSecond, EndsInTheNextSecond) {
  StampClock clock = startStampClock(seconds{60});
  for (int wait = 0; wait < 3; ++wait) {
    nextTimeStamp(clock);
    const std::int64_t before = clock.lastSecond;
    EXPECT_TRUE(waitForLaterSecond(clock));
    const std::int64_t after = wallClockNow().second;
    EXPECT_GT(after, before);
    // Within the second that follows, unless the machine held the process back meanwhile.
    EXPECT_LE(after, before + 2);
  }
}

// A clock that does not reach a later second (here the last stamp is an hour ahead of it, as after
// the clock was set back; a clock that stands still is the same) holds the run for the patience
// given, in all the waits together, and no longer; it sleeps meanwhile rather than spin.
TEST(WaitForLaterSecond, GivesUpAfterThePatienceWithoutSpinning) {
  constexpr milliseconds kPatience{1500};
  StampClock clock = startStampClock(kPatience);
  clock.lastSecond += 3600;
  const nanoseconds began = steadyClockNow();
  const nanoseconds used = processorTime();
  EXPECT_FALSE(waitForLaterSecond(clock));
  EXPECT_GE(steadyClockNow() - began, kPatience);
  // The waits count together: a later one has no time left.
  EXPECT_FALSE(waitForLaterSecond(clock));
  const nanoseconds waited = steadyClockNow() - began;
  EXPECT_GE(waited, kPatience);
  EXPECT_LT(waited, kPatience + seconds{5});  // generous: a busy machine may hold the process back
  EXPECT_LT(processorTime() - used, milliseconds{200});
}

}  // namespace
}  // namespace menusql
