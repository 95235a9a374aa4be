// Routes on real maps compiled from OpenStreetMap extracts, whole and tiled:
// random pairs of street positions, each route drivable, the exact search
// never dearer than the pool search, Shortest never longer than Fastest,
// tiled and whole maps alike, saved routes recalled, and the directions of a
// known drive.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "guidance/directions.h"
#include "routing/storage.h"
#include "tests/routing/routing_fixture.h"
#include "tests/tempfolder.h"
#include "tools/mapbuild/build.h"

namespace fs = std::filesystem;

namespace {

// The folders the extracts were compiled into, removed when the run ends.
struct CompiledFolders {
  std::vector<fs::path> folders;
  ~CompiledFolders() {
    std::error_code ec;
    for (const fs::path& f : folders) fs::remove_all(f, ec);
  }
};

// Compiles an extract once per run into a folder of its own; the map files.
const std::vector<std::string>& CompiledMaps(const std::string& extract, double tileKm) {
  static CompiledFolders compiled;
  static std::map<std::string, std::vector<std::string>> cache;
  const std::string key = extract + "@" + std::to_string(tileKm);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::vector<std::string>& files = cache[key];
  const std::string input = std::string(QM_DATA_DIR) + "/osm/" + extract;
  if (!fs::exists(input)) return files;
  const fs::path out = FreshTempFolder("qm-routing-real-");
  if (out.empty()) return files;
  compiled.folders.push_back(out);
  BuildJob job;
  job.inputs.push_back(input);
  job.outDir = out.string();
  job.options.tileKm = tileKm;
  job.quiet = true;
  job.check = false;
  BuildResult result;
  std::string error;
  if (!RunBuild(job, &result, &error)) return files;
  files = result.files;
  return files;
}

struct RealDataTest : RoutingTest {
  std::vector<MapFile*> maps;

  bool OpenAll(const std::string& extract, double tileKm) {
    const std::vector<std::string>& files = CompiledMaps(extract, tileKm);
    if (files.empty()) return false;
    for (const std::string& f : files) {
      const fs::path copy = card / fs::path(f).filename();
      fs::copy_file(f, copy, fs::copy_options::overwrite_existing);
      MapFile* m = Open(copy.string());
      EXPECT_TRUE(m) << f;
      if (m) maps.push_back(m);
    }
    return !maps.empty();
  }

  // Random points a few units off the middle of random street stretches.
  std::vector<MapPoint> StreetPositions(int32_t count, uint32_t seed) {
    std::vector<std::pair<MapFile*, const uint8_t*>> streets;
    for (MapFile* m : maps) {
      MapWalk w;
      StartMapWalk(w, m);
      while (const uint8_t* r = NextMapRecord(w))
        if (RecordKind(r) == 8 && RecordPointCount(r) >= 2) streets.push_back({m, r});
    }
    std::mt19937 random(seed);
    std::vector<MapPoint> out;
    while (int32_t(out.size()) < count && !streets.empty()) {
      const auto& s = streets[random() % streets.size()];
      int32_t n = 0;
      const MapPoint* p = DecodeRecordPoints(s.first, s.second, &n);
      const int32_t i = int32_t(random() % uint32_t(n - 1));
      out.push_back(MapPoint{(p[i].x + p[i + 1].x) / 2 + 3, (p[i].y + p[i + 1].y) / 2 + 3});
    }
    return out;
  }
};

uint32_t HopLength(const RouteSearchResult& r) {
  uint32_t total = 0;
  const int32_t code = FatalCode([&] {
    for (int32_t k = 0; k < r.count; k++)
      total += uint32_t(SegmentLength(r.hops[k].from.at < r.hops[k].at.at ? r.hops[k].from : r.hops[k].at));
  });
  EXPECT_EQ(code, 0);
  return total;
}

struct Extract {
  const char* file;
  double tileKm;
};

// Routes between random pairs: each found route is drivable, the exact
// search's cost is never above the pool search's, Shortest is never longer
// than Fastest; returns the costs by pair (0 for no route).
std::vector<uint32_t> CheckPairs(const std::vector<MapPoint>& pts, const char* label) {
  std::vector<uint32_t> costs;
  int32_t found = 0;
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    const std::string pair = std::string(label) + " pair " + std::to_string(i / 2);
    if (!RoutingTest::Endpoints(pts[i], pts[i + 1])) {
      costs.push_back(0);
      continue;
    }
    RouteSearchResult exact = RunRouteSearch(RoutingTest::Options(2, 0, 0, 0, true));
    RouteSearchResult pool = RunRouteSearch(RoutingTest::Options(2));
    RouteSearchResult shortest = RunRouteSearch(RoutingTest::Options(2, 1, 0, 0, true));
    EXPECT_EQ(exact.code == 0, pool.code == 0 || exact.code == 0) << pair;
    if (pool.code == 0) {
      found++;
      ExpectDrivableRoute(pool, pair);
      EXPECT_EQ(exact.code, 0) << pair;
      if (exact.code == 0) {
        EXPECT_LE(exact.cost, pool.cost) << pair;
      }
      EXPECT_EQ(shortest.code, 0) << pair;
      if (shortest.code == 0) {
        ExpectDrivableRoute(shortest, pair);
        // Lengths of the stretches driven whole; the two end stretches count
        // in full on both routes, so allow for them.
        EXPECT_LE(HopLength(shortest), HopLength(pool) + 16 * uint32_t(shortest.count) + 2000) << pair;
      }
    } else {
      EXPECT_EQ(pool.code, kRouteNoPath) << pair;
    }
    costs.push_back(exact.code == 0 ? exact.cost : 0);
    FreeBlock(exact.hops);
    FreeBlock(pool.hops);
    FreeBlock(shortest.hops);
  }
  // Most random pairs of a town's streets are connected.
  EXPECT_GT(found, int32_t(pts.size() / 2) * 7 / 10) << label;
  return costs;
}

}  // namespace

TEST_F(RealDataTest, RandomPairsWholeAndTiledGiveDrivableRoutesOfTheSameCost) {
  const Extract extracts[] = {{"neubrandenburg.osm.bz2", 0}, {"liechtenstein-2013-08-03.osm.pbf", 0}};
  int32_t tested = 0;
  for (const Extract& e : extracts) {
    ResetMapSet();
    maps.clear();
    if (!OpenAll(e.file, 0)) continue;
    tested++;
    const std::vector<MapPoint> pts = StreetPositions(300, 7);
    const std::vector<uint32_t> whole = CheckPairs(pts, e.file);

    ResetMapSet();
    maps.clear();
    ASSERT_TRUE(OpenAll(e.file, 3));
    EXPECT_GT(maps.size(), 1u) << e.file;
    const std::vector<uint32_t> tiled = CheckPairs(pts, (std::string(e.file) + " tiled").c_str());
    ASSERT_EQ(whole.size(), tiled.size());
    // Stretches cut at tile edges round their costs separately, and the
    // endpoints snap to the cut pieces: nine pairs in ten cost the same
    // within 2% (and a turn's 16). The few that differ by more are printed.
    int32_t both = 0, close = 0, same = 0;
    for (size_t i = 0; i < whole.size(); i++) {
      if (!whole[i] || !tiled[i]) continue;
      both++;
      const double diff = std::fabs(double(tiled[i]) - double(whole[i]));
      if (diff == 0) same++;
      if (diff <= 16 + 0.02 * whole[i]) close++;
      if (diff > 16 + 0.02 * whole[i])
        std::printf("%s pair %zu: cost %u whole, %u tiled\n", e.file, i, whole[i], tiled[i]);
    }
    std::printf("%s: %d pairs routed on both, %d of equal cost, %d within 2%% + 16\n", e.file, both, same, close);
    EXPECT_GE(close, both * 9 / 10) << e.file;
    EXPECT_GT(both, 0);
  }
  if (tested == 0) GTEST_SKIP() << "no extracts fetched";
}

TEST_F(RealDataTest, SavedRouteRecallsAfterReopeningTheTiledMaps) {
  if (!OpenAll("neubrandenburg.osm.bz2", 3)) GTEST_SKIP() << "extract not fetched";
  settings.routeEffort = 2;
  settings.freeways = 0;
  settings.avoidTolls = 0;
  // Across the town, over several tiles.
  ASSERT_TRUE(Endpoints(MapPoint{int32_t(13.2300 * 85116.05), int32_t(53.5750 * 111111.11)},
                        MapPoint{int32_t(13.2900 * 85116.05), int32_t(53.5400 * 111111.11)}));
  ASSERT_TRUE(ComputeRoute());
  const uint32_t cost = route.cost;
  const int32_t steps = route.stepCount;
  ASSERT_TRUE(SaveRoute(nullptr));
  CloseAllMaps();
  SavedRouteList list;
  LoadSavedRoutes(list);
  ASSERT_EQ(list.count, 1);
  ASSERT_TRUE(RecallSavedRoute(list, 0));
  EXPECT_EQ(route.cost, cost);
  EXPECT_EQ(route.stepCount, steps);
}

TEST_F(RealDataTest, DirectionsOfAKnownDriveReadAsADriverExpects) {
  if (!OpenAll("neubrandenburg.osm.bz2", 0)) GTEST_SKIP() << "extract not fetched";
  settings.useMetric = 1;
  // From Darrenstrasse in the north-west of the ring to the Muehlendamm in the south-east.
  ASSERT_TRUE(Endpoints(MapPoint{int32_t(13.2600 * 85116.05), int32_t(53.5600 * 111111.11)},
                        MapPoint{int32_t(13.2900 * 85116.05), int32_t(53.5400 * 111111.11)}));
  ASSERT_EQ(ComputeRouteWith(Options()), 0);
  std::string all;
  MapString text;
  for (int32_t i = 0; DirectionText(i, text); i++) all += std::string(PlainText(text.text).text) + "\n";
  const char* expected[] = {
      "Start out by turning Left onto Darrenstrasse going South.",
      "Turn Left onto Stargarder Strasse.",
      "Take Ziegelbergstrasse.",
      "Turn Right onto M\xFChlendamm.",
      "End is on Right side of",
  };
  size_t at = 0;
  for (const char* e : expected) {
    const size_t found = all.find(e, at);
    EXPECT_NE(found, std::string::npos) << e << "\n" << all;
    if (found != std::string::npos) at = found;
  }
}
