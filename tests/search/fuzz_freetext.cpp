// Fuzz target: the free-text address lookup and the coordinate texts, over a
// small map whose street and place names come from the input too.
//
// Input: the text before the first NUL is the typed address line (also read
// as coordinates and as a find pattern); the rest, split at NUL bytes, names
// the map's streets and places and gives their "t" block names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fatal.h"
#include "mapdata/mapset.h"
#include "search/search.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

bool Silent(MessageKind, const char*, const char*) { return false; }

std::string folder;

MapFile* OpenNamed(const std::vector<std::string>& names) {
  MapWriter w;
  w.title = "Fuzz";
  const int32_t town = AddPlaceName(w, names.size() > 3 ? names[3] : "TOWN");
  int32_t y = 1000;
  for (size_t i = 0; i < names.size() && i < 6; i++, y += 300) {
    const int32_t s = AddStreet(w, names[i], 3, {{1000, y}, {1600, y + 40}, {2200, y}});
    w.records[size_t(s)].points[0].address = AddressOfRanges(1, 2, 0, 0);
    w.records[size_t(s)].points[2].address = AddressOfRanges(0, 0, 99, 98);
    w.records[size_t(s)].points[0].places = {uint16_t(town)};
    AddPoint(w, 1100, y + 100, names[i], names[(i + 1) % names.size()], "", 3);
  }
  AddStreet(w, "MAIN ST|HWY 1", 3, {{1000, 500}, {2200, 500}});
  AddPostalCode(w, 17033, 0, 0, 5000, 5000);
  const std::string path = folder + "/fuzz.mlp";
  std::string error;
  if (!WriteMapFile(w, path, error))
    return nullptr;
  FindEntry(path.c_str(), true);
  return OpenMap(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    messageBoxHook = Silent;
    folder = std::filesystem::temp_directory_path().string() + "/qm-fuzz-freetext-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    InitMapSet();
    ready = true;
  }
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size && parts.size() < 12; i++) {
    if (data[i] == 0)
      parts.emplace_back();
    else if (parts.back().size() < 200)
      parts.back() += char(data[i]);
  }
  const std::string line = parts[0];
  std::vector<std::string> names(parts.begin() + 1, parts.end());
  for (std::string& n : names)
    for (char& c : n)
      if (c == '\n' || c == '\r')
        c = ' ';
  if (names.empty())
    names.push_back("IHLENFELDER STRASSE");

  ResetMapSet();
  MapFile* map = OpenNamed(names);
  int32_t micro = 0;
  ParseCoordinate(line.c_str(), &micro);
  MapPoint at;
  const char* message = nullptr;
  ParsePosition(line.c_str(), line.c_str(), &at, &message);
  if (map) {
    ParsedAddress parsed;
    if (ParseAddressLine(line.c_str(), parsed)) {
      AddressHit hits[kMaxAddressHits];
      const int32_t n = SearchOpenMaps(parsed, hits);
      for (int32_t i = 0; i < n; i++)
        HitPlaces(hits[i]);
    }
    ScanRequest q;
    q.pattern = line.c_str();
    q.anyPart = (size & 1) != 0;
    MatchArray found;
    ScanRecords(q, found);
    SortMatchesByName(found);
    RowCount(found.items, found.count);
    found.Release();
    searchFilter.name = kFilterAnywhereName;
    ApplyFilter(line.c_str(), MapRect{0, 0, 5000, 5000});
    ResetPlaceCategories();
    PlaceCategories();
    searchFilter = SearchFilter();
  }
  ResetMapSet();
  return 0;
}
