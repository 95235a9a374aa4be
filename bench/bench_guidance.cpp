// One guidance update (a fix matched against a route of about 200 steps,
// prompts off so that only the matching and the distances are measured), and
// the trip summary of a full 256 K track log.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "gps/receiver.h"
#include "gps/tracklog.h"
#include "guidance/guide.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

constexpr int kGrid = 110, kSpacing = 100;
constexpr int32_t kX0 = 1000000, kY0 = 1000000;

bool NoBox(MessageKind, const char*, const char*) { return false; }

// A grid town of kGrid x kGrid junctions and a route corner to corner.
bool MakeRoute() {
  static bool made = false, ok = false;
  if (made) return ok;
  made = true;
  const std::string home = (std::filesystem::temp_directory_path() / ("qm-bench-guide-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(home);
  setenv("QUILLMERE_HOME", home.c_str(), 1);
  messageBoxHook = NoBox;
  MapWriter m;
  m.kind = 64;
  m.title = "Bench Grid";
  for (int r = 0; r < kGrid; ++r) {
    std::vector<WriterEntry> row, column;
    for (int c = 0; c < kGrid; ++c) {
      WriterEntry e(kX0 + c * kSpacing, kY0 + r * kSpacing);
      e.junction = r * 1000 + c;
      row.push_back(e);
      WriterEntry f(kX0 + r * kSpacing, kY0 + c * kSpacing);
      f.junction = c * 1000 + r;
      column.push_back(f);
    }
    AddStreet(m, "ROW " + std::to_string(r + 1) + " ST", 4, row);
    AddStreet(m, "COLUMN " + std::to_string(r + 1) + " AVE", 4, column);
  }
  const std::string path = home + "/grid.mlp";
  std::string error;
  if (!WriteMapFile(m, path, error)) return false;
  InitMapSet();
  FindEntry(path.c_str(), true);
  if (!OpenMap(path.c_str())) return false;
  InitRouting();
  InstallGuidance();
  static uint32_t ticks = 1000;
  guidanceHooks.ticks = [] { return ticks += 1000; };
  settings.promptStartSeconds = 240;
  if (!SetEndpointFromPoint(true, MapPoint{kX0 + 30, kY0}, "Start") ||
      !SetEndpointFromPoint(false, MapPoint{kX0 + (kGrid - 1) * kSpacing, kY0 + (kGrid - 1) * kSpacing - 40},
                            "Destination"))
    return false;
  ok = ComputeRouteWith(RouteOptionsFromSettings()) == 0;
  return ok;
}

void BM_GuidanceUpdate(benchmark::State& state) {
  if (!MakeRoute()) {
    state.SkipWithError("no route on the grid");
    return;
  }
  // A fix halfway along the route, heading along it.
  const MapPoint a = route.line[route.lineCount / 2], b = route.line[route.lineCount / 2 + 1];
  uiFix = GpsFix{};
  uiFix.valid = 1;
  uiFix.x = (a.x + b.x) / 2;
  uiFix.y = (a.y + b.y) / 2;
  uiFix.speedKmh = uiFix.speed = 50;
  uiFix.heading = uint16_t(b.x > a.x ? 90 : b.x < a.x ? 270 : b.y > a.y ? 0 : 180);
  uiFix.course = int16_t(uiFix.heading);
  OnFix();  // the route's geometry is cached on the first update
  for (auto _ : state) {
    OnFix();
    benchmark::DoNotOptimize(guidance.distanceToManeuver);
  }
  state.counters["steps"] = route.stepCount;
  state.counters["matched"] = guidance.matchedStep;
}
BENCHMARK(BM_GuidanceUpdate)->Unit(benchmark::kMicrosecond);

// A full 256 K log of drives with stops and pauses between trips.
std::vector<uint8_t>& FullLog() {
  static std::vector<uint8_t> image;
  if (!image.empty()) return image;
  image.assign(256 * 1024, 0);
  AttachLogImage(image.data(), uint32_t(image.size()));
  int64_t t = 700000000;
  MapPoint p{kX0, kY0};
  for (int trip = 0; trackLog.size - trackLog.used > 400; ++trip) {
    for (int i = 0; i < 1200 && trackLog.size - trackLog.used > 400; ++i) {
      const bool stopped = i % 300 > 280;
      if (!stopped) p.x += (i / 100) % 2 ? 14 : -9, p.y += 6;
      else p.y += (i % 2) ? 20 : -20;
      LogPosition(p, t++, 50, stopped ? 0 : 50, 90);
    }
    t += 3600;
  }
  return image;
}

void BM_TripSummary(benchmark::State& state) {
  std::vector<uint8_t>& image = FullLog();
  AttachLogImage(image.data(), uint32_t(image.size()));
  std::vector<LogTrip> trips;
  for (auto _ : state) {
    FindTrips(trips);
    benchmark::DoNotOptimize(trips.data());
  }
  state.counters["points"] = trackLog.totalPoints;
  state.counters["trips"] = double(trips.size());
}
BENCHMARK(BM_TripSummary)->Unit(benchmark::kMillisecond);

}  // namespace
