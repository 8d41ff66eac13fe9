// The local time of the run, as the script file is named after it.
#pragma once

#include <ctime>
#include <string>

namespace menusql {

// Fourteen digits: year, month, day, hour (24-hour clock), minute, second, zero-padded.
std::string timeStampOf(const std::tm& local);

// Now, from the precise wall clock read once, in the system's time zone (UTC when its settings
// cannot be read), the fraction of the second cut off (local_clock_posix.cpp,
// local_clock_windows.cpp).
std::tm localCalendarNow();

// The time stamp of localCalendarNow().
std::string localTimeStamp();

// Returns once the precise wall clock reads a later second than it did on entry.
void waitForNextSecond();

}  // namespace menusql
