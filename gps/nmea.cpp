// The NMEA sentence parser. It works in place on the received line, with
// 12-byte field buffers, no heap and integer arithmetic only.
#include "gps/nmea.h"

#include "core/fatal.h"
#include "core/settings.h"

GpsFix liveFix;
int32_t satelliteCount;
GpsSatellite satellites[kMaxSatellites];

static MapPoint NoViewCentre() { return MapPoint{0, 0}; }
MapPoint (*gpsViewCentre)() = NoViewCentre;

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// "$GP" and the talkers of the other satellite systems, in capitals.
const char kTalkers[][3] = {"GP", "GN", "GL", "GA", "GB", "BD", "GQ"};

// Start of field n: just after the n-th comma, or null beyond the end.
const char* FieldStart(const char* line, int n) {
  const char* p = line;
  for (int i = 0; i < n; i++) {
    while (*p && *p != ',') p++;
    if (!*p) return nullptr;
    p++;
  }
  return p;
}

// Copies the field beginning at p (null: beyond the end) as GetField does.
void CopyField(const char* p, char out[12]) {
  int i = 0;
  if (p)
    for (; i < 11 && p[i] && p[i] != ',' && p[i] != '*'; i++) out[i] = p[i];
  out[i] = 0;
}

// The fields of one sentence, split once: the handlers read fields by number
// without scanning the line from its start each time. A GSV sentence with 16
// satellites reaches field 67; fields after the last one kept are found from
// there.
class Fields {
 public:
  explicit Fields(const char* line) {
    const char* p = line;
    start_[0] = p;
    count_ = 1;
    for (; *p; p++)
      if (*p == ',') {
        start_[count_++] = p + 1;
        if (count_ == kKept) return;
      }
    ended_ = true;
  }

  const char* Start(int n) const {
    if (n < count_) return start_[n];
    if (ended_) return nullptr;
    return FieldStart(start_[kKept - 1], n - (kKept - 1));
  }
  void Get(int n, char out[12]) const { CopyField(Start(n), out); }
  int32_t Int(int n) const {
    char field[12];
    Get(n, field);
    return ParseDecimal(field, 0);
  }
  int32_t UInt(int n) const {
    int32_t v = Int(n);
    return v < 0 ? 0 : v;
  }

 private:
  static constexpr int kKept = 72;
  const char* start_[kKept];
  int count_;
  bool ended_ = false;
};

bool TakeCoordinate(const Fields& f, int n, bool longitude, int32_t* out);
bool TakeLongitude(const Fields& f, int n) { return TakeCoordinate(f, n, true, &liveFix.x); }
bool TakeLatitude(const Fields& f, int n) { return TakeCoordinate(f, n, false, &liveFix.y); }

void ParseGga(const Fields& f) {
  if (!TakeLongitude(f, 4) || !TakeLatitude(f, 2)) return;
  liveFix.altitude = int16_t(f.Int(9));
  liveFix.valid = f.UInt(6) != 0 ? 1 : 0;
}

void ParseRmc(const Fields& f) {
  if (!TakeLongitude(f, 5) || !TakeLatitude(f, 3)) return;
  char status[12];
  f.Get(2, status);
  if (status[0] == 'A') {
    liveFix.valid = 1;
  } else if (status[0] == 'V' && !NearViewCentre()) {
    liveFix.valid = 0;
    return;
  }
  int64_t knots = f.Int(7);
  // A negative speed (or a malformed one) is no reading: speed and course stay.
  if (knots < 0) return;
  int64_t mph = knots * 115 / 100;
  int64_t kmh = mph * 161 / 100;
  liveFix.speedKmh = int16_t(kmh);
  liveFix.speed = int16_t(settings.useMetric ? kmh : mph);
  liveFix.course = int16_t(f.Int(8));
}

void ParseGll(const Fields& f) {
  if (!TakeLongitude(f, 3) || !TakeLatitude(f, 1)) return;
  char status[12];
  f.Get(6, status);
  if (status[0] == 'V' && !NearViewCentre()) liveFix.valid = 0;
}

void ParseGsv(const Fields& f) {
  int32_t message = f.UInt(2);
  int32_t total = f.UInt(1);
  if (message == 1) satelliteCount = 0;
  if (message == total) liveFix.gsvCycles = uint8_t(liveFix.gsvCycles + 1);
  if (satelliteCount < 0 || satelliteCount >= kMaxSatellites) return;
  char first[12];
  for (int k = 4;; k += 4) {
    f.Get(k, first);
    if (!first[0]) return;
    GpsSatellite& s = satellites[satelliteCount];
    s.prn = uint8_t(f.UInt(k));
    s.elevation = uint16_t(f.UInt(k + 1));
    s.azimuth = uint16_t(f.UInt(k + 2));
    s.snr = uint8_t(f.UInt(k + 3));
    if (++satelliteCount >= kMaxSatellites) return;
  }
}

// Degrees and minutes in field n with the hemisphere in field n + 1.
bool TakeCoordinate(const Fields& f, int n, bool longitude, int32_t* out) {
  char value[12], hemisphere[12];
  f.Get(n, value);
  f.Get(n + 1, hemisphere);
  int sign;
  if (longitude)
    sign = hemisphere[0] == 'E' ? 1 : hemisphere[0] == 'W' ? -1 : 0;
  else
    sign = hemisphere[0] == 'N' ? 1 : hemisphere[0] == 'S' ? -1 : 0;
  if (sign == 0) return false;
  // A coordinate that is empty or does not read as a number is no position.
  if (!value[0]) return false;
  int32_t dm = ParseDecimal(value, 4);
  if (dm < 0) return false;
  // Nor is one no place on earth has: minutes of 60 or more, a latitude
  // beyond 90 degrees or a longitude beyond 180.
  const int32_t degrees = dm / 1000000, minutes = dm % 1000000;
  if (minutes >= 600000) return false;
  if (int64_t(degrees) * 1000000 + int64_t(minutes) * 100 / 60 > (longitude ? 180000000 : 90000000))
    return false;
  int32_t units = NmeaToMapUnits(dm, longitude);
  *out = sign * units;
  return true;
}

}  // namespace

bool KnownTalker(const char* line) {
  if (line[0] != '$' || !line[1] || !line[2]) return false;
  char a = Upper(line[1]), b = Upper(line[2]);
  for (const auto& t : kTalkers)
    if (a == t[0] && b == t[1]) return true;
  return false;
}

void GetField(const char* line, int n, char out[12]) { CopyField(FieldStart(line, n), out); }

int32_t GetInt(const char* line, int n) {
  char field[12];
  GetField(line, n, field);
  return ParseDecimal(field, 0);
}

int32_t GetUInt(const char* line, int n) {
  int32_t v = GetInt(line, n);
  return v < 0 ? 0 : v;
}

int32_t NmeaToMapUnits(int32_t degreesMinutes, bool longitude) {
  int64_t n = degreesMinutes;
  int64_t degrees = n / 1000000;
  int64_t minutes = n - degrees * 1000000;  // minutes x 10^4
  int64_t micro = degrees * 1000000 + (minutes * 100) / 60;
  int64_t product = micro * (longitude ? 8511605 : 11111111);
  product += product > 0 ? 50000000 : -50000000;
  return int32_t(product / 100000000);
}

bool TakeLongitude(const char* line, int n) { return TakeLongitude(Fields(line), n); }
bool TakeLatitude(const char* line, int n) { return TakeLatitude(Fields(line), n); }

bool NearViewCentre() {
  MapPoint c = gpsViewCentre ? gpsViewCentre() : MapPoint{0, 0};
  int64_t dx = int64_t(liveFix.x) - c.x, dy = int64_t(liveFix.y) - c.y;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  return dx + dy < 65535;
}

bool ParseSentence(const char* line) {
  ProgramLockGuard lock;
  // The tags are disjoint, so one test of the talker and a look at the type
  // decide among them.
  if (KnownTalker(line)) {
    auto is = [line](const char* t) {
      return Upper(line[3]) == t[0] && Upper(line[4]) == t[1] && Upper(line[5]) == t[2];
    };
    if (is("GSV")) {
      ParseGsv(Fields(line));
    } else if (is("GGA")) {
      ParseGga(Fields(line));
    } else if (is("GLL")) {
      ParseGll(Fields(line));
    } else if (is("RMC")) {
      ParseRmc(Fields(line));
    }
    // "$GPGSA" is recognised; nothing taken.
  }
  // "$PMGNST" is recognised; nothing taken.
  // "$PMGNGO" and every other tag have no effect of their own.
  if (liveFix.valid == 1) {
    if (liveFix.speedKmh >= 6) liveFix.heading = uint16_t(liveFix.course);
  } else if (liveFix.valid == 0) {
    liveFix.x = 0;
    liveFix.y = 0;
    liveFix.heading = kNoHeading;
  }
  return true;
}
