// Opening a map and walking all of it: the Neubrandenburg map, compiled
// in-process from data/osm by the map compiler's library, then opened through
// the map set (mapped in place, and copied into memory) and walked record by
// record: points, entries, nodes and their links.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "bench/bench_maps.h"

namespace {

std::string mapPath;

bool CompileNeubrandenburg() {
  if (!mapPath.empty()) return true;
  std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
  std::string path = std::string(QM_BINARY_DIR) + "/bench/neubrandenburg-walk.mlp";
  if (!CompileBenchMap(input, path, "bench_mapdata")) return false;
  ResetStateToDefaults();
  InitMapSet();
  if (FindEntry(path.c_str(), true) < 0) return false;
  mapPath = path;
  return true;
}

struct WalkCounts {
  int64_t records = 0, points = 0, nodes = 0, links = 0;
};

void WalkMap(MapFile* m, WalkCounts& c) {
  MapWalk walk;
  StartMapWalk(walk, m);
  while (const uint8_t* r = NextMapRecord(walk)) {
    c.records++;
    int32_t n = 0;
    DecodeRecordPoints(m, r, &n);
    c.points += n;
    if (n == 0) continue;
    for (EntryRef e = FirstEntry(m, r); e; e = NextEntry(e)) {
      if (!EntryInfoOf(e).isNode) continue;
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      c.links += DecodeLinks(e, targets, permissions);
      c.nodes++;
    }
  }
}

void OpenAndClose(benchmark::State& st) {
  if (!CompileNeubrandenburg()) {
    st.SkipWithError("no Neubrandenburg map");
    return;
  }
  for (auto _ : st) {
    MapFile* m = OpenMap(mapPath.c_str());
    if (!m) {
      st.SkipWithError("open failed");
      return;
    }
    CloseMap(m);
  }
}
BENCHMARK(OpenAndClose)->Unit(benchmark::kMicrosecond);

void OpenAndWalkAll(benchmark::State& st) {
  if (!CompileNeubrandenburg()) {
    st.SkipWithError("no Neubrandenburg map");
    return;
  }
  WalkCounts c;
  for (auto _ : st) {
    MapFile* m = OpenMap(mapPath.c_str());
    if (!m) {
      st.SkipWithError("open failed");
      return;
    }
    c = WalkCounts{};
    WalkMap(m, c);
    CloseMap(m);
  }
  st.counters["records"] = double(c.records);
  st.counters["points"] = double(c.points);
  st.counters["nodes"] = double(c.nodes);
  st.counters["links"] = double(c.links);
}
BENCHMARK(OpenAndWalkAll)->Unit(benchmark::kMillisecond);

}  // namespace
