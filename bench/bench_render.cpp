// Full map passes (gather, draw, labels) of the Neubrandenburg map at the
// handheld's 480x640 and a car screen's 800x480, zoom 1 to 6, one core.
//
//   bench_render [--benchmark_filter=...]
//
// The map is compiled in-process from data/osm/neubrandenburg.osm.bz2 by the
// map compiler's library and opened through the map set, as the navigator
// opens it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "mapdata/mapset.h"
#include "bench/bench_maps.h"

namespace {

bool mapReady = false;

bool OpenNeubrandenburg() {
  if (mapReady) return true;
  setenv("QUILLMERE_SHARE", QM_SHARE_DIR, 1);
  std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
  std::string path = std::string(QM_BINARY_DIR) + "/bench/neubrandenburg.mlp";
  // Compiled afresh on every run, so the figures follow the compiler.
  if (!CompileBenchMap(input, path, "bench_render")) return false;
  ResetStateToDefaults();
  ResetColours();
  if (FindEntry(path.c_str(), true) < 0 || !OpenMap(path.c_str())) return false;
  mapReady = true;
  return true;
}

void FullPass(benchmark::State& st) {
  if (!OpenNeubrandenburg()) {
    st.SkipWithError("no Neubrandenburg map");
    return;
  }
  OffscreenView v;
  v.width = int32_t(st.range(0));
  v.height = int32_t(st.range(1));
  v.zoom = int32_t(st.range(2));
  v.centre = MapPointOfDegrees(53.5568, 13.2613);
  PrepareOffscreenView(v);
  for (auto _ : st) {
    Redraw(kRedrawGather);
    benchmark::DoNotOptimize(drawLists.mainCount);
  }
  st.counters["records"] = drawLists.mainCount;
  st.counters["areas"] = drawLists.areaCount;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int z = 1; z <= 6; ++z) {
    b->Args({480, 640, z});
    b->Args({800, 480, z});
  }
}

}  // namespace

BENCHMARK(FullPass)->Apply(Sizes)->ArgNames({"w", "h", "zoom"})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
