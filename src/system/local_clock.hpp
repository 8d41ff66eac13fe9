// The local time of the run, as the script file is named after it, and the waits for a later name
// while the names formed are taken. The rules are here (local_clock.cpp); the platform's clocks and
// sleep are beneath them (local_clock_posix.cpp, local_clock_windows.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace menusql {

// Fourteen digits: year, month, day, hour (24-hour clock), minute, second, zero-padded.
std::string timeStampOf(const std::tm& local);

// One reading of the wall clock: the seconds since 1970-01-01 00:00:00 UTC and the fraction.
struct WallTime {
  std::int64_t second = 0;
  std::int64_t nanosecond = 0;  // 0 to 999,999,999
};

// Where one run's stamps stand. A stamp names the later of the run's start second and the wall
// clock's current second, so that a clock set back never names a second before the run began; a
// wait for a later name ends once the wall clock reads a later second than the last stamp's (never
// a second to come), or once `patience` of real time has passed in waits: a clock that stands still
// or was set back far cannot hold the run for longer.
struct StampClock {
  std::int64_t startSecond = 0;
  std::int64_t lastSecond = 0;
  std::chrono::nanoseconds patience{};
  // The steady clock when the first wait began, and the time slept in waits since: where the
  // steady clock stands still too (libfaketime stops it with the wall clock), the sleeps alone
  // measure the real time that has passed.
  std::chrono::nanoseconds firstWait{-1};
  std::chrono::nanoseconds slept{};
};

// A run's stamps, started at the wall clock's current second.
StampClock startStampClock(std::chrono::nanoseconds patience);

// The stamp of the later of the run's start second and the current second, in the system's time
// zone; it becomes the last stamp.
std::string nextTimeStamp(StampClock& clock);

// Returns true once the wall clock reads a later second than the last stamp's, or false once the
// waits have taken `patience` of real time in all. It sleeps, a second at most at a time.
bool waitForLaterSecond(StampClock& clock);

// How long to sleep from `nanosecond` into a second to the start of the next: more than nothing, a
// whole second at the very start of one.
std::chrono::nanoseconds napToNextSecond(std::int64_t nanosecond);

// The platform's part.

// The precise wall clock (on Windows before 8, the plain one).
WallTime wallClockNow();

// A second as a calendar in the system's time zone, UTC when its settings cannot be read.
std::tm localCalendarOf(std::int64_t second);

// A clock that only moves forward, at the pace of real time, whatever the wall clock does: the
// time since some fixed moment (CLOCK_MONOTONIC, GetTickCount64).
std::chrono::nanoseconds steadyClockNow();

// Sleeps for `nap` (which is more than nothing and at most a second), or less when a signal ends
// the sleep early; returns how long it slept, never longer than the steady clock saw pass
// meanwhile (where that clock moves).
std::chrono::nanoseconds sleepFor(std::chrono::nanoseconds nap);

}  // namespace menusql
