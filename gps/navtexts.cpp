/*
 * Turns distances, clock times, durations, courses and speeds into short display texts, using
 * integer arithmetic only. A longer distance is first rounded to hundredths of a kilometre or mile
 * and then to the decimals shown. No state is kept between calls, and only the two-argument
 * distance call reads the settings.
 */
#include "gps/navtexts.h"

#include "core/settings.h"

namespace {

const char* const kAbbreviations[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
const char* const kWords[8] = {"North", "Northeast", "East", "Southeast",
                               "South", "Southwest", "West", "Northwest"};

// Hundredths of a unit with the given number of decimals, without a leading
// zero: 5 hundredths with one decimal is ".1", 123 with two is "1.23".
MapString Decimals(int64_t hundredths, int decimals) {
  // Adding half a step rounds to nearest: 123 hundredths with one decimal give 12, written "1.2",
  // and 999 give 100, written "10.0".
  int64_t scaled = decimals == 2 ? hundredths : decimals == 1 ? (hundredths + 5) / 10
                                                              : (hundredths + 50) / 100;
  MapString s;
  int64_t unit = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
  int64_t whole = scaled / unit;
  if (whole) s.AppendNumber(int32_t(whole));
  if (decimals) {
    s.AppendChar('.');
    MapString frac(int32_t(scaled % unit));
    PadWithZeros(frac, decimals);
    s.Append(frac);
  }
  if (s.IsEmpty()) s = "0";
  return s;
}

MapString TwoDigits(int64_t n) {
  MapString s{int32_t(n)};
  PadWithZeros(s, 2);
  return s;
}

}  // namespace

MapString PaneDistanceText(int32_t d, bool precise) {
  return PaneDistanceText(d, precise, settings.useMetric != 0);
}

MapString PaneDistanceText(int32_t d, bool precise, bool metric) {
  if (d < 0) d = 0;
  int64_t h;
  if (metric) {
    if (d < 500) {
      MapString s(precise ? d : (d + 5) / 10 * 10);
      s.Append(" m");
      return s;
    }
    h = (int64_t(d) + 5) / 10;
  } else {
    // 82/25 is 3.28 feet per metre, so 100 m give 328 ft; the limit of 792 ft is 0.15 mile.
    int64_t ft = (int64_t(d) * 82 + 12) / 25;
    if (ft < 792) {
      MapString s(int32_t(precise ? ft : (ft + 5) / 10 * 10));
      s.Append(" ft");
      return s;
    }
    h = (ft * 10 + 264) / 528;
  }
  int decimals;
  // 1234 hundredths read "12.3" when precise and "12" otherwise.
  if (precise && h < 1000)
    decimals = 2;
  else if ((precise && h >= 10000) || (!precise && h >= 1000))
    decimals = 0;
  else
    decimals = 1;
  MapString s = Decimals(h, decimals);
  s.Append(metric ? " km" : " mi");
  return s;
}

MapString ClockText(int64_t seconds, bool withSeconds) {
  // The half minute is added before the day wraps, so 23:59:30 becomes "12:00am".
  int64_t t = withSeconds ? seconds : seconds + 30;
  t %= 86400;
  // The remainder of a negative time is negative in C++; this moves it into the day.
  if (t < 0) t += 86400;
  int64_t m = t / 60;
  bool pm = m >= 720;
  int64_t hour = (m % 720) / 60;
  if (hour == 0) hour = 12;
  MapString s{int32_t(hour)};
  s.AppendChar(':');
  s.Append(TwoDigits(m % 60));
  if (withSeconds) {
    s.AppendChar(':');
    s.Append(TwoDigits(t % 60));
    s.AppendChar(' ');
  }
  s.Append(pm ? "pm" : "am");
  return s;
}

MapString DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t minutes = seconds / 60;
  MapString s(int32_t(minutes / 60));
  s.AppendChar(':');
  s.Append(TwoDigits(minutes % 60));
  return s;
}

int CompassSector(int32_t degrees) {
  int32_t a = degrees % 360;
  if (a < 0) a += 360;
  // Sectors are centred on their direction: 22 is still north, 23 is northeast, and 338 gives 8,
  // which wraps to north.
  return ((a + 22) / 45) % 8;
}

const char* CompassSectorAbbreviation(int32_t degrees) { return kAbbreviations[CompassSector(degrees)]; }
const char* CompassSectorWord(int32_t degrees) { return kWords[CompassSector(degrees)]; }

int32_t DisplaySpeed(int32_t kmh, bool metric) {
  return metric ? kmh : int32_t((int64_t(kmh) * 1000 + 804) / 1609);
}

const char* SpeedUnitText(bool metric) { return metric ? " km/h" : " mph"; }
