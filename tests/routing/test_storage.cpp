// Saved routes: save, close the maps, recall; one entry per title; missing
// maps; the saved options; truncated and hostile files.
#include <filesystem>

#include "core/files.h"
#include "routing/storage.h"
#include "tests/routing/routing_fixture.h"

namespace {

// Each test plans a route on a small map, stores it with SaveRoute and then gets at the stored
// entry, either through the saved list or as that entry's own record stream. Route, endpoints, via
// points, settings and shown messages are shared global state. Values to compare are therefore
// copied before the maps close, and messages are cleared before a call whose message is checked. A
// SavedRouteList has to be filled by LoadSavedRoutes before its entries are used.
const int32_t X0 = 3000000, Y0 = 4000000;

// Two blocks of streets: a ladder of three rungs between two rails.
MapWriter MakeLadder() {
  MapWriter w;
  w.kind = 64;
  w.title = "Ladder";
  const int32_t west = AddStreet(w, "WEST RAIL", 4, {{X0, Y0}, {X0, Y0 + 500}, {X0, Y0 + 1000}});
  const int32_t east = AddStreet(w, "EAST RAIL", 4, {{X0 + 800, Y0}, {X0 + 800, Y0 + 500}, {X0 + 800, Y0 + 1000}});
  for (int r = 0; r < 3; r++) {
    // Rung r runs at Y0 + 500 * r, the height of point r on both rails, so r serves as the rail's
    // point index in both junctions. RUNG 3 (r = 2) joins the rails at Y0 + 1000.
    const int32_t rung = AddStreet(w, "RUNG " + std::to_string(r + 1), 5, {{X0, Y0 + 500 * r}, {X0 + 800, Y0 + 500 * r}});
    Junction(w, west, r, rung, 0);
    Junction(w, east, r, rung, 1);
  }
  return w;
}

struct StorageTest : RoutingTest {
  std::string mapPath;
  void SetUp() override {
    RoutingTest::SetUp();
    savedRouteSelection = 0;
    mapPath = Write(MakeLadder(), "ladder.mlp");
    ASSERT_TRUE(Open(mapPath));
    // Fixed here so that no test plans with options another test has changed.
    settings.routeEffort = 2;
    settings.freeways = 0;
    settings.avoidTolls = 0;
    settings.routeShortest = 0;
  }
  // The ASSERT macros return from the enclosing function, which must therefore be void.
  void Plan(MapPoint a, MapPoint b) {
    ASSERT_TRUE(Endpoints(a, b));
    ASSERT_TRUE(ComputeRoute());
  }
  // Copies entry i of the saved list into inner and returns its record 0, the title. The read
  // moves the stream, so callers seek to the record they want afterwards.
  static MapString SavedBytes(int32_t i, RecordStream& inner) {
    SavedRouteList list;
    LoadSavedRoutes(list);
    list.file.Seek(uint32_t(i));
    list.file.ReadStream(inner);
    MapString title;
    inner.Seek(0);
    inner.ReadText(title);
    return title;
  }
};

}  // namespace

TEST_F(StorageTest, RecallAfterClosingTheMapsGivesTheSameRoute) {
  Plan(MapPoint{X0 - 5, Y0 + 200}, MapPoint{X0 + 805, Y0 + 800});
  // The via point lies on RUNG 3, at the top of the ladder, so the saved route has more to restore
  // than its two endpoints.
  ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 + 400, Y0 + 1005})));
  ASSERT_TRUE(ComputeRoute());
  const uint32_t cost = route.cost, length = route.totalLength;
  const int32_t steps = route.stepCount;
  ASSERT_TRUE(SaveRoute(nullptr));
  CloseAllMaps();
  EXPECT_FALSE(RoutePresent());
  EXPECT_EQ(viaCount, 0);

  SavedRouteList list;
  LoadSavedRoutes(list);
  ASSERT_EQ(list.count, 1);
  MapString lines[3];
  ASSERT_TRUE(SavedRouteLines(list, 0, lines));
  EXPECT_STREQ(lines[0].text, "Start");
  EXPECT_STREQ(lines[1].text, "To: End");
  EXPECT_FALSE(lines[2].IsEmpty());
  ASSERT_TRUE(RecallSavedRoute(list, 0));
  EXPECT_TRUE(RoutePresent());
  EXPECT_EQ(route.cost, cost);
  EXPECT_EQ(route.totalLength, length);
  EXPECT_EQ(route.stepCount, steps);
  EXPECT_EQ(viaCount, 1);
  EXPECT_STREQ(routeStart.name.text, "Start");
}

TEST_F(StorageTest, SavingTwiceKeepsOneEntryAtTheTop) {
  Plan(MapPoint{X0 - 5, Y0 + 200}, MapPoint{X0 + 805, Y0 + 800});
  ASSERT_TRUE(SaveRoute(nullptr));
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 805, Y0 + 200}, MapPoint{X0 - 5, Y0 + 700}));
  // A different start name gives a different title, so this save adds a second entry instead of
  // replacing the first.
  routeStart.name = "Other";
  ASSERT_TRUE(SaveRoute(nullptr));
  Plan(MapPoint{X0 - 5, Y0 + 200}, MapPoint{X0 + 805, Y0 + 800});
  ASSERT_TRUE(SaveRoute(nullptr));
  SavedRouteList list;
  LoadSavedRoutes(list);
  // The third save has the first one's title again: three saves leave two entries, with the
  // repeated one back at index 0.
  ASSERT_EQ(list.count, 2);
  MapString lines[3];
  SavedRouteLines(list, 0, lines);
  EXPECT_STREQ(lines[0].text, "Start");
  SavedRouteLines(list, 1, lines);
  EXPECT_STREQ(lines[0].text, "Other");
  MoveSavedRouteToTop(list, 1);
  LoadSavedRoutes(list);
  SavedRouteLines(list, 0, lines);
  EXPECT_STREQ(lines[0].text, "Other");
  DeleteSavedRoute(list, 0);
  // Index 0 again, because the remaining entry moves up after the first deletion.
  DeleteSavedRoute(list, 0);
  EXPECT_FALSE(FileExists(SavedRoutesPath().text));  // an empty list leaves no file
}

TEST_F(StorageTest, SavedOptionsApplyToTheRecallOnly) {
  settings.freeways = 2;
  settings.avoidTolls = 1;
  Plan(MapPoint{X0 - 5, Y0 + 200}, MapPoint{X0 + 805, Y0 + 800});
  ASSERT_TRUE(SaveRoute(nullptr));
  RecordStream inner;
  SavedBytes(0, inner);
  // Record 0 is the title and record 1 the options block.
  inner.Seek(1);
  uint8_t block[kSavedBlockSize];
  ASSERT_TRUE(inner.ReadExact(block, sizeof block));
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 2);
  EXPECT_EQ(block[2], 2);
  EXPECT_EQ(block[4 + 29], EndpointSet);

  settings.freeways = 0;
  settings.avoidTolls = 0;
  inner.Seek(0);
  ASSERT_TRUE(RecallRoute(inner));
  EXPECT_EQ(settings.freeways, 0);
  EXPECT_EQ(settings.avoidTolls, 0);
}

TEST_F(StorageTest, AMissingMapFileCannotBeLoaded) {
  Plan(MapPoint{X0 - 5, Y0 + 200}, MapPoint{X0 + 805, Y0 + 800});
  ASSERT_TRUE(SaveRoute(nullptr));
  CloseAllMaps();
  std::filesystem::remove(mapPath);
  SavedRouteList list;
  LoadSavedRoutes(list);
  ShownMessages().clear();
  EXPECT_FALSE(RecallSavedRoute(list, 0));
  ASSERT_FALSE(ShownMessages().empty());
  // Checks the last message, so others may come before it.
  EXPECT_EQ(ShownMessages().back(), "Unable to load Original Maps");
  EXPECT_FALSE(RoutePresent());
}

TEST_F(StorageTest, TruncatedAndHostileRoutesAreUnreadable) {
  Plan(MapPoint{X0 - 5, Y0 + 200}, MapPoint{X0 + 805, Y0 + 800});
  ASSERT_TRUE(SaveRoute(nullptr));
  RecordStream inner;
  SavedBytes(0, inner);
  const std::vector<uint8_t> good(inner.data, inner.data + inner.used);

  // Every shorter record stream fails cleanly.
  for (uint32_t n = 0; n < good.size(); n++) {
    RecordStream s;
    s.LoadBytes(good.data(), n);
    ShownMessages().clear();
    EXPECT_FALSE(RecallRoute(s)) << n;
    ASSERT_FALSE(ShownMessages().empty()) << n;
    EXPECT_EQ(ShownMessages().back(), "Saved Route Unreadable") << n;
  }

  // Hostile fields of the options block and counts.
  struct Case {
    const char* label;
    int32_t record;   // which record of the saved route
    uint32_t offset;  // byte in its payload
    uint8_t value;
  };
  // The endpoints start at bytes 4 and 36 of the options block, 32 apart, each with its status at
  // offset 29 and its point index at 24. The start lies on WEST RAIL, which has three points, so
  // an index containing 0xF0 is past its end.
  const Case cases[] = {
      {"start status 7", 1, 4 + 29, 7},
      {"destination not set", 1, 36 + 29, 0},
      {"start point index past the street", 1, 4 + 24, 0xF0},
      {"via count huge", 2, 1, 0xFF},
      {"reference count too small", 3, 0, 1},
  };
  for (const Case& c : cases) {
    RecordStream s;
    s.LoadBytes(good.data(), uint32_t(good.size()));
    s.Seek(uint32_t(c.record));
    const uint8_t *start, *end;
    ASSERT_TRUE(s.Peek(&start, &end)) << c.label;
    // Keeps the write below inside the record's payload.
    ASSERT_LT(c.offset, uint32_t(end - start)) << c.label;
    // Peek points into the stream's own bytes, so RecallRoute reads the changed value.
    const_cast<uint8_t*>(start)[c.offset] = c.value;
    ShownMessages().clear();
    EXPECT_FALSE(RecallRoute(s)) << c.label;
    ASSERT_FALSE(ShownMessages().empty()) << c.label;
    EXPECT_EQ(ShownMessages().back(), "Saved Route Unreadable") << c.label;
  }
}
