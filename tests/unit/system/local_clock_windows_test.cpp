#include "system/local_clock_windows.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "system/local_clock.hpp"

namespace menusql {
namespace {

// Windows 7's kernel32 lacks the precise clock. A module without it (the program itself exports
// nothing) forces the plain one, whose readings still name no second to come and lag by at most a
// tick of the system's timer.
TEST(SystemTimeReader, FallsBackToThePlainClock) {
  const SystemTimeReader plain = systemTimeReaderIn(GetModuleHandleW(nullptr));
  for (int reading = 0; reading < 20; ++reading) {
    const WallTime before = wallClockNow();
    const WallTime read = wallTimeBy(plain);
    const WallTime after = wallClockNow();
    const auto at = [](const WallTime& time) {
      return std::chrono::seconds{time.second} + std::chrono::nanoseconds{time.nanosecond};
    };
    EXPECT_LE(at(read), at(after));
    EXPECT_GE(at(read), at(before) - std::chrono::milliseconds{100});
    EXPECT_GE(read.nanosecond, 0);
    EXPECT_LT(read.nanosecond, 1'000'000'000);
    Sleep(7);
  }
}

// Where kernel32 has the precise clock, it is the one read: its readings differ within a tick.
TEST(SystemTimeReader, TakesThePreciseClockWhereTheSystemHasIt) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") == nullptr) GTEST_SKIP() << "Windows before 8";
  EXPECT_NE(systemTimeReaderIn(kernel), systemTimeReaderIn(GetModuleHandleW(nullptr)));
}

}  // namespace
}  // namespace menusql
