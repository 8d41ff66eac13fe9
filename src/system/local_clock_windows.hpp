// The wall clock's reader on Windows, which the program looks up as it runs: Windows 7 lacks the
// precise one, and a program that imported it would not even start there.
#pragma once

#include <windows.h>

#include "system/local_clock.hpp"

namespace menusql {

// How the system time is read: GetSystemTimePreciseAsFileTime or GetSystemTimeAsFileTime.
using SystemTimeReader = VOID(WINAPI*)(LPFILETIME);

// GetSystemTimePreciseAsFileTime where `kernel` exports it (kernel32 of Windows 8 and later), else
// GetSystemTimeAsFileTime, which moves on only at each tick of the system's timer (1 to 16 ms).
SystemTimeReader systemTimeReaderIn(HMODULE kernel);

// The wall clock read through `read`.
WallTime wallTimeBy(SystemTimeReader read);

}  // namespace menusql
