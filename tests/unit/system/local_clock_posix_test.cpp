#include "system/local_clock.hpp"

#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace menusql {
namespace {

// The stamp of now, as a run forms its first.
std::string stampNow() {
  StampClock clock = startStampClock(std::chrono::seconds{60});
  return nextTimeStamp(clock);
}

// Runs with the time-zone setting TZ in place and puts the earlier one back afterwards.
class LocalTimeStamp : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) previous_ = zone;
  }
  void TearDown() override {
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    tzset();
  }

  // The stamp of now, and the stamps of UTC shifted by `offset` seconds just before and after.
  struct Reading {
    std::string before, stamp, after;
  };
  static Reading readWithZone(const char* zone, long offset) {
    ::setenv("TZ", zone, 1);
    const auto utcStamp = [offset] {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const std::time_t shifted = now.tv_sec + offset;
      std::tm calendar{};
      gmtime_r(&shifted, &calendar);
      return timeStampOf(calendar);
    };
    Reading reading;
    reading.before = utcStamp();
    reading.stamp = stampNow();
    reading.after = utcStamp();
    return reading;
  }

 private:
  std::optional<std::string> previous_;
};

TEST_F(LocalTimeStamp, FollowsTheTimeZoneSettings) {
  const struct {
    const char* zone;
    long offset;
  } cases[] = {
      {"UTC0", 0},
      {"<+08>-8", 8 * 3600},
      {"<-0930>9:30", -(9 * 3600 + 30 * 60)},
      {":/no/such/zone", 0},  // settings that cannot be read: UTC
  };
  for (const auto& c : cases) {
    const Reading reading = readWithZone(c.zone, c.offset);
    EXPECT_EQ(reading.stamp.size(), 14u) << c.zone;
    EXPECT_EQ(reading.stamp.find_first_not_of("0123456789"), std::string::npos) << c.zone;
    // The stamps compare as numbers since they have the same length.
    EXPECT_LE(reading.before, reading.stamp) << c.zone;
    EXPECT_LE(reading.stamp, reading.after) << c.zone;
  }
}

// The stamp names the second in which the clock was read, never the one before: read just after a
// second has begun, it names that second. (A coarse clock that lags by a tick fails this.)
TEST_F(LocalTimeStamp, NamesTheSecondJustBegun) {
  ::setenv("TZ", "UTC0", 1);
  for (int boundary = 0; boundary < 3; ++boundary) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t before = now.tv_sec;
    // Most of the way by sleeping, the last millisecond by watching the clock.
    const timespec nap{0, std::max(0L, 999'000'000L - now.tv_nsec)};
    nanosleep(&nap, nullptr);
    do clock_gettime(CLOCK_REALTIME, &now);
    while (now.tv_sec == before);
    const std::string stamp = stampNow();
    std::tm calendar{};
    gmtime_r(&now.tv_sec, &calendar);
    EXPECT_EQ(stamp, timeStampOf(calendar)) << "read " << now.tv_nsec << " ns into the second";
  }
}

// A whole second is a sleep like any other, not a request refused at once (which made a clock that
// stands still at the start of a second spin).
TEST(SleepFor, SleepsAWholeSecond) {
  const std::chrono::nanoseconds began = steadyClockNow();
  EXPECT_EQ(sleepFor(std::chrono::seconds{1}), std::chrono::seconds{1});
  EXPECT_GE(steadyClockNow() - began, std::chrono::seconds{1});
}

}  // namespace
}  // namespace menusql
