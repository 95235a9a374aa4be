// The track log: file validation, the logging rules, dropping and resizing,
// a kill while logging, trips, the text, backup and GPX files, and playback.
#include <gtest/gtest.h>

#include <climits>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/settings.h"
#include "display/raster.h"
#include "display/view.h"
#include "gps/navtexts.h"
#include "gps/receiver.h"
#include "gps/tracklog.h"
#include "tests/core/core_test_util.h"

namespace fs = std::filesystem;

namespace {

// A map unit is about a metre; this is a point near latitude 53.5.
constexpr int32_t kX = 1119276, kY = 5944444;  // 13.15 E, 53.5 N

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LogTest : ::testing::Test {
  std::string home;
  FatalTrap trap;
  Settings saved = settings;
  void SetUp() override {
    home = (fs::temp_directory_path() / ("qm-log-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("QUILLMERE_HOME", home.c_str(), 1);
    settings.logFileSizeK = 10;
    settings.useMetric = 1;
    settings.lockToRoad = 0;
    ClearLog();
    trackLogHooks = TrackLogHooks{};
  }
  void TearDown() override {
    ClearLog();
    trackLogHooks = TrackLogHooks{};
    settings = saved;
    fs::remove_all(home);
  }
  std::string LogFile() const { return home + "/maplog.bin"; }
};

// Logs a drive along x at speedKmh, one point a second.
void Drive(int64_t& t, MapPoint& p, int seconds, int speedKmh, int dxPerSecond = 0) {
  int step = dxPerSecond ? dxPerSecond : speedKmh * 10 / 36;
  for (int i = 0; i < seconds; ++i) {
    p.x += speedKmh ? step : 0;
    LogPosition(p, t, 40, speedKmh, 90);
    ++t;
  }
}

// ---------------------------------------------------------------------------

TEST(NavTexts, DistancesClockAndDurations) {
  struct Case {
    int32_t d;
    bool precise, metric;
    const char* text;
  } cases[] = {
      {499, false, true, "500 m"},  {500, false, true, ".5 km"},  {1234, false, true, "1.2 km"},
      {12345, false, true, "12 km"}, {1234, true, true, "1.23 km"}, {123456, true, true, "123 km"},
      {7, true, true, "7 m"},        {7, false, true, "10 m"},      {100, false, false, "330 ft"},
      {1609, false, false, "1.0 mi"}, {400, false, false, ".3 mi"}, {16093, false, false, "10 mi"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(PaneDistanceText(c.d, c.precise, c.metric).c_str(), c.text) << c.d;
  struct Clock {
    int64_t s;
    bool withSeconds;
    const char* text;
  } clocks[] = {
      {12 * 3600 + 10, false, "12:00pm"}, {30 * 60, false, "12:30am"},
      {15 * 3600 + 5 * 60 + 9, true, "3:05:09 pm"}, {23 * 3600 + 59 * 60 + 45, false, "12:00am"},
      {86400 * 3 + 13 * 3600, false, "1:00pm"},
  };
  for (const Clock& c : clocks) EXPECT_STREQ(ClockText(c.s, c.withSeconds).c_str(), c.text) << c.s;
  EXPECT_STREQ(DurationText(3900).c_str(), "1:05");
  EXPECT_STREQ(DurationText(59).c_str(), "0:00");
  EXPECT_STREQ(CompassSectorWord(90), "East");
  EXPECT_STREQ(CompassSectorAbbreviation(359), "N");
  EXPECT_STREQ(CompassSectorAbbreviation(225), "SW");
  EXPECT_EQ(DisplaySpeed(100, false), 62);
}

TEST(LogValidation, Structures) {
  auto image = [](std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
  };
  // One segment of one point: length 40, count 1.
  std::vector<uint8_t> one(40, 0);
  PutLE16(one.data(), 40);
  PutLE16(one.data() + 2, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    bool valid;
    uint32_t used;
  } cases[] = {
      {"empty", image({}, 1024), true, 0},
      {"one segment", image(one, 1024), true, 40},
      {"too small a file", image({}, 3), false, 0},
      {"length not (count + 4) x 8", [&] { auto b = image(one, 1024); PutLE16(b.data(), 48); return b; }(), false, 0},
      {"data to the end of the file", image(one, 42), false, 0},
      {"data just fits", image(one, 43), true, 40},
      {"a byte after the end", [&] { auto b = image(one, 1024); b[100] = 1; return b; }(), false, 0},
      {"a byte beyond the checked tail", [&] { auto b = image(one, 1024); b[40 + 2 + 600] = 1; return b; }(), true, 40},
  };
  for (Case& c : cases) {
    uint32_t used = 99;
    int32_t points = -1;
    EXPECT_EQ(ValidateLog(c.data.data(), uint32_t(c.data.size()), &used, &points), c.valid) << c.what;
    if (c.valid) {
      EXPECT_EQ(used, c.used) << c.what;
    }
  }
}

TEST(LogValidation, StepsFromTheEdgeOfTheCoordinateRangeWrap) {
  // A damaged log that passes the checks: a segment starting at the lowest
  // coordinates with steps going lower still (found by fuzzing).
  std::vector<uint8_t> log(1024, 0);
  PutLE16(log.data(), (2 + 4) * 8);
  PutLE16(log.data() + 2, 2);
  PutLE32(log.data() + 8, uint32_t(INT32_MIN));       // x
  PutLE32(log.data() + 12, uint32_t(INT32_MIN + 1));  // y
  for (int i = 0; i < 2; i++) {
    log[kLogHeaderSize + i * kLogPointSize + 4] = 0xFF;  // x step -1
    log[kLogHeaderSize + i * kLogPointSize + 5] = 0xFF;  // y step -1
  }
  ASSERT_TRUE(AttachLogImage(log.data(), uint32_t(log.size())));
  LogPoint p;
  ASSERT_TRUE(PointAt(0, &p));
  EXPECT_EQ(p.position.x, INT32_MAX);
  EXPECT_EQ(p.position.y, INT32_MIN);
  ASSERT_TRUE(PointAt(1, &p));
  EXPECT_EQ(p.position.x, INT32_MAX - 1);
  EXPECT_EQ(p.position.y, INT32_MAX);
  CloseLog();
}

TEST(LogValidation, TripsOverSegmentsAtOppositeEndsOfTheRange) {
  // Found by fuzzing: two one-point segments whose positions lie so far apart
  // that their difference does not fit 32 bits.
  std::vector<uint8_t> log = {
      0x28, 0x00, 0x01, 0x00, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x58, 0x02, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0xf9, 0xff, 0xad, 0xff, 0x28, 0x00, 0x01, 0x00, 0x43, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x81, 0x81, 0x81, 0x81, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xd6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  };
  log.resize(1024, 0);
  ASSERT_TRUE(AttachLogImage(log.data(), uint32_t(log.size())));
  ASSERT_EQ(trackLog.totalPoints, 2);
  LogPoint a, b;
  ASSERT_TRUE(PointAt(0, &a));
  ASSERT_TRUE(PointAt(1, &b));
  EXPECT_GT(int64_t(a.position.x) - b.position.x, int64_t(INT32_MAX));
  // The trip search measures the step between them in 64 bits.
  std::vector<LogTrip> trips;
  FindTrips(trips);
  EXPECT_LE(trips.size(), 1u);
  CloseLog();
}

TEST_F(LogTest, OpeningCreatesTheFileAndReplacesADamagedOne) {
  ASSERT_TRUE(EnsureLogOpen());
  EXPECT_EQ(fs::file_size(LogFile()), 10u * 1024);
  EXPECT_EQ(trackLog.totalPoints, 0);
  int64_t t = 1000000;
  MapPoint p{kX, kY};
  Drive(t, p, 20, 50);
  EXPECT_EQ(trackLog.totalPoints, 20);
  CloseLog();
  ASSERT_TRUE(EnsureLogOpen());
  EXPECT_EQ(trackLog.totalPoints, 20);  // the mapping was the file
  CloseLog();
  // A segment length that does not match its count: the log starts empty.
  {
    std::fstream f(LogFile(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put(char(0x99));
  }
  ASSERT_TRUE(EnsureLogOpen());
  EXPECT_EQ(trackLog.totalPoints, 0);
  EXPECT_EQ(fs::file_size(LogFile()), 10u * 1024);
  CloseLog();
  settings.logFileSizeK = 9;
  EXPECT_THROW(EnsureLogOpen(), ProgramEnded);
}

TEST_F(LogTest, WhatIsLogged) {
  // From a logged point with speed `last`, a fix `d` units away at `speed`.
  struct Case {
    int lastSpeed, speed, d;
    bool logged;
  } cases[] = {
      {0, 0, 10, false}, {0, 0, 15, true}, {0, 0, 12, false}, {0, 0, 13, true},
      {5, 5, 3, false},  {5, 5, 4, true},  {1, 0, 3, false},  {2, 0, 3, true},
      {0, 5, 2, false},
  };
  for (const Case& c : cases) {
    ClearLog();
    ASSERT_TRUE(EnsureLogOpen());
    LogPosition(MapPoint{kX, kY}, 5000, 0, c.lastSpeed, 0);
    ASSERT_EQ(trackLog.totalPoints, 1);
    LogPosition(MapPoint{kX + c.d / 2, kY + c.d - c.d / 2}, 5001, 0, c.speed, 0);
    EXPECT_EQ(trackLog.totalPoints, c.logged ? 2 : 1)
        << "last " << c.lastSpeed << " speed " << c.speed << " d " << c.d;
  }
  // Two fixes in the same second give one point.
  LogPosition(MapPoint{kX + 100, kY}, 5001, 0, 30, 0);
  LogPosition(MapPoint{kX + 120, kY}, 5001, 0, 30, 0);
  LogPosition(MapPoint{kX + 140, kY}, 5002, 0, 30, 0);
  LogPoint a, b;
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &b));
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 2, &a));
  EXPECT_EQ(b.position.x - a.position.x, 40);  // the second fix of 5001 was left out
  EXPECT_EQ(b.time - a.time, 1);
}

TEST_F(LogTest, NewSegmentsForJumpsTimeAndCount) {
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 2000000;
  MapPoint p{kX, kY};
  Drive(t, p, 3, 50);
  int32_t seg = trackLog.currentSegment;
  // A jump of 200 units, a clock set back, and a gap of over 2.3 hours.
  struct Step {
    MapPoint move;
    int64_t dt;
  } steps[] = {{{200, 0}, 1}, {{10, 10}, -50}, {{10, 0}, 8200}};
  for (const Step& s : steps) {
    p.x += s.move.x;
    p.y += s.move.y;
    t += s.dt;
    LogPosition(p, t, 40, 50, 90);
    EXPECT_NE(trackLog.currentSegment, seg);
    seg = trackLog.currentSegment;
    LogPoint last;
    ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &last));
    EXPECT_EQ(last.position.x, p.x);
    EXPECT_EQ(last.position.y, p.y);
    EXPECT_EQ(last.time, t);
  }
  // 508 points fill a segment; the next starts another.
  ClearLog();
  ASSERT_TRUE(EnsureLogOpen());
  Drive(t, p, 509, 20, 5);
  LogPoint first, last;
  ASSERT_TRUE(PointAt(0, &first));
  ASSERT_TRUE(PointAt(508, &last));
  EXPECT_EQ(first.segment, 0);
  EXPECT_EQ(last.segment, (508 + 4) * 8);
  EXPECT_EQ(last.position.x - first.position.x, 508 * 5);
}

TEST_F(LogTest, FullLogDropsItsOldestSegments) {
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 3000000;
  MapPoint p{kX, kY};
  // Segments of 50 points (a jump starts each) until the log has dropped.
  int32_t logged = 0;
  bool dropped = false;
  for (int s = 0; s < 40 && !dropped; ++s) {
    p.x += 500;
    for (int i = 0; i < 50; ++i) {
      uint32_t before = trackLog.size - trackLog.used;
      p.x += 10;
      LogPosition(p, t++, 0, 36, 90);
      ++logged;
      if (trackLog.totalPoints < logged) {
        dropped = true;
        EXPECT_LT(before, 288u);
        EXPECT_GE(trackLog.size - trackLog.used, 4100u - (kLogHeaderSize + kLogPointSize));
        break;
      }
    }
  }
  ASSERT_TRUE(dropped);
  uint32_t used = 0;
  int32_t points = 0;
  ASSERT_TRUE(ValidateLog(trackLog.base, trackLog.size, &used, &points));
  EXPECT_EQ(points, trackLog.totalPoints);
  LogPoint last, first;
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &last));
  EXPECT_EQ(last.position.x, p.x);
  EXPECT_EQ(last.time, t - 1);
  ASSERT_TRUE(PointAt(0, &first));
  EXPECT_EQ(last.time - first.time, trackLog.totalPoints - 1);  // whole segments, newest kept
}

TEST_F(LogTest, ResizingKeepsTheNewestData) {
  settings.logFileSizeK = 64;
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 4000000;
  MapPoint p{kX, kY};
  Drive(t, p, 7000, 36);
  ASSERT_GT(trackLog.used, 40000u);
  LogPoint newest;
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &newest));
  settings.logFileSizeK = 32;
  LogSizeChanged();
  EXPECT_EQ(fs::file_size(LogFile()), 32u * 1024);
  EXPECT_LE(trackLog.used, 32u * 1024 - 32u * 1024 / 6);
  EXPECT_GT(trackLog.used, 32u * 1024 - 32u * 1024 / 6 - 4200);
  LogPoint last;
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &last));
  EXPECT_EQ(last.time, newest.time);
  EXPECT_EQ(last.position.x, newest.position.x);
  // Logging goes on after the resize.
  Drive(t, p, 5, 36);
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &last));
  EXPECT_EQ(last.position.x, p.x);
}

TEST_F(LogTest, SurvivesAKillWhileLogging) {
  ASSERT_TRUE(EnsureLogOpen());
  CloseLog();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EnsureLogOpen();
    int64_t t = 5000000;
    MapPoint p{kX, kY};
    for (int i = 0;; ++i) {
      p.x += 10 + i % 7;
      LogPosition(p, t++, 0, 40, 90);
      if (i == 3000) raise(SIGKILL);  // past several drops, the log never closed
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(EnsureLogOpen());
  EXPECT_GT(trackLog.totalPoints, 500);
  LogPoint last;
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &last));
  EXPECT_EQ(last.time, 5000000 + 3000);
}

// A drive: 10 minutes at 36 km/h (10 m/s), a 2-minute stop, 5 minutes at 72 km/h;
// then a 15-minute pause and a second drive of 3 minutes with a gap of 90 s.
void LogTwoTrips() {
  int64_t t = 6000000;
  MapPoint p{kX, kY};
  Drive(t, p, 600, 36, 10);
  for (int i = 0; i < 120; ++i) {
    p.y += (i % 2) ? 14 : -14;  // standing, with a drifting receiver
    LogPosition(p, t++, 40, 0, 90);
  }
  Drive(t, p, 300, 72, 20);
  t += 900;
  Drive(t, p, 90, 36, 10);
  t += 90;
  p.x += 900;
  Drive(t, p, 90, 36, 10);
}

TEST_F(LogTest, TripsFromTheLog) {
  settings.logFileSizeK = 256;
  ASSERT_TRUE(EnsureLogOpen());
  LogTwoTrips();
  std::vector<LogTrip> trips;
  FindTrips(trips);
  ASSERT_EQ(trips.size(), 2u);
  const double factor = LatitudeFactor(kY) / 1024.0;
  // Trip 1: 5990 + 6000 units east, and the stop's drift of 14 units a second.
  EXPECT_EQ(trips[0].stops, 1);
  EXPECT_FALSE(trips[0].gap);
  EXPECT_EQ(trips[0].maxSpeed, 72);
  EXPECT_EQ(trips[0].seconds, 600 + 120 + 300 - 1);
  EXPECT_NEAR(trips[0].distance16 / 16.0, 11990 * factor + 120 * 14, 60);
  // Trip 2: a gap of 90 s is marked.
  EXPECT_TRUE(trips[1].gap);
  EXPECT_EQ(trips[1].stops, 0);
  EXPECT_NEAR(trips[1].distance16 / 16.0, (1800 + 900 - 10) * factor, 20);
  EXPECT_EQ(trips[1].seconds, 90 + 90 + 90 - 1);

  trackLogHooks.streetAddress = [](MapPoint, int32_t, int32_t) { return MapString("MAIN ST"); };
  trackLogHooks.placeName = [](MapPoint, int32_t) { return MapString("NEUBRANDENBURG"); };
  StringList lines;
  TripLines(trips[1], lines);
  ASSERT_EQ(lines.count, 6);
  EXPECT_NE(std::string(lines[0]).find(" Neubrandenburg|"), std::string::npos) << lines[0];
  EXPECT_EQ(std::string(lines[0]).substr(std::string(lines[0]).find('|') + 1),
            std::to_string(trips[1].first));
  EXPECT_STREQ(lines[1], "MAIN ST");
  EXPECT_NE(std::string(lines[4]).find("(*) / 0:04"), std::string::npos) << lines[4];
  EXPECT_NE(std::string(lines[5]).find("Max: 36 km/h Stops: 0"), std::string::npos) << lines[5];
}

TEST_F(LogTest, TextBackupAndRestore) {
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 7 * 86400 + 15 * 3600;  // 3:00pm on 1/8/70
  MapPoint p{kX, kY};
  LogPosition(p, t, 120, 0, 0);
  p.x += 30;
  LogPosition(p, t + 1, 121, 55, 180);
  std::string text = LogText(false).c_str();
  EXPECT_EQ(text,
            "1/8/70  3:00:00 pm " + std::string(LatLonText(kX, kY, false).c_str()) +
                " North 0 km/h Alt: 120 m Unknown\r\n"
                "1/8/70  3:00:01 pm " + LatLonText(kX + 30, kY, false).c_str() +
                " South 55 km/h Alt: 121 m Unknown\r\n");
  LogPoint pt;
  ASSERT_TRUE(PointAt(1, &pt));
  EXPECT_STREQ(DetailLine(pt).c_str(), "3:00:01 pm  Going South on 55 km/h");
  ASSERT_TRUE(PointAt(0, &pt));
  EXPECT_STREQ(DetailLine(pt).c_str(), "3:00:00 pm  Stopped on ");

  std::string backup = home + "/logback.mlg";
  ASSERT_TRUE(CopyLogToBackup(backup.c_str()));
  EXPECT_EQ(fs::file_size(backup), trackLog.used + 8);
  ClearLog();
  ASSERT_TRUE(EnsureLogOpen());
  EXPECT_EQ(trackLog.totalPoints, 0);
  ASSERT_TRUE(RestoreLogFromBackup(backup.c_str()));
  EXPECT_EQ(trackLog.totalPoints, 2);
  EXPECT_EQ(fs::file_size(LogFile()), 10u * 1024);
  EXPECT_EQ(std::string(LogText(false).c_str()), text);
  // A missing backup: the message, the log untouched.
  EXPECT_FALSE(RestoreLogFromBackup((home + "/none.mlg").c_str()));
  ASSERT_FALSE(trap.Messages().empty());
  EXPECT_EQ(trap.Messages().back().text, "Unable to read file: none.mlg");
  EXPECT_EQ(trackLog.totalPoints, 2);
  // A damaged backup gives an empty log, not a crash.
  std::string bad = home + "/bad.mlg";
  std::ofstream(bad, std::ios::binary) << std::string("\x28\x00\x07\x00garbage", 11);
  ASSERT_TRUE(RestoreLogFromBackup(bad.c_str()));
  EXPECT_EQ(trackLog.totalPoints, 0);
}

TEST_F(LogTest, RestoringALargerBackupKeepsItsNewestData) {
  settings.logFileSizeK = 64;
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 8000000;
  MapPoint p{kX, kY};
  Drive(t, p, 7000, 36);
  std::string backup = home + "/big.mlg";
  ASSERT_TRUE(CopyLogToBackup(backup.c_str()));
  ClearLog();
  settings.logFileSizeK = 20;
  ASSERT_TRUE(RestoreLogFromBackup(backup.c_str()));
  EXPECT_EQ(fs::file_size(LogFile()), 20u * 1024);
  LogPoint last;
  ASSERT_TRUE(PointAt(trackLog.totalPoints - 1, &last));
  EXPECT_EQ(last.time, t - 1);
  EXPECT_EQ(last.position.x, p.x);
}

TEST_F(LogTest, SummaryTextAndGpx) {
  settings.logFileSizeK = 256;
  ASSERT_TRUE(EnsureLogOpen());
  LogTwoTrips();
  std::string summary = LogText(true).c_str();
  // Six lines a trip, an empty line between trips, the hidden indexes left out.
  size_t lines = 0;
  for (size_t i = summary.find("\r\n"); i != std::string::npos; i = summary.find("\r\n", i + 2)) ++lines;
  EXPECT_EQ(lines, 13u);
  EXPECT_EQ(summary.find('|'), std::string::npos);
  EXPECT_NE(summary.find("\r\n\r\n"), std::string::npos);

  std::string gpx = home + "/drive.gpx";
  ASSERT_TRUE(SaveLogGpx(gpx.c_str()));
  std::string xml = ReadFile(gpx);
  size_t segs = 0;
  for (size_t i = xml.find("<trkseg>"); i != std::string::npos; i = xml.find("<trkseg>", i + 1)) ++segs;
  EXPECT_EQ(segs, 2u);
  std::string schema = std::string(QM_DATA_DIR) + "/schemas/gpx11.xsd";
  if (fs::exists(schema) && system("command -v xmllint >/dev/null") == 0) {
    std::string cmd = "xmllint --noout --schema '" + schema + "' '" + gpx + "' 2>/dev/null";
    EXPECT_EQ(system(cmd.c_str()), 0) << "the GPX file does not validate";
  }
  if (system("command -v gpsbabel >/dev/null") == 0) {
    std::string csv = home + "/drive.csv";
    std::string cmd = "gpsbabel -t -i gpx -f '" + gpx + "' -o unicsv,utc=0 -F '" + csv + "' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string rows = ReadFile(csv);
    size_t n = 0;
    for (char c : rows) n += c == '\n';
    std::vector<LogTrip> trips;
    FindTrips(trips);
    size_t want = 1;  // the header row
    for (const LogTrip& tr : trips) want += size_t(tr.lastMoving - tr.first + 1);
    EXPECT_EQ(n, want);
    // The first point read back: position, elevation and a time.
    std::string row = rows.substr(rows.find('\n') + 1);
    row = row.substr(0, row.find('\n'));
    char first[64];
    std::snprintf(first, sizeof first, "1,%.6f,%.6f,40.0,1970", kY * 100.0 / 11111111,
                  (kX + 10) * 100.0 / 8511605);  // the drive's first step is logged first
    EXPECT_EQ(row.substr(0, std::strlen(first)), first) << row;
  }
}

// Playback through the hand-off with a clock the test advances.
uint32_t fakeTicks = 0;
std::vector<GpsFix> playedFixes;
std::vector<uint32_t> playedAt;

TEST_F(LogTest, PlaybackGivesTheLoggedFixesAtTheirTimes) {
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 9000000;
  MapPoint p{kX, kY};
  Drive(t, p, 5, 36, 10);
  t += 3;
  p.x += 7;
  p.y -= 9;
  LogPosition(p, t, 55, 4, 271);
  ASSERT_EQ(trackLog.totalPoints, 6);

  uint32_t (*oldTicks)() = gpsTicks;
  void (*oldSleep)(uint32_t) = gpsSleep;
  GpsHooks oldHooks = gpsHooks;
  fakeTicks = 1000000;
  playedFixes.clear();
  playedAt.clear();
  gpsTicks = [] { return fakeTicks; };
  gpsSleep = [](uint32_t ms) { fakeTicks += ms; };
  gpsHooks.postNotify = [] {
    playedFixes.push_back(liveFix);
    playedAt.push_back(fakeTicks);
    return false;
  };
  gpsReceiver.stopRequest = 0;
  trackLog.playbackIndex = 1;
  trackLog.playbackCursor = LogCursor{};
  liveFix = GpsFix{};
  liveFix.heading = kNoHeading;
  PlaybackLoop(10000);
  gpsTicks = oldTicks;
  gpsSleep = oldSleep;
  gpsHooks = oldHooks;

  ASSERT_EQ(playedFixes.size(), 5u);
  for (size_t i = 0; i < playedFixes.size(); ++i) {
    LogPoint lp;
    ASSERT_TRUE(PointAt(int32_t(i + 1), &lp));
    EXPECT_EQ(playedFixes[i].x, lp.position.x);
    EXPECT_EQ(playedFixes[i].y, lp.position.y);
    EXPECT_EQ(playedFixes[i].valid, 1);
    EXPECT_EQ(playedFixes[i].speedKmh, lp.speedKmh);
    EXPECT_EQ(playedFixes[i].altitude, lp.altitude);
    // The recorded timing, to the eighth of a second.
    int64_t want = (lp.time - 9000001) * 1000;
    EXPECT_NEAR(double(playedAt[i] - playedAt[0]), double(want), 125.0);
  }
  EXPECT_EQ(playedFixes[0].heading, 90);          // above 5 km/h the course is the heading
  EXPECT_EQ(playedFixes[4].course, 272);          // stored as (271 + 1) / 2
  EXPECT_EQ(playedFixes[4].heading, 90);          // slow: the heading stays
  EXPECT_EQ(gpsReceiver.state.load(), GpsLogPlayBack);
  gpsReceiver.state = GpsNotRunning;
}

TEST_F(LogTest, PlaybackWithoutDataSaysSo) {
  ASSERT_TRUE(EnsureLogOpen());
  EXPECT_FALSE(StartPlayback(0));
  ASSERT_FALSE(trap.Messages().empty());
  EXPECT_EQ(trap.Messages().back().text, "No Log Data");
}

}  // namespace

namespace {

// The track on the map: dots at least 10 pixels apart for the segments in
// view, up to zoom 6, and the nearest drawn point for a tap.
TEST_F(LogTest, TrackIsDrawnAsDotsAndOffersItsNearestPoint) {
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 9500000;
  MapPoint p{kX, kY};
  for (int i = 0; i < 100; ++i) {
    p.x += 8;
    LogPosition(p, t++, 0, 30, 90);
  }
  std::vector<uint8_t> picture(200 * 200, 0);
  SetDrawTarget(picture.data(), 200, 200, 200);
  SetViewGeometry(theView, 200, 200);
  SetAngle(0);
  auto dotPixels = [&] {
    std::fill(picture.begin(), picture.end(), 0);
    DrawTrack();
    return std::count_if(picture.begin(), picture.end(), [](uint8_t v) { return v != 0; });
  };
  struct Case {
    int32_t zoom;
    bool drawn;
  } cases[] = {{0, true}, {2, true}, {6, true}, {7, false}};
  long atZoom0 = 0, atZoom2 = 0;
  for (const Case& c : cases) {
    SetView(MapPoint{kX + 400, kY}, c.zoom);
    const long n = dotPixels();
    EXPECT_EQ(n > 0, c.drawn) << "zoom " << c.zoom;
    if (c.zoom == 0) atZoom0 = n;
    if (c.zoom == 2) atZoom2 = n;
  }
  // 800 units of track: at zoom 0 (a unit a pixel) the 200 units in view
  // with dots 10 pixels apart, at zoom 2 (4 units a pixel) all of it.
  EXPECT_GT(atZoom2, atZoom0);
  EXPECT_GT(atZoom0, 0);
  // Out of view: nothing.
  SetView(MapPoint{kX + 50000, kY}, 0);
  EXPECT_EQ(dotPixels(), 0);
  // The nearest drawn point to a tap beside the track.
  SetView(MapPoint{kX + 400, kY}, 0);
  LogPoint found;
  int32_t distance = -1;
  ASSERT_TRUE(NearestTrackPoint(MapPoint{kX + 405, kY + 20}, 60, &found, &distance));
  EXPECT_LE(std::abs(found.position.x - (kX + 405)), 10);
  EXPECT_LT(distance, 20);
  EXPECT_FALSE(NearestTrackPoint(MapPoint{kX + 405, kY + 500}, 60, &found, &distance));
}

}  // namespace
