// Real receivers' logs through the receiver's framing and the parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"

namespace {

namespace fs = std::filesystem;

// Recorded receiver logs are replayed through FeedBytes, and the outcome is checked in three
// independent ways: sentences framed against a plain count of lines, positions against gpsd's own
// decodings, and drives against distance and logged speed. The tests share the globals
// gpsReceiver, liveFix and satelliteCount, so ResetReceiverState has to run before each log.
// Results come back through sentenceObserver, which is set just before feeding and cleared right
// after, or are read from liveFix between lines. When the log folders are absent the tests skip
// instead of failing.
const std::string kLogs = std::string(QM_DATA_DIR) + "/nmea";

// Binary mode keeps the CR and LF bytes as recorded, which the framing depends on. A file that
// cannot be opened gives an empty string, and the drive test uses that to pass over a missing log.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> AllLogs() {
  std::vector<std::string> logs;
  // With an error code passed in, a missing folder gives an empty iteration rather than an
  // exception, so the caller sees an empty list and skips.
  std::error_code ec;
  for (const char* folder : {"", "/gpsd"})
    for (const auto& e : fs::directory_iterator(kLogs + folder, ec)) {
      std::string name = e.path().filename().string();
      // A name must be longer than five characters, so a bare ".nmea" is left out, and so would be
      // "a.log". The ".log.chk" decodings do not end in ".log" and stay out too.
      if (name.size() > 5 && (name.ends_with(".nmea") || name.ends_with(".log")))
        logs.push_back(e.path().string());
    }
  // Directory order is unspecified; sorting makes the runs and their messages repeatable.
  std::sort(logs.begin(), logs.end());
  return logs;
}

MapPoint NoCentre() { return MapPoint{0, 0}; }

// Puts the shared receiver and parser state back to a fresh start, so that nothing from one log
// reaches the next. The buffer is static because gpsReceiver keeps a pointer to it after this
// returns.
void ResetReceiverState() {
  static char buffer[kReceiveBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  gpsReceiver.buffer = buffer;
  gpsReceiver.writePos = 0;
  gpsReceiver.stopRequest = 0;
  std::memset(&liveFix, 0, sizeof liveFix);
  // Zero is a real direction, so after the memset the heading needs its own "none" value.
  liveFix.heading = kNoHeading;
  satelliteCount = 0;
  gpsViewCentre = NoCentre;
  settings.useMetric = 1;
}

// Complete lines whose first "$" begins a receiver sentence, counted apart
// from the framing.
long CountReceiverLines(const std::string& data) {
  long count = 0;
  size_t start = 0;
  for (;;) {
    // CR and LF each end a line here, so CRLF yields an extra empty line, which has no "$" before
    // its end and is not counted. A tail without a line end is left out, as the framing leaves it
    // unparsed.
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    size_t dollar = data.find('$', start);
    // The first "$" of the line decides: "$GPRMC" and "$BDGSV" count, "$PMGNST" and "$BX" do not.
    // When there is no "$" left, npos is not below end and the test fails as it should.
    if (dollar < end && dollar + 1 < end &&
        (data[dollar + 1] == 'G' || (data[dollar + 1] == 'B' && dollar + 2 < end && data[dollar + 2] == 'D')))
      count++;
    start = end + 1;
  }
  return count;
}

long parsed;
void CountSentence(const char*) { parsed++; }

TEST(Logs, EveryLogFramesEachSentenceOnce) {
  std::vector<std::string> logs = AllLogs();
  if (logs.empty()) GTEST_SKIP() << "no receiver logs in " << kLogs;
  // No logs at all means a skip, but an incomplete set of logs is a failure.
  EXPECT_GE(logs.size(), 40u);
  for (const std::string& path : logs) {
    ResetReceiverState();
    std::string data = ReadAll(path);
    parsed = 0;
    sentenceObserver = CountSentence;
    FeedBytes(data.data(), int64_t(data.size()));
    sentenceObserver = nullptr;
    // Equality catches both a sentence lost and one parsed twice, for instance where a line is
    // split between two fillings of the buffer.
    EXPECT_EQ(parsed, CountReceiverLines(data)) << path;
    EXPECT_GT(parsed, 0) << path;
    EXPECT_GE(satelliteCount, 0);
    EXPECT_LE(satelliteCount, kMaxSatellites);
    EXPECT_LT(gpsReceiver.writePos, kReceiveUsable) << path;
  }
  gpsReceiver.buffer = nullptr;
}

// ---------------------------------------------------------------------------
// gpsd's own decodings

struct Report {
  double lat, lon;
  int mode;
};

// Takes the first occurrence of the key in the line. Text that is not a number after the key still
// returns true, with 0, since strtod's end pointer is not looked at.
bool NumberAfter(const std::string& line, const char* key, double* value) {
  size_t p = line.find(key);
  if (p == std::string::npos) return false;
  *value = std::strtod(line.c_str() + p + std::strlen(key), nullptr);
  return true;
}

// Accepts a report only with mode, latitude and longitude present and a mode of at least 2, gpsd's
// value for a two-dimensional fix. On false, some fields of r may already have been written.
bool ReadTpv(const std::string& line, Report* r) {
  if (line.find("\"class\":\"TPV\"") == std::string::npos) return false;
  double mode = 0;
  if (!NumberAfter(line, "\"mode\":", &mode) || !NumberAfter(line, "\"lat\":", &r->lat) ||
      !NumberAfter(line, "\"lon\":", &r->lon))
    return false;
  r->mode = int(mode);
  return r->mode >= 2;
}

struct Agreement {
  int compared = 0, agreed = 0, ours = 0, theirs = 0;
  // The largest difference seen, in map units, taken as the larger of the two axes and not as a
  // straight-line distance.
  double worst = 0;
  std::string firstDisagreement;
};

// Feeds the sentences of a decoding file line by line and compares each
// position report of the daemon with the fix at that point.
Agreement CompareWithDecoding(const std::string& chk) {
  Agreement a;
  ResetReceiverState();
  std::istringstream in(ReadAll(chk));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] != '{') {
      // getline removed the LF and the line above the CR; the framing needs a line end to see a
      // complete sentence, so one is put back.
      std::string bytes = line + "\r\n";
      FeedBytes(bytes.data(), int64_t(bytes.size()));
      continue;
    }
    Report r;
    if (!ReadTpv(line, &r)) continue;
    a.theirs++;
    // A report made while our parser has no fix counts in theirs but not in compared, so it can
    // never be a disagreement.
    if (!liveFix.valid) continue;
    a.compared++;
    // Map units per degree: 111111.11 of latitude, and that times cos 40 degrees, 85116.05, of
    // longitude. Latitude 48.1173 gives about 5346366.6, which the parser stores as 5346367.
    double y = r.lat * 111111.11, x = r.lon * 85116.05;
    double dy = std::fabs(y - liveFix.y), dx = std::fabs(x - liveFix.x);
    double d = dx > dy ? dx : dy;
    if (d > a.worst) a.worst = d;
    // One unit of room covers the rounding of liveFix to whole units and of the decimals in the
    // report.
    if (d <= 1.0) {
      a.agreed++;
    } else if (a.firstDisagreement.empty()) {
      char text[200];
      std::snprintf(text, sizeof text, "%.7f %.7f against %d %d (%.0f units)", r.lat, r.lon,
                    liveFix.y, liveFix.x, d);
      a.firstDisagreement = text;
    }
  }
  gpsReceiver.buffer = nullptr;
  return a;
}

TEST(Logs, PositionsAgreeWithTheDaemonsDecodings) {
  std::vector<std::string> checks;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kLogs + "/gpsd", ec))
    if (e.path().string().ends_with(".chk")) checks.push_back(e.path().string());
  if (checks.empty()) GTEST_SKIP() << "no decodings in " << kLogs << "/gpsd";
  std::sort(checks.begin(), checks.end());
  // Receivers that report their position only with the talkers of several
  // satellite systems ("$GN", "$BD" ...).
  const char* const otherTalkers[] = {"beidou-bd", "gr8013-w", "nl2008u", "quectelLC79D-1",
                                      "rx210", "ublox-neo-m9n-nmea", "ublox-zed-f9p_hpg1.11"};
  int logsCompared = 0, total = 0, agreed = 0;
  for (const std::string& chk : checks) {
    Agreement a = CompareWithDecoding(chk);
    std::string name = fs::path(chk).filename().string();
    for (const char* other : otherTalkers) {
      if (name == std::string(other) + ".log.chk") {
        EXPECT_GE(a.compared, 5) << name;
      }
    }
    std::printf("%-48s reports %4d compared %4d agreed %4d worst %.2f %s\n",
                fs::path(chk).filename().c_str(), a.theirs, a.compared, a.agreed, a.worst,
                a.firstDisagreement.c_str());
    if (a.compared) logsCompared++;
    total += a.compared;
    agreed += a.agreed;
  }
  // Without a least number of logs compared, the equality below would also hold for 0 of 0.
  EXPECT_GE(logsCompared, 30);
  EXPECT_EQ(agreed, total);
}

// ---------------------------------------------------------------------------
// The drives: a track without jumps, at the speeds the receiver logged.

struct TrackPoint {
  long timeMs;  // time of day from the sentence
  int32_t x, y;
  int speedKmh;
};

std::vector<TrackPoint> track;

long RmcTime(const char* line) {
  char t[12];
  GetField(line, 1, t);
  if (std::strlen(t) < 6) return -1;
  long h = (t[0] - '0') * 10 + t[1] - '0', m = (t[2] - '0') * 10 + t[3] - '0';
  double s = std::atof(t + 4);
  // "123519" gives ((12 * 60 + 35) * 60 + 19) * 1000 = 45319000. The seconds are read as a decimal
  // number, so fractions survive, and 0.5 rounds to the nearest millisecond.
  return long(((h * 60 + m) * 60 + s) * 1000 + 0.5);
}

void TakeTrackPoint(const char* line) {
  // Only sentences that carry a position: during an outage the receiver's
  // empty sentences leave the last fix standing.
  char status[12];
  GetField(line, 2, status);
  if (std::strncmp(line + 3, "RMC", 3) != 0 || !liveFix.valid || status[0] != 'A') return;
  long t = RmcTime(line);
  if (t < 0) return;
  // A repeated time would give a step of zero length, which the drive test would take for a whole
  // day.
  if (!track.empty() && track.back().timeMs == t) return;
  track.push_back(TrackPoint{t, liveFix.x, liveFix.y, liveFix.speedKmh});
}

// Metres between two points: x is one metre at latitude 40.
double Metres(const TrackPoint& a, const TrackPoint& b) {
  // x units are scaled for latitude 40, so dx is corrected by the ratio of cosines at the mean
  // latitude. At 48.1 degrees the ratio is about 0.87, and 100 units of x are some 87 metres.
  double lat = (a.y + b.y) / 2.0 / 111111.11 * M_PI / 180;
  double dx = (b.x - a.x) * std::cos(lat) / std::cos(40 * M_PI / 180);
  double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

struct Drive {
  const char* file;
  double km;      // length of the trip
  int maxKmh;     // highest speed logged
};

TEST(Logs, DrivesGiveAPlausibleTrack) {
  const Drive drives[] = {
      {"bradford-drive-2008.nmea", 7.3, 61},
      {"regensburg-garmin-geko-drive.nmea", 18, 104},
      {"switzerland-sirf-3h-drive.nmea", 242.6, 130},
  };
  int tried = 0;
  for (const Drive& d : drives) {
    std::string data = ReadAll(kLogs + "/" + d.file);
    if (data.empty()) continue;
    tried++;
    ResetReceiverState();
    track.clear();
    sentenceObserver = TakeTrackPoint;
    FeedBytes(data.data(), int64_t(data.size()));
    sentenceObserver = nullptr;
    ASSERT_GT(track.size(), 500u) << d.file;
    double metres = 0, worstExcess = 0;
    std::string worstJump;
    int maxKmh = 0, compared = 0, close = 0;
    for (size_t i = 1; i < track.size(); i++) {
      const TrackPoint& a = track[i - 1];
      const TrackPoint& b = track[i];
      long dt = b.timeMs - a.timeMs;
      // The times carry no date. From 23:59:59 to 00:00:00 the difference is -86399000, and a day
      // added makes it 1000 ms.
      if (dt <= 0) dt += 24L * 3600 * 1000;
      double m = Metres(a, b);
      metres += m;
      if (b.speedKmh > maxKmh) maxKmh = b.speedKmh;
      // No jump: never faster than the logged speed allows, with a margin
      // for the receiver's rounding and the speeds' whole knots.
      double allowed = (std::max(a.speedKmh, b.speedKmh) * 1.3 + 15) / 3.6 * (dt / 1000.0) + 30;
      // At 50 km/h over one second the allowance is (65 + 15) / 3.6 + 30, about 52 metres.
      // worstExcess starts at 0 and moves only on a larger step, so it stays exactly 0 for a clean
      // track.
      if (m - allowed > worstExcess) {
        worstExcess = m - allowed;
        char text[160];
        std::snprintf(text, sizeof text, "at %ld ms: (%d %d) to (%d %d) in %ld ms, logged %d km/h",
                      b.timeMs, a.x, a.y, b.x, b.y, dt, b.speedKmh);
        worstJump = text;
      }
      // Over five seconds of steady fixes the distance driven matches the
      // logged speeds.
      bool steady = i >= 5 && b.speedKmh >= 20;
      // Five equal intervals of at most two seconds are required. For i below 5, i - 4 may wrap
      // around, but steady is already false and the loop body is not entered. A midnight crossing
      // gives one unequal interval and so is not steady.
      for (size_t k = i - 4; steady && k <= i; k++)
        steady = track[k].timeMs - track[k - 1].timeMs ==
                 track[i].timeMs - track[i - 1].timeMs &&
                 track[i].timeMs - track[i - 1].timeMs <= 2000;
      if (steady) {
        double driven = 0, logged = 0;
        for (size_t k = i - 4; k <= i; k++) {
          driven += Metres(track[k - 1], track[k]);
          logged += (track[k - 1].speedKmh + track[k].speedKmh) / 2.0 / 3.6 *
                    ((track[k].timeMs - track[k - 1].timeMs) / 1000.0);
        }
        compared++;
        // The 10 metres rule up to about 83 metres logged, the 12 percent beyond. Five seconds at
        // 50 km/h are 69 metres, so 10 applies; at 100 km/h they are 139, so 16.7 applies.
        if (std::fabs(driven - logged) <= std::max(10.0, logged * 0.12)) close++;
      }
    }
    std::printf("%s: %zu points, %.2f km, up to %d km/h, %d of %d speeds as logged, worst excess %.1f m\n",
                d.file, track.size(), metres / 1000, maxKmh, close, compared, worstExcess);
    EXPECT_NEAR(metres / 1000, d.km, d.km * 0.05) << d.file;
    EXPECT_NEAR(maxKmh, d.maxKmh, 4) << d.file;
    EXPECT_EQ(worstExcess, 0) << d.file << " " << worstJump;
    EXPECT_GT(compared, 100) << d.file;
    EXPECT_GE(close, compared * 90 / 100) << d.file;
  }
  gpsReceiver.buffer = nullptr;
  if (!tried) GTEST_SKIP() << "no drives in " << kLogs;
}

}  // namespace
