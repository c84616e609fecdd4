// Time stamps of file names and report lines: whole seconds since 1970 UTC written as the
// civil date and time YYYYMMDD-HHMMSS (proleptic Gregorian calendar, no time zone).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace halvendor {

// Seconds since 1970-01-01 UTC from the system clock; 0 when the clock lies before that.
std::uint64_t unix_now();

// "YYYYMMDD-HHMMSS" for the given seconds since 1970.
std::string utc_stamp(std::uint64_t seconds);

}  // namespace halvendor
