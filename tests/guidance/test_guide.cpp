// Active route guidance on a grid town: drives along routes with a clock the
// test advances, read back through the guidance trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "gps/receiver.h"
#include "guidance/guide.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "speech/speech.h"
#include "tests/guidance/guide_rig.h"

namespace {

// Feeds position fixes to the route guidance over a grid town and judges it by the trace events
// and by the guidance and route globals. A test asks the rig for a route, drives the route's line
// or a few hand-placed fixes, then counts prompts, sounds, re-routes and arrivals. The fixture
// opens the rig before a test, closes it afterwards and puts back the global settings copied at
// construction. Tests outside the fixture open and close the rig themselves.
struct GuideTest : ::testing::Test {
  GuideRig rig;
  Settings saved = settings;
  void SetUp() override { ASSERT_TRUE(rig.Open()); }
  // GoogleTest runs this even after a fatal failure in SetUp or in the test body, so the settings
  // are put back then too.
  void TearDown() override {
    rig.Close();
    settings = saved;
  }
};

// Skips the nine characters of "distance " and lets atoi stop at the first non-digit. The -1 keeps
// a missing field apart from a distance of 0.
int DistanceOf(const TraceEvent& e) {
  size_t at = e.detail.find("distance ");
  return at == std::string::npos ? -1 : std::atoi(e.detail.c_str() + at + 9);
}
// Takes the number from a fixed place, after the first five characters. Unlike DistanceOf it does
// not search, so fix events must keep the step number there.
int StepOf(const TraceEvent& e) { return std::atoi(e.detail.c_str() + 5); }

// The first notice of every maneuver comes at the first fix whose reduced
// distance is within "Sec Before Turn" at the speed (or 300 units).
void ExpectNoticesAtTheirDistance(const std::vector<TraceEvent>& events, int speedKmh, int seconds) {
  // Both point into events, which stays unchanged during the loop: fix is the latest fix seen,
  // before the one ahead of it.
  const TraceEvent* fix = nullptr;
  const TraceEvent* before = nullptr;
  int notices = 0;
  for (const TraceEvent& e : events) {
    if (e.event == "fix") {
      before = fix;
      fix = &e;
    }
    // A sound is tied to the latest fix above it in the trace, so this relies on a fix being
    // logged before the sounds it causes.
    if (e.event == "sound" && e.detail == "53" && fix) {
      ++notices;
      const int d = DistanceOf(*fix);
      // Integer form of d < speed * seconds / 3.6, free of rounding. At 36 km/h and 60 seconds the
      // limit is 600 units, at 72 km/h it is 1200.
      EXPECT_TRUE(d <= 300 || 36LL * d < 10LL * speedKmh * seconds) << "notice at " << d;
      // The notice must not be late either: one fix earlier, both limits were still out of reach.
      // A fix on another step is left out, as its distance may count to a different maneuver.
      if (before && StepOf(*before) == StepOf(*fix)) {
        const int b = DistanceOf(*before);
        EXPECT_TRUE(b > 300 && 36LL * b >= 10LL * speedKmh * seconds) << "could have come at " << b;
      }
    }
  }
  // Without this, a trace holding no notice would pass with nothing checked.
  EXPECT_GT(notices, 0);
}

TEST_F(GuideTest, DrivesArriveAndSaySo) {
  struct Case {
    MapPoint from, to;
    int speedKmh;
  } cases[] = {
      {{GridPoint(0, 0).x + 100, GridPoint(0, 0).y}, {GridPoint(5, 6).x, GridPoint(5, 6).y + 120}, 36},
      {{GridPoint(7, 7).x - 100, GridPoint(7, 7).y}, {GridPoint(1, 2).x + 140, GridPoint(1, 2).y}, 50},
      {{GridPoint(3, 0).x, GridPoint(3, 0).y + 60}, {GridPoint(3, 7).x, GridPoint(3, 7).y + 200}, 72},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty trace, so the exact counts below belong to this drive alone.
    std::remove(rig.tracePath.c_str());
    ASSERT_TRUE(rig.RouteBetween(c.from, c.to));
    EXPECT_TRUE(guidance.active);
    // Read before the drive, so the comparison at the end does not depend on what arrival leaves
    // in route.
    const int maneuvers = route.maneuverCount;
    rig.DriveLine(RouteLine(), c.speedKmh);
    const auto events = rig.Events();
    EXPECT_EQ(rig.Count("arrived"), 1);
    EXPECT_EQ(rig.Count("off route"), 0);
    EXPECT_EQ(rig.Count("re-route"), 0);
    EXPECT_FALSE(guidance.active);
    // The 60 has to match the "Sec Before Turn" setting in force during the drive.
    ExpectNoticesAtTheirDistance(events, c.speedKmh, 60);
    int notices = 0;
    for (const TraceEvent& e : events) notices += e.event == "sound" && e.detail == "53";
    // An upper limit only: more notices than maneuvers would mean one was announced twice, while
    // fewer are accepted.
    EXPECT_LE(notices, maneuvers);
  }
}

TEST_F(GuideTest, TurnPromptsNameTheStreet) {
  // East along row 1, then north on column 6.
  ASSERT_TRUE(rig.RouteBetween({GridPoint(0, 0).x + 50, GridPoint(0, 0).y},
                               {GridPoint(4, 6).x, GridPoint(4, 6).y - 40}));
  rig.DriveLine(RouteLine(), 36);
  bool turn = false, arrive = false;
  for (const TraceEvent& e : rig.Events()) {
    if (e.event != "prompt") continue;
    // Both words must be in the same prompt. Driving east and then north makes the turn a left
    // one.
    if (e.detail.find("turn Left onto") != std::string::npos &&
        e.detail.find("column") != std::string::npos)
      turn = true;
    if (e.detail.find("arrive at") != std::string::npos ||
        e.detail.find("look for the destination") != std::string::npos)
      arrive = true;
  }
  EXPECT_TRUE(turn);
  EXPECT_TRUE(arrive);
}

TEST_F(GuideTest, AWrongTurnGivesExactlyOneReroute) {
  const MapPoint dest{GridPoint(6, 3).x, GridPoint(6, 3).y + 100};
  ASSERT_TRUE(rig.RouteBetween({GridPoint(0, 0).x + 100, GridPoint(0, 0).y}, dest));
  // Drive to the first maneuver, then straight on for 600 units.
  const int32_t first = NextManeuver(0);
  ASSERT_GE(first, 0);
  const MapPoint turnAt = route.steps[first].position;
  std::vector<MapPoint> line = RouteLine();
  std::vector<MapPoint> drive;
  // Copies the route up to the maneuver. The stop needs a point exactly equal to the maneuver's
  // position; otherwise the whole line would be copied.
  for (const MapPoint& p : line) {
    drive.push_back(p);
    if (p.x == turnAt.x && p.y == turnAt.y) break;
  }
  // The last leg gives the direction to go on in, so it needs two points.
  ASSERT_GE(drive.size(), 2u);
  const MapPoint a = drive[drive.size() - 2], b = drive.back();
  // The longer axis difference equals the leg's length on a grid street. For a leg from x 1000 to
  // 1500, len is 500 and the added point lies at 1500 + 500 * 600 / 500 = 2100.
  const int32_t len = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
  drive.push_back(MapPoint{b.x + (b.x - a.x) * 600 / len, b.y + (b.y - a.y) * 600 / len});
  const uint32_t before = route.totalLength;
  // The drive ends as soon as a route of another total length is present, which is how the new
  // route is told from the old one.
  rig.DriveLine(drive, 36, [&] { return RoutePresent() && route.totalLength != before; });
  EXPECT_EQ(rig.Count("off route"), 1);
  int found = 0;
  for (const TraceEvent& e : rig.Events()) found += e.event == "re-route" && e.detail == "found";
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(guidance.active);
  // The new route from here: followed to the end without another re-route.
  rig.DriveLine(RouteLine(), 36);
  // The trace was not cleared between the drives, so a count still at 1 means the second drive
  // added none.
  EXPECT_EQ(rig.Count("off route"), 1);
  EXPECT_EQ(rig.Count("arrived"), 1);
}

TEST_F(GuideTest, WrongWayIsAnnouncedOncePerManeuverAtWalkingSpeedAndAbove) {
  ASSERT_TRUE(rig.RouteBetween({GridPoint(2, 0).x + 50, GridPoint(2, 0).y},
                               {GridPoint(2, 7).x - 20, GridPoint(2, 7).y}));
  // Along the route at first, then turned round (heading 150 degrees off).
  rig.Fix({GridPoint(2, 1).x, GridPoint(2, 1).y}, 90, 30);
  rig.Fix({GridPoint(2, 1).x + 40, GridPoint(2, 1).y}, 90, 30);
  for (int i = 0; i < 5; ++i) {
    uiFix.heading = 240;  // turned round, as a last moving fix reported
    rig.Fix({GridPoint(2, 1).x + 30 - i * 3, GridPoint(2, 1).y}, 240, 4);
  }
  // The reversal is already noticed at 4 km/h; only the spoken warning waits for more speed.
  EXPECT_EQ(guidance.direction, -1);
  int wrong = 0;
  for (const TraceEvent& e : rig.Events()) wrong += e.event == "prompt" && e.detail.find("wrong direction") == 0;
  EXPECT_EQ(wrong, 0);  // below 6 km/h nothing is said
  // Five more fixes the wrong way, now at 30 km/h, must give one warning between them and not
  // five.
  for (int i = 0; i < 5; ++i) rig.Fix({GridPoint(2, 1).x + 20 - i * 8, GridPoint(2, 1).y}, 240, 30);
  wrong = 0;
  for (const TraceEvent& e : rig.Events()) wrong += e.event == "prompt" && e.detail.find("wrong direction") == 0;
  EXPECT_EQ(wrong, 1);
  EXPECT_EQ(rig.Count("off route"), 0);
}

TEST_F(GuideTest, StandingStillAfterAPromptRepeatsNothing) {
  ASSERT_TRUE(rig.RouteBetween({GridPoint(0, 0).x + 50, GridPoint(0, 0).y},
                               {GridPoint(3, 2).x, GridPoint(3, 2).y - 30}));
  const MapPoint near{GridPoint(0, 2).x - 150, GridPoint(0, 2).y};
  rig.Fix({near.x - 20, near.y}, 90, 36);
  rig.Fix(near, 90, 36);
  const int prompts = rig.Count("prompt");
  EXPECT_GT(prompts, 0);
  // The repeat falls due during these fixes, as the prompt at the next moving fix shows; speed 0
  // holds it back.
  for (int i = 0; i < 90; ++i) rig.Fix(near, 90, 0);
  EXPECT_EQ(rig.Count("prompt"), prompts);
  // Moving again, the repeat comes after "Sec Intervals".
  rig.Fix({near.x + 5, near.y}, 90, 10);
  EXPECT_GT(rig.Count("prompt"), prompts);
}

TEST_F(GuideTest, JumpsAndClosedMaps) {
  ASSERT_TRUE(rig.RouteBetween({GridPoint(1, 0).x + 50, GridPoint(1, 0).y},
                               {GridPoint(1, 5).x, GridPoint(1, 5).y}));
  rig.Fix({GridPoint(1, 1).x, GridPoint(1, 1).y}, 90, 40);
  // A jump of 50 km, far from every street: the re-route fails, guidance stays.
  rig.Fix({GridPoint(1, 1).x + 50000, GridPoint(1, 1).y}, 90, 40);
  int failed = 0;
  for (const TraceEvent& e : rig.Events()) failed += e.event == "re-route" && e.detail == "failed";
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(guidance.active);
  // Back on the streets (a time going backwards too): matched again at once.
  rig.Fix({GridPoint(1, 2).x, GridPoint(1, 2).y}, 90, 40, 0);
  EXPECT_TRUE(RoutePresent());
  EXPECT_GE(guidance.currentStep, 0);
  // The one event is from the jump; coming back to the streets adds none.
  EXPECT_EQ(rig.Count("off route"), 1);
  // The map closes while guiding: the route goes, guidance ends, fixes go on.
  CloseAllMaps();
  // The route is gone as soon as the maps close, before another fix comes in.
  EXPECT_FALSE(RoutePresent());
  EXPECT_FALSE(guidance.active);
  rig.Fix({GridPoint(1, 3).x, GridPoint(1, 3).y}, 90, 40);
  EXPECT_EQ(guidance.currentStep, -1);
}

TEST_F(GuideTest, NearTheDestinationOffRouteEndsGuidance) {
  const MapPoint dest{GridPoint(0, 3).x, GridPoint(0, 3).y};
  ASSERT_TRUE(rig.RouteBetween({GridPoint(0, 0).x + 50, GridPoint(0, 0).y}, dest));
  // Stops short of arrival: on the last step, with less than 61 units to go. The two assertions
  // after it confirm that the drive ended for this reason.
  rig.DriveLine(RouteLine(), 36, [&] {
    return guidance.currentStep == route.stepCount - 1 && guidance.distanceToManeuver < 61;
  });
  ASSERT_TRUE(guidance.active);
  ASSERT_LT(guidance.distanceToManeuver, 61);
  // Off the street beside the destination: no re-route, arrival.
  rig.Fix({uiFix.x, uiFix.y + 200}, 0, 20);
  EXPECT_EQ(rig.Count("re-route"), 0);
  EXPECT_FALSE(guidance.active);
}

TEST(Guidance, TheStatusButtonSaysWhatIsChosen) {
  GuideRig rig;
  ASSERT_TRUE(rig.Open());
  Settings saved = settings;
  settings.speakTime = 0;
  settings.speakSpeed = 1;
  settings.speakHdgLoc = 1;
  settings.speakEta = 0;
  settings.speakAltitude = 1;
  settings.speakNextTurn = 0;
  uiFix = GpsFix{};
  rig.Fix({GridPoint(2, 2).x + 100, GridPoint(2, 2).y + 5}, 90, 40);
  uiFix.altitude = 120;
  SayStatus();
  std::vector<std::string> said;
  for (const TraceEvent& e : rig.Events())
    if (e.event == "prompt") said.push_back(e.detail);
  // Heading with location, speed and altitude are switched on and give one prompt each, in that
  // order; the three switched off give none.
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0].rfind("Going East on Row", 0), 0u) << said[0];
  EXPECT_EQ(said[1], "speed is forty");
  EXPECT_EQ(said[2], "altitude is one hundred twenty meters");
  // Without a fix: the wait and the satellites tracked.
  StopSpeech();
  uiFix.valid = 0;
  guidanceHooks.satellitesTracked = [] { return 3; };
  std::remove(rig.tracePath.c_str());
  SayStatus();
  said.clear();
  for (const TraceEvent& e : rig.Events())
    if (e.event == "prompt") said.push_back(e.detail);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Waiting for GPS Fix");
  EXPECT_EQ(said[1], "three satellites tracked");
  StopSpeech();
  settings = saved;
  rig.Close();
}

TEST(Guidance, WithoutARouteTheStreetAheadIsFollowed) {
  GuideRig rig;
  ASSERT_TRUE(rig.Open());
  uiFix = GpsFix{};
  rig.Fix({GridPoint(2, 2).x + 100, GridPoint(2, 2).y + 5}, 90, 40);
  EXPECT_TRUE(guidance.onRoad);
  EXPECT_TRUE(bool(guidance.aheadNode));
  // The same position is tried with both headings: going east the node ahead is the crossing at
  // column index 3, going west the one at index 2.
  EXPECT_EQ(Position(guidance.aheadNode).x, GridPoint(2, 3).x);
  EXPECT_STREQ(guidance.currentStreet.c_str(), "Row 3 St");
  rig.Fix({GridPoint(2, 2).x + 100, GridPoint(2, 2).y + 5}, 270, 40);
  EXPECT_EQ(Position(guidance.aheadNode).x, GridPoint(2, 2).x);
  rig.Close();
}

}  // namespace
