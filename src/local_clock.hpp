// The local time of the run, as the script file is named after it.
#pragma once

#include <ctime>
#include <string>

namespace menusql {

// Fourteen digits: year, month, day, hour (24-hour clock), minute, second, zero-padded.
std::string timeStampOf(const std::tm& local);

// The time stamp of now in the system's time zone (UTC when its settings cannot be read); the
// fraction of the second is cut off.
std::string localTimeStamp();

}  // namespace menusql
