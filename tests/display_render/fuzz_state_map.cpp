// Fuzz target: a state file read at start, then the map set reopened from it,
// the selection opened and the current map shown at its saved view, as the
// navigator's start does. The maps themselves are sound, so any internal
// error here comes from the state file alone and is a fault.
//
// Inputs starting with an odd byte are edits of a complete state image that
// names the two sample maps (pairs of offset and value), so that the fuzzer
// works on files that pass the item checks; others are the file as it stands.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

bool Quiet(MessageKind, const char*, const char*) { return false; }

std::vector<std::string> WriteSampleMaps() {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "qm-fuzz-state-map";
  std::filesystem::create_directories(root);
  setenv("QUILLMERE_HOME", root.c_str(), 1);
  setenv("QUILLMERE_CARDS", "", 1);
  setenv("QUILLMERE_SHARE", QM_SHARE_DIR, 1);  // the icon strip
  std::vector<std::string> paths;
  for (int i = 0; i < 2; i++) {
    MapWriter w;
    w.kind = 64;
    w.title = i ? "East" : "West";
    const int32_t x = 3000000 + i * 900, y = 4000000;
    AddStreet(w, "A ST", 4, {{x, y}, {x + 500, y}, {x + 1000, y}});
    AddStreet(w, "B ST", 4, {{x + 500, y - 500}, {x + 500, y}, {x + 500, y + 500}});
    std::string error;
    const std::string path = (root / (i ? "east.mlp" : "west.mlp")).string();
    if (!WriteMapFile(w, path, error)) std::abort();
    paths.push_back(path);
  }
  return paths;
}

std::vector<uint8_t> FullImage(const std::vector<std::string>& paths) {
  ResetStateToDefaults();
  ResetMapSet();
  for (const std::string& p : paths) FindEntry(p.c_str(), true);
  OpenSelection(false, nullptr);
  uint32_t n = 0;
  uint8_t* image = BuildStateImage(&n);
  std::vector<uint8_t> bytes(image, image + n);
  FreeBlock(image);
  CloseAllMaps();
  ResetMapSet();
  ResetStateToDefaults();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static std::vector<uint8_t> full;
  if (!ready) {
    messageBoxHook = Quiet;
    InitMapSet();
    ResetColours();
    full = FullImage(WriteSampleMaps());
    ready = true;
  }
  std::vector<uint8_t> input;
  if (size > 0 && (data[0] & 1)) {
    input = full;
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t at = (size_t(data[i]) << 8 | data[i + 1]) % input.size();
      input[at] = data[i + 2];
    }
  } else {
    input.assign(data, data + size);
  }
  ResetMapSet();
  ResetStateToDefaults();
  LoadStateImage(input.data(), input.size());
  routeFailureMode = true;
  try {
    ReopenMaps();
    if (!currentMap) OpenSelection(false, nullptr);
    if (currentMap) {
      const MapViewChoice v = DefaultViewCentre(currentMap);
      OffscreenView view;
      view.width = 96;
      view.height = 80;
      view.centre = MapPoint{v.x, v.y};
      view.zoom = v.zoom;
      PrepareOffscreenView(view);
      RenderOffscreen(true);
    }
  } catch (const RouteFailure& failure) {
    std::fprintf(stderr, "internal error %d\n", int(failure.code));
    std::abort();  // an internal error from a state file
  }
  routeFailureMode = false;
  CloseAllMaps();
  return 0;
}
