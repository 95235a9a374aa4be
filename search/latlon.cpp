// Coordinates as text: degrees.minutes.thousandths or decimal degrees, and
// their conversion to map units.
#include "search/search.h"

static int32_t RoundedScale(int64_t micro, int64_t factor) {
  const int64_t p = micro * factor;
  const int64_t q = p >= 0 ? (p + 50000000) / 100000000 : -((-p + 50000000) / 100000000);
  return int32_t(q);
}

int32_t LatitudeToY(int32_t microdegrees) { return RoundedScale(microdegrees, 11111111); }
int32_t LongitudeToX(int32_t microdegrees) { return RoundedScale(microdegrees, 8511605); }

int32_t DegreesMinutes(int32_t degrees, int32_t minutes, int32_t thousandths) {
  return int32_t(int64_t(degrees) * 1000000 + (int64_t(minutes) * 1000 + thousandths) * 50 / 3);
}

static bool Digit(char c) { return c >= '0' && c <= '9'; }

// Digits read as a fixed-point number with `decimals` places after an
// optional point; stops at the first other character (*end).
static int64_t ReadFixed(const char* p, int32_t decimals, const char** end) {
  int64_t v = 0;
  int32_t after = -1;
  for (; *p; p++) {
    if (*p == '.' && after < 0) {
      after = 0;
      continue;
    }
    if (!Digit(*p))
      break;
    if (after >= 0) {
      if (after >= decimals)
        continue;
      after++;
    }
    if (v < 1000000000000LL)
      v = v * 10 + (*p - '0');
  }
  // Beyond any coordinate the value only has to stay large, not exact.
  for (int32_t i = after < 0 ? 0 : after; i < decimals; i++)
    if (v < 1000000000000000LL)
      v *= 10;
  *end = p;
  return v;
}

bool ParseCoordinate(const char* text, int32_t* microdegrees) {
  if (!text)
    return false;
  const char* p = text;
  bool negative = false;
  for (;; p++) {
    if (*p == ' ' || *p == 'N' || *p == 'E' || *p == 'n' || *p == 'e' || *p == '+')
      continue;
    if (*p == 'W' || *p == 'S' || *p == 'w' || *p == 's' || *p == '-') {
      negative = true;
      continue;
    }
    break;
  }
  const char* digits = p;
  int64_t degrees = 0;
  while (Digit(*p)) {
    if (degrees < 100000)
      degrees = degrees * 10 + (*p - '0');
    p++;
  }
  if (p == digits || *p != '.')
    return false;
  const char* q = p + 1;
  while (Digit(*q))
    q++;
  int64_t value;
  const char* end;
  if (*q == '.') {
    // Degrees, minutes and thousandths: minutes x 1000 + thousandths.
    const int64_t minutes = ReadFixed(p + 1, 3, &end);
    value = degrees * 1000000 + minutes * 50 / 3;
  } else {
    value = ReadFixed(digits, 6, &end);
  }
  // Beyond a full turn no map lies; such a text cannot be a position.
  if (value > 360000000)
    return false;
  *microdegrees = int32_t(negative ? -value : value);
  return true;
}

bool ParsePosition(const char* lonText, const char* latText, MapPoint* at, const char** message) {
  int32_t lon = 0, lat = 0;
  if (!ParseCoordinate(lonText, &lon)) {
    if (message)
      *message = "Check LON format";
    return false;
  }
  if (!ParseCoordinate(latText, &lat)) {
    if (message)
      *message = "Check LAT format";
    return false;
  }
  *at = MapPoint{LongitudeToX(lon), LatitudeToY(lat)};
  return true;
}
