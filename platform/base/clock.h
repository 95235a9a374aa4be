// Local and system time, the tick count and sleeping.
#pragma once

#include <cstdint>

namespace platform {

struct ClockTime {
  int32_t year, month, day;        // month 1..12, day 1..31
  int32_t hour, minute, second, milliseconds;
  int32_t dayOfWeek;               // 0 Sunday
};

ClockTime LocalTime();
ClockTime SystemTime();           // UTC
// Local time as whole seconds since 1970-01-01 00:00 of the local clock.
int64_t LocalSeconds();
int64_t UtcSeconds();
// Milliseconds from an arbitrary start, monotonic, wrapping at 2^32.
uint32_t TickCount();
void SleepMs(uint32_t milliseconds);

}  // namespace platform
