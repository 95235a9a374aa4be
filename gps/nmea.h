// The NMEA sentence parser: one sentence from the receiver becomes updates of
// the current fix and of the table of satellites in view. Positions are turned
// into map units at once, so everything downstream works in map coordinates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mapstring.h"  // MapPoint

// The fix. The receiver compares and copies it bytewise, so the order and
// widths of the fields are fixed: the first 9 bytes are the position part,
// the first 12 add the satellite cycles and the altitude.
struct GpsFix {
  int32_t x;          // east, map units; negative west of Greenwich
  int32_t y;          // north, map units; negative south of the equator
  uint8_t valid;      // 1 with a usable fix
  uint8_t gsvCycles;  // completed satellite-in-view cycles, wrapping
  int16_t altitude;   // metres (whole part of the GGA field)
  int16_t speedKmh;   // ground speed, km/h
  int16_t speed;      // ground speed in the display unit (km/h or mph)
  int16_t course;     // course over ground, whole degrees, as last received
  uint16_t heading;   // heading for rotation and guidance; kNoHeading for none
};
static_assert(sizeof(GpsFix) == 20, "the fix record is 20 bytes");
static_assert(offsetof(GpsFix, valid) == 8 && offsetof(GpsFix, altitude) == 10 &&
                  offsetof(GpsFix, heading) == 18,
              "the fix is compared by its first 9 and 12 bytes");

constexpr uint16_t kNoHeading = 0xFFFF;
constexpr int kFixPositionBytes = 9;
constexpr int kFixStatusBytes = 12;

struct GpsSatellite {
  uint8_t prn;         // low 8 bits of the satellite number
  uint8_t snr;         // dB; 0 when not tracked
  uint16_t azimuth;    // degrees from true north
  uint16_t elevation;  // degrees above the horizon
};

constexpr int kMaxSatellites = 16;

// The fix the parser writes (the reader thread's live copy) and the table of
// satellites in view, all guarded by programLock.
extern GpsFix liveFix;
extern int32_t satelliteCount;  // 0..16
extern GpsSatellite satellites[kMaxSatellites];

// The map view's centre, for the "near the view centre" test of a fix the
// receiver reports as void. The shell points it at the view; without it the
// centre is (0, 0). Read without locking: a stale value only moves the decision.
extern MapPoint (*gpsViewCentre)();

// One sentence: zero-terminated, beginning with "$", line end removed. Holds
// programLock for its whole run. Always succeeds.
bool ParseSentence(const char* line);

// Field n (0 is the tag) into out, at most 11 characters and a zero; copying
// stops at ",", "*" or the end. A field beyond the end of the line is empty.
void GetField(const char* line, int n, char out[12]);
// Field n as a whole number (decimals ignored); a malformed field reads -1.
int32_t GetInt(const char* line, int n);
// As GetInt, but negative results read 0.
int32_t GetUInt(const char* line, int n);
// The coordinate in field n with its hemisphere letter in field n + 1, stored
// as map units into liveFix.x / liveFix.y. False (nothing stored) on failure.
bool TakeLongitude(const char* line, int n);
bool TakeLatitude(const char* line, int n);
// |x - cx| + |y - cy| < 65535 for the live fix and the view centre.
bool NearViewCentre();

// Degrees and minutes (dddmm.mmmm x 10^4) to map units along one axis.
int32_t NmeaToMapUnits(int32_t degreesMinutes, bool longitude);

// The talkers of multi-constellation receivers ("$GN", "$GL", "$GA", "$GB",
// "$BD", "$GQ") are read as "$GP". True when the line starts with "$" and one
// of those talkers, letters compared without regard to case.
bool KnownTalker(const char* line);
