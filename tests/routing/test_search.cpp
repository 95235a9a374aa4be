// Route search on small maps: one-hop routes, one-ways, Fastest and Shortest,
// the toll and freeway options, via points, the failure path, the exact
// search as a bound, and damaged maps.
#include <algorithm>
#include <cstring>
#include <random>

#include "core/files.h"
#include "display/view.h"
#include "tests/routing/routing_fixture.h"

namespace {

const int32_t X0 = 3000000, Y0 = 4000000;

// A 3 x 3 grid of streets 500 units apart: FIRST/SECOND/THIRD ST run east,
// A/B/C AVE run north. B AVE is one-way north and SECOND ST one-way east.
struct Grid {
  MapWriter w;
  int32_t h[3], v[3];
};

Grid MakeGrid(bool oneWays) {
  Grid g;
  g.w.kind = 64;
  g.w.title = "Grid";
  const char* hn[3] = {"FIRST ST", "SECOND ST", "THIRD ST"};
  const char* vn[3] = {"A AVE", "B AVE", "C AVE"};
  for (int r = 0; r < 3; r++) {
    std::vector<WriterEntry> p = {{X0, Y0 + 500 * r}, {X0 + 500, Y0 + 500 * r}, {X0 + 1000, Y0 + 500 * r}};
    p[1].node = true;
    if (oneWays && r == 1) p[0].segmentFlags = p[1].segmentFlags = SegmentForwardOpen;
    g.h[r] = AddStreet(g.w, hn[r], 4, p);
  }
  for (int c = 0; c < 3; c++) {
    std::vector<WriterEntry> p = {{X0 + 500 * c, Y0}, {X0 + 500 * c, Y0 + 500}, {X0 + 500 * c, Y0 + 1000}};
    p[1].node = true;
    if (oneWays && c == 1) p[0].segmentFlags = p[1].segmentFlags = SegmentForwardOpen;
    g.v[c] = AddStreet(g.w, vn[c], 4, p);
  }
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) Junction(g.w, g.h[r], c, g.v[c], r);
  return g;
}

// Points just off the middle of each of the grid's 12 stretches.
std::vector<MapPoint> GridStretchPoints() {
  std::vector<MapPoint> pts;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 2; c++) pts.push_back(MapPoint{X0 + 500 * c + 250, Y0 + 500 * r + 7});
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 2; r++) pts.push_back(MapPoint{X0 + 500 * c - 7, Y0 + 500 * r + 250});
  return pts;
}

// Two ways from WEST RD to EAST RD: DIRECT RD straight along y = 0 (2000
// units) and DETOUR RD over y = 400 (about 2500 units).
struct TwoWays {
  MapWriter w;
  int32_t direct, detour;
};

TwoWays MakeTwoWays(int directClass, int detourClass, int16_t directFlags, int16_t detourFlags) {
  TwoWays t;
  t.w.kind = 64;
  t.w.title = "Two Ways";
  const int32_t west = AddStreet(t.w, "WEST RD", 4, {{X0 - 500, Y0}, {X0, Y0}});
  const int32_t east = AddStreet(t.w, "EAST RD", 4, {{X0 + 2000, Y0}, {X0 + 2500, Y0}});
  std::vector<WriterEntry> d = {{X0, Y0}, {X0 + 2000, Y0}};
  if (directFlags >= 0) d[0].segmentFlags = directFlags;
  t.direct = AddStreet(t.w, "DIRECT RD", directClass, d);
  std::vector<WriterEntry> e = {{X0, Y0}, {X0 + 200, Y0 + 400}, {X0 + 1800, Y0 + 400}, {X0 + 2000, Y0}};
  if (detourFlags >= 0) e[0].segmentFlags = detourFlags;
  t.detour = AddStreet(t.w, "DETOUR RD", detourClass, e);
  Junction(t.w, west, 1, t.direct, 0);
  Junction(t.w, west, 1, t.detour, 0);
  Junction(t.w, t.direct, 1, east, 0);
  Junction(t.w, t.detour, 3, east, 0);
  return t;
}

// Whether any hop of the result lies on the record.
bool UsesRecord(const RouteSearchResult& r, const uint8_t* record) {
  for (int32_t k = 0; k < r.count; k++)
    if (RecordOf(r.hops[k].at) == record) return true;
  return false;
}

uint32_t PathLengthOf(const RouteSearchResult& r) {
  uint32_t total = 0;
  for (int32_t k = 0; k < r.count; k++) {
    const RouteHop& h = r.hops[k];
    total += uint32_t(SegmentLength(h.from.at < h.at.at ? h.from : h.at));
  }
  return total;
}

struct SearchTest : RoutingTest {
  WriterLayout layout;
  MapFile* map = nullptr;
  const uint8_t* Record(int32_t r) { return map->dataStart + layout.records[r].dataOffset; }
  void OpenFixture(const MapWriter& w) {
    map = Open(Write(w, "fixture.mlp", &layout));
    ASSERT_TRUE(map);
  }
};

}  // namespace

TEST_F(SearchTest, EveryGridPairGivesADrivableRouteNoDearerThanTheExactOne) {
  Grid g = MakeGrid(true);
  OpenFixture(g.w);
  const std::vector<MapPoint> pts = GridStretchPoints();
  int32_t routes = 0;
  for (size_t a = 0; a < pts.size(); a++)
    for (size_t b = 0; b < pts.size(); b++) {
      if (a == b) continue;
      ASSERT_TRUE(Endpoints(pts[a], pts[b]));
      const std::string label = std::to_string(a) + "->" + std::to_string(b);
      RouteSearchResult fast = RunRouteSearch(Options(0));
      RouteSearchResult exact = RunRouteSearch(Options(0, 0, 0, 0, true));
      RouteSearchResult shortFast = RunRouteSearch(Options(4, 1));
      ASSERT_EQ(fast.code, 0) << label;
      ASSERT_EQ(exact.code, 0) << label;
      ASSERT_EQ(shortFast.code, 0) << label;
      ExpectDrivableRoute(fast, label);
      ExpectDrivableRoute(shortFast, label);
      EXPECT_LE(exact.cost, fast.cost) << label;
      EXPECT_LE(PathLengthOf(shortFast), PathLengthOf(fast)) << label;
      FreeBlock(fast.hops);
      FreeBlock(exact.hops);
      FreeBlock(shortFast.hops);
      routes++;
    }
  EXPECT_EQ(routes, 132);
}

TEST_F(SearchTest, OneWaysForceTheWayRound) {
  Grid g = MakeGrid(true);
  OpenFixture(g.w);
  // From the middle of B AVE's northern stretch to its southern one: B AVE
  // runs north only, so the route leaves it and comes back round.
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 500 - 7, Y0 + 750}, MapPoint{X0 + 500 - 7, Y0 + 250}));
  RouteSearchResult r = RunRouteSearch(Options());
  ASSERT_EQ(r.code, 0);
  ExpectDrivableRoute(r, "B AVE south");
  EXPECT_GT(r.count, 3);
  FreeBlock(r.hops);
  // Northward along it is one hop.
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 500 - 7, Y0 + 200}, MapPoint{X0 + 500 - 7, Y0 + 400}));
  r = RunRouteSearch(Options());
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.count, 1);
  FreeBlock(r.hops);
}

TEST_F(SearchTest, DestinationAheadOnTheSameStretchIsOneHopWithOneStartOutEntry) {
  Grid g = MakeGrid(false);
  OpenFixture(g.w);
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 100, Y0 + 5}, MapPoint{X0 + 400, Y0 + 5}));
  ASSERT_EQ(ComputeRouteWith(Options()), 0);
  ASSERT_EQ(route.stepCount, 2);
  EXPECT_EQ(route.steps[1].maneuver, ManeuverArrive);
  // 300 units east, as ground distance at the map's latitude.
  EXPECT_EQ(route.totalLength, uint32_t((300 * LatitudeFactor(Y0 + 5) + 512) >> 10));
}

TEST_F(SearchTest, OptionsChooseBetweenTwoWays) {
  struct Case {
    const char* label;
    int directClass, detourClass;
    int16_t directFlags, detourFlags;
    RouteOptions options;
    bool direct;  // the route takes DIRECT RD
  };
  const int16_t two = SegmentTwoWay;
  const Case cases[] = {
      {"fastest takes the fast detour", 6, 0, -1, -1, Options(2, 0), false},
      {"shortest takes the short slow road", 6, 0, -1, -1, Options(2, 1), true},
      {"toll ignored without the option", 4, 4, two | SegmentToll, -1, Options(2, 1), true},
      {"toll avoided with the option", 4, 4, two | SegmentToll, -1, Options(2, 1, 0, 1), false},
      {"penalised avoided without the option", 4, 4, two | SegmentPenalised, -1, Options(2, 1), false},
      {"freeway kept when neutral", 1, 4, SegmentForwardOpen, -1, Options(2, 1), true},
      {"freeway avoided", 1, 4, SegmentForwardOpen, -1, Options(2, 1, 2), false},
      {"two-way class 1 is no freeway", 1, 4, -1, -1, Options(2, 1, 2), true},
  };
  for (const Case& c : cases) {
    ResetMapSet();
    TwoWays t = MakeTwoWays(c.directClass, c.detourClass, c.directFlags, c.detourFlags);
    OpenFixture(t.w);
    ASSERT_TRUE(Endpoints(MapPoint{X0 - 300, Y0 + 3}, MapPoint{X0 + 2300, Y0 + 3})) << c.label;
    RouteSearchResult r = RunRouteSearch(c.options);
    ASSERT_EQ(r.code, 0) << c.label;
    ExpectDrivableRoute(r, c.label);
    EXPECT_EQ(UsesRecord(r, Record(t.direct)), c.direct) << c.label;
    EXPECT_EQ(UsesRecord(r, Record(t.detour)), !c.direct) << c.label;
    FreeBlock(r.hops);
  }
}

TEST_F(SearchTest, FailuresBecomeTheirMessages) {
  struct Case {
    int32_t code;
    bool vias;
    const char* text;
  };
  const Case cases[] = {
      {kRouteOutOfMemory, false, "Insufficient Memory to find directions."},
      {kRouteNoPath, false, "Unable to Find Route."},
      {kRouteNoPath, true, "Unable to Find Route. Make sure point is on a through street"},
      {kRouteCostOverflow, false, "Error encountered processing directions. Code: 8235"},
      {8011, true, "Error encountered processing directions. Code: 8011"},
  };
  for (const Case& c : cases) EXPECT_STREQ(RouteFailureText(c.code, c.vias).text, c.text);

  // A street on its own island cannot be reached: the command reports it.
  MapWriter w = MakeGrid(false).w;
  AddStreet(w, "ISLAND RD", 4, {{X0 + 5000, Y0}, {X0 + 5600, Y0}});
  OpenFixture(w);
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 5300, Y0 + 5}));
  ShownMessages().clear();
  EXPECT_FALSE(ComputeRoute());
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(ShownMessages()[0], "Unable to Find Route.");
  EXPECT_FALSE(RoutePresent());
  EXPECT_EQ(routeStart.status, EndpointSet);

  // A point far from every street is no endpoint.
  ShownMessages().clear();
  EXPECT_FALSE(SetEndpointFromPoint(false, MapPoint{X0 + 20000, Y0 + 20000}, "Nowhere"));
  EXPECT_EQ(routeDestination.status, EndpointNotSet);
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(ShownMessages()[0], "This location cannot be used.");
}

TEST_F(SearchTest, ViaPointsAreVisitedInOrder) {
  Grid g = MakeGrid(false);
  OpenFixture(g.w);
  // From FIRST ST's west stretch to its east stretch through THIRD ST.
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 750, Y0 + 5}));
  ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 + 250, Y0 + 1005})));
  ASSERT_EQ(viaCount, 1);
  EXPECT_EQ(viaPoints[0].record, Record(g.h[2]));
  EXPECT_EQ(viaPoints[0].position.x, X0 + 250);  // the middle of the stretch
  RouteSearchResult r = RunRouteSearch(Options());
  ASSERT_EQ(r.code, 0);
  ExpectDrivableRoute(r, "via THIRD ST");
  EXPECT_TRUE(UsesRecord(r, Record(g.h[2])));
  FreeBlock(r.hops);
  // Adding the start's own stretch as a via point is refused.
  EXPECT_FALSE(CanAddVia(HitAtPoint(MapPoint{X0 + 100, Y0 + 5})));
  // A via point on an island fails the route with the through-street hint.
  ResetMapSet();
  MapWriter w = MakeGrid(false).w;
  AddStreet(w, "ISLAND RD", 4, {{X0 + 5000, Y0}, {X0 + 5600, Y0}});
  OpenFixture(w);
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 750, Y0 + 5}));
  ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 + 5300, Y0 + 5})));
  ShownMessages().clear();
  EXPECT_FALSE(ComputeRoute());
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(ShownMessages()[0], "Unable to Find Route. Make sure point is on a through street");
}

TEST_F(SearchTest, ReverseSwapsEndpointsAndTurnsViaOrderAround) {
  Grid g = MakeGrid(false);
  OpenFixture(g.w);
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 750, Y0 + 1005}));
  const MapPoint vias[3] = {{X0 - 7, Y0 + 250}, {X0 - 7, Y0 + 750}, {X0 + 250, Y0 + 1005}};
  for (const MapPoint& v : vias) ASSERT_TRUE(AppendVia(HitAtPoint(v)));
  const uint8_t* startRecord = routeStart.record;
  Reverse();
  EXPECT_EQ(routeDestination.record, startRecord);
  EXPECT_STREQ(routeStart.name.text, "End");
  ASSERT_EQ(viaCount, 3);
  EXPECT_EQ(viaPoints[0].position.x, X0 + 250);
  EXPECT_EQ(viaPoints[2].position.y, Y0 + 250);
  EXPECT_EQ(ComputeRouteWith(Options()), 0);
}

TEST_F(SearchTest, DamagedMapsEndInARouteFailureNeverACrash) {
  Grid g = MakeGrid(true);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildMapFile(g.w, bytes, error, &layout));
  const std::vector<MapPoint> pts = GridStretchPoints();
  std::mt19937 random(11);
  int32_t failures = 0, routes = 0;
  for (int round = 0; round < 60; round++) {
    ResetMapSet();
    std::vector<uint8_t> damaged = bytes;
    const uint32_t start = layout.dataStart + 8;
    for (int k = 0; k < 6; k++) damaged[start + random() % (damaged.size() - start)] ^= uint8_t(1 + random() % 255);
    const std::string path = (card / ("damaged" + std::to_string(round) + ".mlp")).string();
    WriteBytes(path, damaged);
    MapFile* m = nullptr;
    if (FatalCode([&] { m = Open(path); }) != 0 || !m) continue;
    if (!Endpoints(pts[random() % pts.size()], pts[random() % pts.size()])) continue;
    const int32_t code = ComputeRouteWith(Options(random() % 5));
    if (code == 0) routes++;
    else failures++;
    EXPECT_EQ(code == 0, RoutePresent());
    EXPECT_FALSE(routeFailureMode);
  }
  EXPECT_GT(routes + failures, 0);
}

TEST_F(SearchTest, APlaceLiesOnItsAddressStreetWhenNearElseOnTheNearestStreet) {
  MapWriter w = MakeGrid(false).w;
  // A place just north of FIRST ST whose address names THIRD ST.
  const int32_t place = AddPoint(w, X0 + 250, Y0 + 40, "RESTAURANTS", "THE CORNER", "1 THIRD ST", 3);
  OpenFixture(w);
  static MapPoint hitAt;
  static const uint8_t* hitRecord;
  static MapFile* hitMap;
  routeHooks.lookupAddress = [](const char*, RouteHit* hits, int32_t) {
    hits[0] = RouteHit{};
    hits[0].record = hitRecord;
    hits[0].map = hitMap;
    hits[0].pointIndex = 0;
    hits[0].end0 = MapPoint{X0, hitAt.y};
    hits[0].end1 = MapPoint{X0 + 500, hitAt.y};
    hits[0].thousandths = (hitAt.x - X0) * 2;
    hits[0].resulting = hitAt;
    hits[0].side = SideLeft;
    return int32_t(1);
  };
  struct Case {
    int32_t hitY;        // the address hit on THIRD ST, or on a far street
    bool onAddress;      // the endpoint lies on the hit's street
  };
  const Case cases[] = {{Y0 + 1000, true}, {Y0 + 2500, false}};
  hitRecord = Record(2);  // THIRD ST
  hitMap = map;
  for (const Case& c : cases) {
    hitAt = MapPoint{X0 + 250, c.hitY};
    ASSERT_TRUE(SetEndpointFromPlace(true, Record(place), map));
    EXPECT_STREQ(routeStart.name.text, "The Corner 1 Third St");
    if (c.onAddress) {
      EXPECT_EQ(routeStart.record, Record(2)) << c.hitY;
      EXPECT_EQ(routeStart.position.y, c.hitY);
    } else {
      EXPECT_EQ(routeStart.record, Record(0)) << c.hitY;  // snapped to FIRST ST
      EXPECT_EQ(routeStart.position.y, Y0);
      EXPECT_EQ(routeStart.origin.y, Y0 + 40);
    }
  }
  routeHooks.lookupAddress = nullptr;
}

TEST_F(SearchTest, SpeedDataNamesOneWaysAndTheSpeedRange) {
  MapWriter w;
  w.kind = 64;
  w.title = "Speeds";
  struct Case {
    int roadClass;
    int16_t flags;
    bool northward;  // the street's points run north, else east
    bool metric;
    const char* text;
  };
  const Case cases[] = {
      {0, -1, false, false, "80 mph"},
      {4, SegmentForwardOpen, true, false, "One Way (N) 30-40 mph"},
      {3, -1, false, true, "64 km/h - 88 km/h"},
      {2, SegmentBackwardOpen, false, true, "One Way (W) 88-104 km/h"},
      {7, -1, true, false, "0 mph - 6 mph"},
  };
  std::vector<int32_t> records;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    const int32_t x = X0 + int32_t(i) * 2000;
    std::vector<WriterEntry> p = c.northward ? std::vector<WriterEntry>{{x, Y0}, {x, Y0 + 800}}
                                             : std::vector<WriterEntry>{{x, Y0}, {x + 800, Y0}};
    if (c.flags >= 0) p[0].segmentFlags = c.flags;
    records.push_back(AddStreet(w, "ROAD " + std::to_string(i), c.roadClass, p));
  }
  OpenFixture(w);
  for (size_t i = 0; i < records.size(); i++) {
    settings.useMetric = cases[i].metric ? 1 : 0;
    EXPECT_STREQ(SpeedDataText(Record(records[i]), 0).text, cases[i].text) << i;
  }
}

TEST_F(SearchTest, GpsStartSnapsByHeadingAndSpeed) {
  Grid g = MakeGrid(false);
  OpenFixture(g.w);
  static RouteFix fix;
  routeHooks.currentFix = [](RouteFix* f) {
    *f = fix;
    return true;
  };
  struct Case {
    int32_t speed, heading, dy;
    bool onStreet;
    uint8_t preference;
  };
  const Case cases[] = {
      {19, 90, 25, false, 0},  // slow and off the street: the fix stays the origin
      {20, 90, 25, true, 2},   // at 20 km/h on the street, heading along it: backward costs more
      {25, 270, 25, true, 1},  // heading against the points' direction
      {20, -1, 25, true, 0},   // no heading known: no preference
      {5, 90, 15, true, 0},    // close to the street, too slow for a preference
  };
  for (const Case& c : cases) {
    fix = RouteFix{true, X0 + 100, Y0 + c.dy, c.speed, c.heading};
    ASSERT_TRUE(SetEndpointFromGps(true, false)) << c.speed;
    EXPECT_EQ(routeStart.record, Record(g.h[0])) << c.speed;
    EXPECT_STREQ(routeStart.name.text, "First St at A Ave") << c.speed;
    EXPECT_EQ(routeStart.position.y, Y0);
    if (c.onStreet) {
      EXPECT_EQ(routeStart.origin.y, Y0) << c.speed;
      EXPECT_EQ(routeStart.side, SideNone) << c.speed;
    } else {
      EXPECT_EQ(routeStart.origin.y, Y0 + c.dy) << c.speed;
      EXPECT_EQ(routeStart.side, SideLeft) << c.speed;
    }
    EXPECT_EQ(routeStart.directionPreference, c.preference) << c.speed << " " << c.heading;
  }
  // Further from the corner the name gives the direction from it.
  fix = RouteFix{true, X0 + 280, Y0 + 5, 0, -1};
  ASSERT_TRUE(SetEndpointFromGps(true, false));
  EXPECT_STREQ(routeStart.name.text, "First St W of B Ave");
  routeHooks.currentFix = nullptr;
}

TEST_F(SearchTest, RerouteStartsAtTheFixAndDropsViasThatFail) {
  MapWriter w = MakeGrid(false).w;
  AddStreet(w, "ISLAND RD", 4, {{X0 + 5000, Y0}, {X0 + 5600, Y0}});
  OpenFixture(w);
  static RouteFix fix;
  routeHooks.currentFix = [](RouteFix* f) {
    *f = fix;
    return true;
  };
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 750, Y0 + 1005}));
  ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 + 5300, Y0 + 5})));
  fix = RouteFix{true, X0 + 1005, Y0 + 300, 30, 0};  // driving north on C AVE
  ShownMessages().clear();
  EXPECT_TRUE(RerouteFromPosition());
  EXPECT_TRUE(RoutePresent());
  EXPECT_EQ(viaCount, 0);
  EXPECT_EQ(routeStart.position.x, X0 + 1000);
  EXPECT_EQ(routeStart.directionPreference, 2);
  EXPECT_TRUE(ShownMessages().empty());  // quiet
  // Without a fix there is nothing to re-route from.
  fix.valid = false;
  EXPECT_FALSE(RerouteFromPosition());
  routeHooks.currentFix = nullptr;
}

TEST_F(SearchTest, IntersectionEndpointsAreNodesAndRouteFromThem) {
  MapWriter w = MakeGrid(true).w;
  AddStreet(w, "FAR RD", 4, {{X0 + 5000, Y0}, {X0 + 5600, Y0}});
  OpenFixture(w);
  const int32_t h1 = 1, v2 = 5;  // SECOND ST and C AVE cross at (X0 + 1000, Y0 + 500)
  ASSERT_TRUE(SetEndpointFromIntersection(true, map, Record(h1), Record(v2), "Second St & C Ave"));
  EXPECT_EQ(routeStart.atNode, 1);
  EXPECT_EQ(routeStart.position.x, X0 + 1000);
  EXPECT_EQ(routeStart.position.y, Y0 + 500);
  EXPECT_EQ(routeStart.pointIndex, 2);
  EXPECT_EQ(routeStart.pointIndex2, 2);
  EXPECT_EQ(routeStart.side, SideNone);
  // FIRST ST and A AVE meet at the grid's corner: a destination at a node.
  ASSERT_TRUE(SetEndpointFromIntersection(false, map, Record(0), Record(3), "First St & A Ave"));
  EXPECT_EQ(routeDestination.position.x, X0);
  for (int effort : {0, 4}) {
    RouteSearchResult r = RunRouteSearch(Options(uint8_t(effort)));
    ASSERT_EQ(r.code, 0);
    ExpectDrivableRoute(r, "node to node");
    // The first hop is the stretch into the start node (entered at cost 1).
    const MapPoint begin = Position(r.hops[0].at);
    EXPECT_TRUE(begin.x == X0 + 1000 && begin.y == Y0 + 500);
    const MapPoint end = Position(r.hops[r.count - 1].at);
    EXPECT_TRUE(end.x == X0 && end.y == Y0);
    FreeBlock(r.hops);
  }
  ASSERT_EQ(ComputeRouteWith(Options()), 0);
  EXPECT_EQ(route.steps[0].record != nullptr, true);  // no start pseudo-step: step 0 is a stretch
  // Streets that do not come within 1000 units (by the sum of the axes) do not cross.
  ShownMessages().clear();
  EXPECT_FALSE(SetEndpointFromIntersection(true, map, Record(0), Record(6), "First St & Far Rd"));
  EXPECT_EQ(routeStart.status, EndpointNotSet);
  EXPECT_EQ(ShownMessages().size(), 1u);
}

TEST_F(SearchTest, SamePointRoutesArriveAtOnceAndClosingTheMapDropsTheRoute) {
  Grid g = MakeGrid(false);
  OpenFixture(g.w);
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 250, Y0 + 5}));
  ASSERT_EQ(ComputeRouteWith(Options()), 0);
  EXPECT_EQ(route.totalLength, 0u);
  EXPECT_EQ(route.steps[route.stepCount - 1].maneuver, ManeuverArrive);
  // Closing the map the route runs through clears route and endpoints.
  CloseMap(map);
  map = nullptr;
  EXPECT_FALSE(RoutePresent());
  EXPECT_EQ(routeStart.status, EndpointNotSet);
  EXPECT_EQ(routeDestination.status, EndpointNotSet);
}

TEST_F(SearchTest, PassedViaPointsAreDroppedWhenReRouting) {
  Grid g = MakeGrid(false);
  OpenFixture(g.w);
  ASSERT_TRUE(Endpoints(MapPoint{X0 + 250, Y0 + 5}, MapPoint{X0 + 750, Y0 + 1005}));
  // Through A AVE's north stretch, then THIRD ST's west stretch.
  ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 - 7, Y0 + 750})));
  ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 + 250, Y0 + 1005})));
  ASSERT_EQ(ComputeRouteWith(Options()), 0);
  // Guidance stands at the step after the first via point's stretch; the
  // fix is on THIRD ST's west stretch, between the via points.
  static int32_t current;
  current = -1;
  for (int32_t i = 0; i < route.stepCount; i++)
    if (route.steps[i].record == viaPoints[0].record && current < 0) current = i + 1;
  ASSERT_GT(current, 0);
  routeHooks.guidanceStep = [] { return current; };
  static RouteFix fix;
  fix = RouteFix{true, X0 + 100, Y0 + 1003, 30, 90};
  routeHooks.currentFix = [](RouteFix* f) {
    *f = fix;
    return true;
  };
  DropPassedVias();
  ASSERT_EQ(viaCount, 1);
  EXPECT_EQ(viaPoints[0].record, Record(g.h[2]));
  routeHooks.guidanceStep = nullptr;
  routeHooks.currentFix = nullptr;
}
