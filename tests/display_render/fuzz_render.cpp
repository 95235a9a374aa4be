// Fuzz target: a map file of any bytes, opened through the map set and drawn
// at a few zoom levels and angles. Inconsistent data must end in the
// internal-error path (caught here), never in a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / "fuzz_render_input.mlp").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static bool ready = false;
  if (!ready) {
    setenv("QUILLMERE_SHARE", QM_SHARE_DIR, 1);  // the icon strip
    ResetStateToDefaults();
    ResetColours();
    settings.cityNames = settings.cityBoundaries = 1;
    messageBoxHook = [](MessageKind, const char*, const char*) { return false; };
    ready = true;
  }
  routeFailureMode = true;
  try {
    FindEntry(path.c_str(), true);
    if (MapFile* m = OpenMap(path.c_str())) {
      const int32_t zooms[] = {0, 3, 7};
      for (int32_t z : zooms) {
        OffscreenView v;
        v.width = 120;
        v.height = 96;
        v.zoom = z;
        v.angle = z * 17;
        v.centre = MapPoint{int32_t((int64_t(m->minX) + m->maxX) / 2), int32_t((int64_t(m->minY) + m->maxY) / 2)};
        PrepareOffscreenView(v);
        RenderOffscreen(true);
      }
    }
  } catch (const RouteFailure&) {
  }
  routeFailureMode = false;
  CloseAllMaps();
  return 0;
}
