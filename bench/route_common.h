// Shared by the route benchmarks: the default map compiled in-process,
// opened through the map set, and random street positions on it.
#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_maps.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "routing/route.h"

// Prepares a map and repeatable route inputs for benchmarks, and converts map units to degrees.
// The map from OpenBenchRouteMap feeds RandomStreetPositions, whose points can go to
// SetBenchEndpoints. This hook keeps message boxes silent and answers No to questions.
inline bool QuietBox(MessageKind, const char*, const char*) { return false; }

// Compiles data/osm/<extract> to build/bench/<name>.mlp once and opens it.
inline MapFile* OpenBenchRouteMap(const std::string& extract, const std::string& name, std::string* pathOut = nullptr) {
  static std::string opened;
  const std::string path = std::string(QM_BINARY_DIR) + "/bench/" + name + ".mlp";
  if (pathOut) *pathOut = path;
  // A map opened earlier is reused only if the path is the same and the map set still has an open
  // map.
  if (opened == path && openMaps) return openMaps;
  const std::string input = std::string(QM_DATA_DIR) + "/osm/" + extract;
  if (!CompileBenchMap(input, path, "bench_route")) return nullptr;
  messageBoxHook = QuietBox;
  ResetStateToDefaults();
  InitMapSet();
  ResetMapSet();
  InitRouting();
  if (FindEntry(path.c_str(), true) < 0) return nullptr;
  MapFile* m = OpenMap(path.c_str());
  // Remembered only on success, so a failed open goes through the whole setup again on the next
  // call.
  if (m) opened = path;
  return m;
}

// Points a few units off the middle of random street stretches.
inline std::vector<MapPoint> RandomStreetPositions(MapFile* m, int count, uint32_t seed) {
  std::vector<const uint8_t*> streets;
  MapWalk w;
  StartMapWalk(w, m);
  // Two points at least, so that there is a stretch between neighbours to pick below.
  while (const uint8_t* r = NextMapRecord(w))
    if (RecordKind(r) == 8 && RecordPointCount(r) >= 2) streets.push_back(r);
  // The generator's sequence is fixed by the C++ standard, so the same seed and map give the same
  // points.
  std::mt19937 random(seed);
  std::vector<MapPoint> out;
  while (int(out.size()) < count && !streets.empty()) {
    const uint8_t* r = streets[random() % streets.size()];
    int32_t n = 0;
    const MapPoint* p = DecodeRecordPoints(m, r, &n);
    const int32_t i = int32_t(random() % uint32_t(n - 1));
    // Ends (100, 200) and (140, 260) give (123, 233).
    out.push_back(MapPoint{(p[i].x + p[i + 1].x) / 2 + 3, (p[i].y + p[i + 1].y) / 2 + 3});
  }
  return out;
}

inline bool SetBenchEndpoints(MapPoint a, MapPoint b) {
  const bool saved = routeFailureMode;
  // Makes Fatal throw RouteFailure instead of ending the program, so a point that cannot be used
  // just gives false.
  routeFailureMode = true;
  bool ok = false;
  try {
    ok = SetEndpointFromPoint(true, a, "Start") && SetEndpointFromPoint(false, b, "Destination");
  } catch (const RouteFailure&) {
    ok = false;
  }
  routeFailureMode = saved;
  return ok;
}

inline RouteOptions BenchOptions(int effort, bool shortest, bool exact = false) {
  RouteOptions o{};
  o.effort = uint8_t(effort);
  o.shortest = shortest ? 1 : 0;
  o.exact = exact;
  return o;
}

// 11111111 units are 100 degrees of latitude, so y = 5555555 is about 50 degrees.
inline double MapLat(int32_t y) { return double(y) * 100.0 / 11111111.0; }
inline double MapLon(int32_t x) { return double(x) * 100.0 / 8511605.0; }
