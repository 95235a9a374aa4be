// Local and system time, the tick count and sleeping.
#include "platform/base/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

// struct tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 becomes January
// 2000.
static ClockTime FromTm(const struct tm& t, long nanoseconds) {
  ClockTime c;
  c.year = t.tm_year + 1900;
  c.month = t.tm_mon + 1;
  c.day = t.tm_mday;
  c.hour = t.tm_hour;
  c.minute = t.tm_min;
  c.second = t.tm_sec;
  c.milliseconds = int32_t(nanoseconds / 1000000);
  c.dayOfWeek = t.tm_wday;
  return c;
}

ClockTime LocalTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  localtime_r(&ts.tv_sec, &t);
  return FromTm(t, ts.tv_nsec);
}

ClockTime SystemTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  gmtime_r(&ts.tv_sec, &t);
  return FromTm(t, ts.tv_nsec);
}

int64_t UtcSeconds() { return int64_t(time(nullptr)); }

// Adds the zone's offset from UTC, daylight saving included: 3600 at one hour east.
int64_t LocalSeconds() {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  return int64_t(now) + t.tm_gmtoff;
}

// The cast wraps after about 49.7 days. Unsigned subtraction of two ticks stays right across one
// wrap.
uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void SleepMs(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  // When a signal interrupts it, nanosleep stores the remaining time in ts, so the loop sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
