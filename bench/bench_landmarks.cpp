// Landmarks: adding one landmark to a Pinset that holds 5,000 and saving the
// whole file (what the location dialog's Done costs), and importing a GPX
// file of 10,000 waypoints over a street map (what "Import Landmarks" costs).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "landmarks/exchange.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

// Times adding one landmark to a large Pinset with a save after it, and importing a big GPX file
// over a small street map. Both work in a temporary folder named after the process id, which
// Folder() creates on its first call along with the environment, the message hook and the map set.
// StartOver then empties the map set and the folder, so that a run does not see an earlier run's
// landmarks.
std::filesystem::path folder;
const int32_t kX = 1000000, kY = 5000000;

std::filesystem::path Folder() {
  if (folder.empty()) {
    folder = std::filesystem::temp_directory_path() / ("qm-bench-landmarks-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("QUILLMERE_HOME", folder.c_str(), 1);
    setenv("QUILLMERE_CARDS", "", 1);
    // Messages go to stderr and are answered with false, so no box waits for a user in the middle
    // of a run.
    messageBoxHook = [](MessageKind, const char*, const char* text) {
      std::fprintf(stderr, "%s\n", text);
      return false;
    };
    ResetStateToDefaults();
    InitMapSet();
    // Registered after the global path was constructed, so it runs before that path is destroyed.
    // The error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
      ResetMapSet();
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
  }
  return folder;
}

// A fresh program folder with an empty catalogue; the street map when asked.
void StartOver(bool withStreetMap) {
  // Must come first: the first call initialises the map set that the next line resets.
  const std::filesystem::path folder = Folder();
  ResetMapSet();
  for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
  if (withStreetMap) {
    MapWriter m;
    m.kind = 64;
    m.title = "Bench Town";
    // The two streets cross at kX, kY, the point around which the GPX waypoints are laid.
    AddStreet(m, "MAIN ST", 3, {{kX - 50000, kY}, {kX + 50000, kY}});
    AddStreet(m, "ELM ST", 3, {{kX, kY - 50000}, {kX, kY + 50000}});
    const std::string path = (folder / "town.mlp").string();
    std::string error;
    if (!WriteMapFile(m, path, error)) std::abort();
    FindEntry(path.c_str(), true);
    if (MapFile* opened = OpenMap(path.c_str())) CloseMap(opened);
  }
  catalogue.scanned = true;
}

void AddTo(MapFile* map, int32_t i) {
  const std::string text = "Food|Landmark number " + std::to_string(i) + "|Open late||";
  // Landmarks fill rows of 1000, 37 apart in x and 41 in y: i = 4999 lands at kX + 36963, kY +
  // 164, and i = 5000 starts the next row at kX, kY + 205.
  uint8_t* r = MakeLandmark(map, kX + (i % 1000) * 37, kY + (i / 1000) * 41, text.c_str(), "12 MAIN ST", 3, 0);
  AddLandmark(map, r);
  FreeBlock(r);
}

void BM_AddLandmarkToPinsetOf5000AndSave(benchmark::State& state) {
  StartOver(false);
  MapFile* map = FindPinsetFor(kX, kY);
  for (int32_t i = 0; i < 5000; i++) AddTo(map, i);
  // Writes the 5,000 prepared landmarks before timing, so the first timed save is not the one that
  // first stores them.
  SaveModifiedPinsets();
  // Keeps counting through the timed loop, so each pass adds a new landmark and the Pinset grows
  // by one: 5,001 after the first pass.
  int32_t n = 5000;
  for (auto _ : state) {
    AddTo(map, n++);
    SaveModifiedPinsets();
  }
  state.counters["pages"] = SpatialBlockCount(map);
  state.counters["file_KB"] = double(map->dataEnd - map->dataStart) / 1024.0;
}
BENCHMARK(BM_AddLandmarkToPinsetOf5000AndSave)->Unit(benchmark::kMillisecond);

void BM_ImportGpxOf10000Waypoints(benchmark::State& state) {
  // Placed beside the work folder, not in it, because StartOver deletes the folder's files before
  // each pass. The inner block below closes the stream, so the file is complete before the import
  // reads it.
  const std::string gpx = (Folder() / ".." / ("qm-bench-10000-" + std::to_string(getpid()) + ".gpx")).string();
  {
    std::ofstream f(gpx);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (int i = 0; i < 10000; i++) {
      char line[256];
      // A grid of 100 by 100 points: before the division the offsets run from -4850 to 4753 about
      // kY and from -4450 to 4361 about kX.
      std::snprintf(line, sizeof line,
                    "<wpt lat=\"%.7f\" lon=\"%.7f\"><name>Waypoint %d</name><desc>Noted on a trip</desc>"
                    "<sym>Scenic Area</sym></wpt>\n",
                    (kY + (i / 100) * 97 - 4850) / 111111.11, (kX + (i % 100) * 89 - 4450) / 85116.05, i);
      f << line;
    }
    f << "</gpx>\n";
  }
  int32_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed, and needed on each pass: otherwise the import would meet the waypoints taken by the
    // pass before.
    StartOver(true);
    state.ResumeTiming();
    ImportReport report;
    if (!ImportLandmarksFile(gpx.c_str(), report)) std::abort();
    taken = report.taken;
  }
  std::filesystem::remove(gpx);
  state.counters["taken"] = taken;
  // The value is per pass, so this flag multiplies it by the number of passes before dividing by
  // the time.
  state.counters["waypoints_per_s"] =
      benchmark::Counter(double(taken), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportGpxOf10000Waypoints)->Unit(benchmark::kMillisecond);

}  // namespace
