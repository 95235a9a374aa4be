// Fuzz target: a "maproute.bin" file recalled against a small open map.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fatal.h"
#include "core/files.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "routing/storage.h"
#include "tools/mapwriter/mapwriter.h"

// Gives arbitrary bytes to route recall. The first input builds a fixture, two crossing streets
// written to a temporary folder and opened, which later inputs reuse. Each input is loaded as a
// record stream, up to eight of its records are read as nested streams and recalled, and the route
// is then cleared so that none carries over.
static bool Quiet(MessageKind, const char*, const char*) { return false; }

static void OpenFixtureMap() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "qm-fuzz-route";
  std::filesystem::create_directories(root);
  setenv("QUILLMERE_HOME", root.c_str(), 1);
  setenv("QUILLMERE_CARDS", root.c_str(), 1);
  messageBoxHook = Quiet;
  InitMapSet();
  InitRouting();
  MapWriter w;
  w.kind = 64;
  w.title = "Fuzz";
  const int32_t x = 3000000, y = 4000000;
  const int32_t a = AddStreet(w, "A ST", 4, {{x, y}, {x + 500, y}, {x + 1000, y}});
  const int32_t b = AddStreet(w, "B ST", 4, {{x + 500, y - 500}, {x + 500, y}, {x + 500, y + 500}});
  // Point 1 is the middle point of both streets, at (x + 500, y), so the crossing joins them
  // there.
  Junction(w, a, 1, b, 1);
  std::string error;
  const std::string path = (root / "fuzz.mlp").string();
  WriteMapFile(w, path, error);
  FindEntry(path.c_str(), true);
  OpenMap(path.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OpenFixtureMap();
  RecordStream file;
  file.LoadBytes(data, uint32_t(size));
  for (uint32_t i = 0; i < file.recordCount && i < 8; i++) {
    file.Seek(i);
    RecordStream inner;
    if (file.ReadStream(inner) > 0) RecallRoute(inner);
  }
  ClearRoute();
  return 0;
}
