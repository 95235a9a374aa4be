// Simulated drives across the default map (Neubrandenburg): nmeadrive's drive
// played through the receiver's framing, parser and hand-off into guidance
// and the track log, with a clock the drive sets. Every drive arrives and says
// so, every wrong turn gives exactly one re-route, the first notices come at
// the distances of "Sec Before Turn", and the log's trip matches the drive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/fatal.h"
#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "gps/tracklog.h"
#include "guidance/guide.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "routing/route.h"
#include "speech/speech.h"
#include "tools/mapbuild/build.h"
#include "tools/nmeadrive/drive.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds for guidance and seconds for the track log. OnSentence advances both together; the
// ticks run on from one drive to the next, while the clock is set anew for each.
uint32_t driveTicks = 0;
int64_t driveClock = 0;
bool NoBox(MessageKind, const char*, const char*) { return false; }

struct Drives : ::testing::Test {
  std::string home, mapPath, tracePath;
  // Copied when the fixture is constructed, before SetUp changes any setting, so TearDown can put
  // the old values back.
  Settings saved = settings;
  void SetUp() override {
    const std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
    // Skipping here leaves home empty, which tells TearDown that nothing was set up.
    if (!fs::exists(input)) GTEST_SKIP() << "neubrandenburg.osm.bz2 not fetched";
    home = (fs::temp_directory_path() / ("qm-drives-" + std::to_string(getpid()))).string();
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("QUILLMERE_HOME", home.c_str(), 1);
    setenv("QUILLMERE_AUDIO", "null", 1);
    messageBoxHook = NoBox;
    BuildJob job;
    job.inputs.push_back(input);
    job.outDir = home;
    job.quiet = true;
    job.check = false;
    BuildResult result;
    std::string error;
    ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
    ASSERT_FALSE(result.files.empty());
    mapPath = result.files[0];
    InitMapSet();
    FindEntry(mapPath.c_str(), true);
    ASSERT_TRUE(OpenMap(mapPath.c_str()));
    InitRouting();
    InstallGuidance();
    InstallTrackLog();
    guidanceHooks = GuidanceHooks{};
    guidanceHooks.ticks = [] { return driveTicks; };
    guidanceHooks.receiverRunning = [] { return true; };
    trackLogHooks = TrackLogHooks{};
    trackLogHooks.clock = [] { return driveClock; };
    tracePath = home + "/trace.txt";
    SetTracePath(tracePath.c_str());
    settings.useMetric = 1;
    settings.promptStartSeconds = 60;
    settings.promptAtSeconds = 20;
    settings.turnAtNextStreet = 1;
    settings.logData = 1;
    settings.logFileSizeK = 256;
    settings.routeEffort = 2;
    settings.routeShortest = 0;
    settings.lockToRoad = 0;
  }
  // Also runs when an assertion in SetUp has failed, so it may find the map not yet opened.
  void TearDown() override {
    if (home.empty()) return;
    StopSpeech();
    ClearLog();
    ClearRoute();
    ClearEndpoint(routeStart);
    ClearEndpoint(routeDestination);
    viaCount = 0;
    CloseAllMaps();
    GuidanceRouteCleared();
    SetTracePath(nullptr);
    trackLogHooks = TrackLogHooks{};
    uiFix = GpsFix{};
    settings = saved;
    gpsReceiver.running = false;
    fs::remove_all(home);
  }

  // Street points of the map, a few units off the middle of stretches.
  std::vector<MapPoint> StreetPoints(uint32_t seed, int count) {
    // The generator is seeded by the caller, so the same map and seed give the same points in
    // every run. The result is empty if no map is open or the map has no fitting record.
    std::vector<MapPoint> out;
    std::mt19937 random(seed);
    MapFile* map = nullptr;
    // Ends on the last map in the list of open maps.
    for (MapFile* m = openMaps; m; m = m->next) map = m;
    if (!map) return out;
    std::vector<const uint8_t*> streets;
    MapWalk w;
    StartMapWalk(w, map);
    while (const uint8_t* r = NextMapRecord(w))
      if (RecordKind(r) == 8 && RecordPointCount(r) >= 2) streets.push_back(r);
    while (int(out.size()) < count && !streets.empty()) {
      // Streets are drawn with replacement, so one street can supply several points.
      const uint8_t* r = streets[random() % streets.size()];
      int32_t n = 0;
      const MapPoint* p = DecodeRecordPoints(map, r, &n);
      // Picks one of the n - 1 stretches between neighbouring points. The filter above on at least
      // two points keeps the divisor from being zero.
      const int32_t i = int32_t(random() % uint32_t(n - 1));
      out.push_back(MapPoint{(p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2});
    }
    return out;
  }

  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::ifstream in(tracePath);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
};

// The receiver's hand-off once a second (after the GSA that ends a second),
// with the drive's clock.
void OnSentence(const char* line) {
  // The clocks move on the RMC sentence, before the GSA sentence of the same second hands the fix
  // over, so guidance and the log see the new time with the new position.
  if (std::strncmp(line, "$GPRMC", 6) == 0) {
    driveTicks += 1000;
    ++driveClock;
  }
  if (std::strncmp(line, "$GPGSA", 6) == 0) OnGpsNotify();
}

// Counts for one drive, taken from its trace. A notice is early or late by the distance and speed
// of the fixes traced just before it.
struct Played {
  int arrived = 0, offRoute = 0, found = 0, failed = 0, notices = 0, lateNotices = 0, earlyNotices = 0;
  int prompts = 0;
};

Played Tally(const std::vector<std::string>& lines) {
  Played p;
  // The two step values start out different, and the previous distance starts at -1, so a notice
  // before the second fix cannot count as late.
  int lastDistance = -1, lastSpeed = 0, lastStep = -1, prevDistance = -1, prevStep = -2, prevSpeed = 0;
  for (const std::string& l : lines) {
    std::istringstream s(l);
    std::string clock, tick, event, detail;
    std::getline(s, clock, '\t');
    std::getline(s, tick, '\t');
    std::getline(s, event, '\t');
    std::getline(s, detail);
    if (event == "fix") {
      // The last fix becomes the previous one before its values are overwritten; the late check
      // needs both.
      prevDistance = lastDistance;
      prevStep = lastStep;
      prevSpeed = lastSpeed;
      // The step number is read from the sixth character of the detail. The other two values are
      // found by their labels, and the added 9 and 6 are the lengths of those labels with their
      // space.
      lastStep = std::atoi(detail.c_str() + 5);
      lastDistance = std::atoi(detail.c_str() + detail.find("distance ") + 9);
      lastSpeed = std::atoi(detail.c_str() + detail.find("speed ") + 6);
    }
    p.arrived += event == "arrived";
    p.offRoute += event == "off route";
    p.found += event == "re-route" && detail == "found";
    p.failed += event == "re-route" && detail == "failed";
    p.prompts += event == "prompt";
    // A notice is late if the fix before the current one had the same step and was already in
    // range. When the step has just changed, the earlier distance belonged to another turn and is
    // not held against it.
    if (event == "sound" && detail == "53") {
      // The range test is distance < speed / 3.6 * 60, multiplied out to stay in whole numbers. At
      // 50 km/h the right side is 30000: 833 units give 29988 and are in range, 834 give 30024 and
      // are not. The 60 has to match promptStartSeconds in SetUp.
      ++p.notices;
      // Within "Sec Before Turn" (60 s) at the fix's speed, or 300 units.
      if (!(lastDistance <= 300 || 36LL * lastDistance < 10LL * lastSpeed * 60)) ++p.earlyNotices;
      // And not later than the first fix that was within it.
      if (prevStep == lastStep && prevDistance >= 0 && (prevDistance <= 300 || 36LL * prevDistance < 10LL * prevSpeed * 60))
        ++p.lateNotices;
    }
  }
  return p;
}

// Each accepted pair of points is simulated to NMEA text, routed again by the program itself, and
// then fed through the receiver in one go. The trace and the track log are compared with what the
// simulator reports about the same drive.
TEST_F(Drives, TenDrivesAcrossTheDefaultMapArriveAndReRouteOncePerWrongTurn) {
  std::vector<MapPoint> pts = StreetPoints(2026, 400);
  ASSERT_GE(pts.size(), 40u);
  int drives = 0, wrongTurns = 0;
  uint32_t seed = 1;
  std::string report;
  // Stepping by two gives each pair its own points. 400 points make 200 pairs, which leaves plenty
  // to replace those rejected below.
  for (size_t i = 0; i + 1 < pts.size() && drives < 10; i += 2) {
    DriveOptions o;
    o.points = {pts[i], pts[i + 1]};
    o.seed = seed++;
    // The conditions depend on the number of accepted drives, so a rejected pair does not use up
    // its combination. Counting from 0, drives 1, 4 and 7 have noise, the odd ones ask for a wrong
    // turn, and 0, 3, 6 and 9 have a dropout; 2 and 8 have none of these.
    o.noiseMetres = drives % 3 == 1 ? 3 : 0;
    o.wrongTurn = drives % 2 ? 2 : 0;
    if (drives % 3 == 0) {
      o.dropoutSeconds = 8;
      o.dropoutAt = 40;
    }
    DriveResult r;
    if (!SimulateDrive(o, r) || r.routeLength < 2000 || r.routeLength > 10000) continue;
    // Guidance follows the first route, as the user computed it.
    ASSERT_TRUE(SetEndpointFromPoint(true, pts[i], "Start"));
    ASSERT_TRUE(SetEndpointFromPoint(false, pts[i + 1], "Destination"));
    ASSERT_EQ(ComputeRouteWith(RouteOptionsFromSettings()), 0);
    ASSERT_TRUE(guidance.active);
    // Removed after the route is computed, so that lines from the setup or an earlier drive are
    // not tallied with this one.
    std::remove(tracePath.c_str());
    ClearLog();
    ASSERT_TRUE(EnsureLogOpen());
    // Starts lie 100000 seconds apart, more than a day, so the logged times of two drives stay
    // well separated.
    driveClock = 1000000 + drives * 100000;
    gpsReceiver.running = true;
    gpsHooks.logFix = LogFix;
    sentenceObserver = OnSentence;
    FeedBytes(r.nmea.data(), int64_t(r.nmea.size()));
    // Taken off again so that sentences outside the feed cannot move the clocks.
    sentenceObserver = nullptr;
    StopSpeech();
    const Played p = Tally(TraceLines());
    ++drives;
    // Asking for a wrong turn does not mean one was made, so the expectations below go by the
    // simulator's result and not by the option.
    wrongTurns += r.wrongTurnMade;
    char line[256];
    std::snprintf(line, sizeof line,
                  "drive %d: %u m route, %d maneuvers, %.0f m driven, wrong turn %d, re-routes %d, notices %d, "
                  "prompts %d, arrived %d\n",
                  drives, r.routeLength, r.maneuvers, r.metres, int(r.wrongTurnMade), p.found, p.notices, p.prompts,
                  p.arrived);
    report += line;
    EXPECT_EQ(p.arrived, 1) << line;
    EXPECT_EQ(p.found, r.wrongTurnMade ? 1 : 0) << line;
    EXPECT_EQ(p.offRoute, r.wrongTurnMade ? 1 : 0) << line;
    EXPECT_EQ(p.failed, 0) << line;
    EXPECT_EQ(p.earlyNotices, 0) << line;
    EXPECT_EQ(p.lateNotices, 0) << line;
    EXPECT_GT(p.notices, 0) << line;
    EXPECT_FALSE(guidance.active) << line;
    // The track log holds the drive as one trip of its length and stops.
    std::vector<LogTrip> trips;
    FindTrips(trips);
    // Has to be an assertion that stops the test, since the checks after it index the first trip.
    // Distances are in sixteenths of a metre, so 80000 means 5000 m.
    ASSERT_EQ(trips.size(), 1u) << line << " first trip " << (trips.empty() ? 0 : trips[0].distance16 / 16) << " m ends " << (trips.empty() ? 0 : trips[0].end) << " of " << trackLog.totalPoints;
    // Without noise the logged track is the driven one; a receiver's noise of
    // 3 m adds its zigzag.
    EXPECT_GE(trips[0].distance16 / 16.0, r.metres * 0.97) << line;
    // For 5000 m driven, the log may show up to 5150 m without noise and 5750 m with it, and at
    // least 4850 m in both cases.
    EXPECT_LE(trips[0].distance16 / 16.0, r.metres * (o.noiseMetres > 0 ? 1.15 : 1.03)) << line;
    EXPECT_EQ(trips[0].stops, r.stops) << line << " trip " << trips[0].distance16 / 16 << " m " << trips[0].seconds << " s";
  }
  // Fails if the pairs run out before ten drives were accepted.
  EXPECT_EQ(drives, 10);
  // Five of the ten drives ask for a wrong turn; at least three must really have made one, or the
  // re-route checks would prove little.
  EXPECT_GE(wrongTurns, 3);
  std::printf("%s", report.c_str());
}

}  // namespace
