#include "system/local_clock.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace menusql {

namespace {

// Digits by hand rather than through a formatting function, which could follow a locale.
void appendPadded(std::string& text, long long value, int width) {
  if (value < 0) {
    text += '-';
    value = -value;
  }
  std::array<char, 24> digits{};
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  const std::ptrdiff_t length = end - digits.data();
  text.append(static_cast<std::size_t>(width > length ? width - length : 0), '0');
  text.append(digits.data(), static_cast<std::size_t>(length));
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

StampClock startStampClock(std::chrono::nanoseconds patience) {
  const std::int64_t now = wallClockNow().second;
  return {.startSecond = now, .lastSecond = now, .patience = patience};
}

std::string nextTimeStamp(StampClock& clock) {
  clock.lastSecond = std::max(clock.startSecond, wallClockNow().second);
  return timeStampOf(localCalendarOf(clock.lastSecond));
}

bool waitForLaterSecond(StampClock& clock) {
  if (clock.firstWait.count() < 0) clock.firstWait = steadyClockNow();
  for (;;) {
    const WallTime now = wallClockNow();
    if (now.second > clock.lastSecond) return true;
    // Both measures can only fall short of the real time, so the larger of them is the nearer.
    const std::chrono::nanoseconds waited = std::max(steadyClockNow() - clock.firstWait, clock.slept);
    if (waited >= clock.patience) return false;
    // To the next second of the wall clock and no further, so that the clock is read at least once a
    // second, whether it has stopped, was set back, or jumps ahead meanwhile.
    clock.slept += sleepFor(std::min(napToNextSecond(now.nanosecond), clock.patience - waited));
  }
}

std::chrono::nanoseconds napToNextSecond(std::int64_t nanosecond) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  return std::chrono::nanoseconds{kSecond - std::clamp<std::int64_t>(nanosecond, 0, kSecond - 1)};
}

}  // namespace menusql
