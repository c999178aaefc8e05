#pragma once
// When a server that refused a request wants to be asked again: the value of a Retry-After
// header, either seconds or a date.

#include <cstdint>
#include <string>

// Milliseconds from now until the time Value names; a date in the past gives 0. NowUnix is
// the present time in seconds since 1970 (UTC). False when Value is neither a number of
// seconds nor a date in any of HTTP's three forms ("Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994").
bool RetryAfterDelayMs(const std::string& Value, std::int64_t NowUnix, std::int64_t& DelayMs);

// The present time in seconds since 1970 (UTC).
std::int64_t UnixNow();

// Seconds since 1970 (UTC) of a date in any of HTTP's three forms, such as a Last-Modified;
// NowUnix places a two-digit year. False when Value is no such date.
bool HttpDateUnix(const std::string& Value, std::int64_t NowUnix, std::int64_t& Unix);

// Seconds since 1970 of a date and time (UTC) of the proleptic Gregorian calendar.
std::int64_t UnixTimeOf(int Year, int Month, int Day, int Hour, int Minute, int Second);
