// Fuzz target: the GPX and CSV importers, then the points into Pinsets over a
// street map, as "Import Landmarks" does.
//
// Input: first byte even: the rest is GPX; odd: CSV.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fatal.h"
#include "landmarks/exchange.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

std::string folder, streetMap;

bool Silent(MessageKind, const char*, const char*) { return false; }

void Init() {
  messageBoxHook = Silent;
  folder = std::filesystem::temp_directory_path().string() + "/qm-fuzz-import-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  setenv("QUILLMERE_HOME", folder.c_str(), 1);
  setenv("QUILLMERE_CARDS", "", 1);
  InitMapSet();
  // A street map over latitude 45, longitude 11.75 (and a wide margin).
  MapWriter m;
  m.kind = 64;
  m.title = "Fuzz Town";
  AddStreet(m, "MAIN ST", 3, {{900000, 5000000}, {1100000, 5000000}});
  AddStreet(m, "ELM ST", 3, {{1000000, 4900000}, {1000000, 5100000}});
  streetMap = folder + "/town.mlp";
  std::string error;
  WriteMapFile(m, streetMap, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (streetMap.empty()) Init();
  if (size < 1) return 0;
  ResetMapSet();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("Landmarks", 0) == 0) std::filesystem::remove(e.path(), ec);
  FindEntry(streetMap.c_str(), true);
  if (MapFile* opened = OpenMap(streetMap.c_str())) CloseMap(opened);
  catalogue.scanned = true;
  std::vector<ImportedPoint> points;
  ImportReport report;
  const bool ok = (data[0] & 1) ? ReadCsvPoints(data + 1, size - 1, points, report)
                                : ReadGpxPoints(data + 1, size - 1, points, report);
  if (ok) {
    if (points.size() > 300) points.resize(300);
    AddImportedPoints(points, report);
  }
  ImportReportText(report);
  ResetMapSet();
  return 0;
}
