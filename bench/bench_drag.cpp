// Dragging the Neubrandenburg map at a car screen's 800x480 in the navigator's
// main window: every pen move shows the shifted picture and renders the new
// view behind it. The figure is pictures shown per second.
//
//   bench_drag [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "display/surface.h"
#include "display/view.h"
#include "mapdata/mapset.h"
#include "platform/ui/window.h"
#include "bench/bench_maps.h"

namespace {

bool ready = false;

bool OpenWindowAndMap() {
  if (ready) return true;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "qm-bench-drag";
  std::filesystem::create_directories(home);
  setenv("QUILLMERE_HOME", home.c_str(), 1);
  setenv("QUILLMERE_SHARE", QM_SHARE_DIR, 1);
  setenv("QUILLMERE_CARDS", "", 1);
  const std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
  const std::string path = (home / "neubrandenburg.mlp").string();
  if (!CompileBenchMap(input, path, "bench_drag")) return false;
  InitUserInterface();
  InstallShellHooks();
  InitMapSet();
  ResetStateToDefaults();
  ResetColours();
  ApplyPalette();
  RegisterWindowClass("Quillmere", MainWindowProc);
  Window* w = CreateTopWindow("Quillmere", "Quillmere", 800, 480, 0);
  if (!w) return false;
  PumpMessages();
  int32_t cw = 0, ch = 0;
  GetClientSize(w, cw, ch);
  ResizeWindow(w, 800, 480);
  PumpMessages();
  GetClientSize(w, cw, ch);
  if (!SetUpSurface(cw, ch)) return false;
  if (FindEntry(path.c_str(), true) < 0 || !OpenMap(path.c_str())) return false;
  SetCurrentMap(openMaps);
  ready = true;
  return true;
}

void Drag(benchmark::State& st) {
  if (!OpenWindowAndMap()) {
    st.SkipWithError("no window or no map");
    return;
  }
  SetView(MapPointOfDegrees(53.5568, 13.2613), int32_t(st.range(0)));
  Redraw(kRedrawFull);
  PumpMessages();
  const int32_t x = surface.width / 2, y = surface.height / 2;
  // One long stroke: down, then moves two pixels apart, back and forth.
  PostMessage(mainWindow, WM_LBUTTONDOWN, 1, MakeLParam(x, y));
  PumpMessages();
  uint32_t (*clock)() = viewTicks;
  static uint32_t fake = 0;
  fake = clock();
  viewTicks = [] { return fake += 200; };  // the pen has been down long enough
  int step = 0;
  const int framesBefore = interaction.dragFrames;
  for (auto _ : st) {
    const int dx = (step / 100) % 2 ? -2 : 2;
    step++;
    PostMessage(mainWindow, WM_MOUSEMOVE, 1, MakeLParam(x + dx * (step % 100), y + (step % 100)));
    PumpMessages();
  }
  viewTicks = clock;
  PostMessage(mainWindow, WM_LBUTTONUP, 0, MakeLParam(x, y));
  PumpMessages();
  st.counters["pictures"] = benchmark::Counter(double(interaction.dragFrames - framesBefore), benchmark::Counter::kIsRate);
  st.counters["records"] = drawLists.mainCount;
}
BENCHMARK(Drag)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
