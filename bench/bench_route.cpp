// Route search at each effort setting and the exact search on the default
// map (Neubrandenburg) between random pairs of street positions; maneuver
// analysis of a found route; the HTML and GPX exports.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/route_common.h"
#include "guidance/directions.h"

namespace {

// Both helpers that open the map pass this extract, so the timed searches and the cross-town route
// run on the same data.
const char kExtract[] = "neubrandenburg.osm.bz2";

struct Pairs {
  std::vector<MapPoint> points;
};

// Loaded on first use and shared by the search benchmarks. If the map does not open, points stays
// empty and the next call tries again.
Pairs& BenchPairs() {
  static Pairs pairs;
  if (pairs.points.empty()) {
    MapFile* m = OpenBenchRouteMap(kExtract, "neubrandenburg-route");
    if (m) pairs.points = RandomStreetPositions(m, 200, 5);
  }
  return pairs;
}

// One iteration routes all 100 pairs; items per second are routes per second.
void RouteSearch(benchmark::State& st, int effort, bool exact) {
  Pairs& p = BenchPairs();
  if (p.points.size() < 2) {
    st.SkipWithError("no Neubrandenburg map");
    return;
  }
  int64_t routes = 0, pairs = 0;
  for (auto _ : st) {
    // Points are taken two at a time, 0 with 1, 2 with 3. The bound i + 1 leaves out an unpaired
    // last point.
    for (size_t i = 0; i + 1 < p.points.size(); i += 2) {
      // Counted before the endpoints are set, so a pair that cannot be set still lowers the routed
      // share: 95 routes from 100 pairs give 0.95, however many iterations ran.
      pairs++;
      if (!SetBenchEndpoints(p.points[i], p.points[i + 1])) continue;
      RouteSearchResult r = RunRouteSearch(BenchOptions(effort, false, exact));
      routes += r.code == 0;
      FreeBlock(r.hops);
    }
  }
  st.SetItemsProcessed(pairs);
  st.counters["routed"] = double(routes) / double(std::max<int64_t>(pairs, 1));
}

void BM_RouteEffort(benchmark::State& st) { RouteSearch(st, int(st.range(0)), false); }
BENCHMARK(BM_RouteEffort)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_RouteExact(benchmark::State& st) { RouteSearch(st, 2, true); }
BENCHMARK(BM_RouteExact)->Unit(benchmark::kMillisecond);

// A route across town for the analysis and export benchmarks.
bool AcrossTown(RouteSearchResult& r) {
  if (!OpenBenchRouteMap(kExtract, "neubrandenburg-route")) return false;
  // Degrees scaled to map units, longitude in x and latitude in y. The two points lie about 5107
  // units apart in x and 3889 in y, from north-west to south-east.
  const MapPoint a{int32_t(13.2300 * 85116.05), int32_t(53.5750 * 111111.11)};
  const MapPoint b{int32_t(13.2900 * 85116.05), int32_t(53.5400 * 111111.11)};
  if (!SetBenchEndpoints(a, b)) return false;
  r = RunRouteSearch(BenchOptions(2, false));
  return r.code == 0;
}

void BM_ManeuverAnalysis(benchmark::State& st) {
  RouteSearchResult r{};
  if (!AcrossTown(r)) {
    st.SkipWithError("no route");
    return;
  }
  for (auto _ : st) {
    // The steps are rebuilt from the same hops in each iteration, so the hops may only be freed
    // after the loop.
    BuildSteps(r.hops, r.count);
    AnalyseRoute();
    benchmark::DoNotOptimize(route.maneuverCount);
  }
  st.counters["steps"] = route.stepCount;
  st.counters["maneuvers"] = route.maneuverCount;
  FreeBlock(r.hops);
}
BENCHMARK(BM_ManeuverAnalysis)->Unit(benchmark::kMicrosecond);

void Export(benchmark::State& st, bool gpx) {
  RouteSearchResult r{};
  if (!AcrossTown(r)) {
    st.SkipWithError("no route");
    return;
  }
  BuildSteps(r.hops, r.count);
  AnalyseRoute();
  // The exports are given only the page and work from the analysed route, so the hops can go
  // before timing starts.
  FreeBlock(r.hops);
  int64_t bytes = 0;
  for (auto _ : st) {
    // A fresh buffer for each iteration, so its allocation and release are part of the measured
    // time.
    TextBuffer page{};
    if (gpx) DirectionsGpx(page);
    else DirectionsHtml(page);
    bytes += page.used;
    page.Release();
  }
  st.SetBytesProcessed(bytes);
}
void BM_HtmlExport(benchmark::State& st) { Export(st, false); }
void BM_GpxExport(benchmark::State& st) { Export(st, true); }
BENCHMARK(BM_HtmlExport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GpxExport)->Unit(benchmark::kMicrosecond);

}  // namespace
