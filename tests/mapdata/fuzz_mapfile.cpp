// Fuzz target: opens a map file and walks all of it (blocks, records, entries,
// nodes, links with cross-map joins, names, typed blocks, references).
//
// Input: first byte 0: the rest is the file as it stands. Otherwise the byte
// picks one of the writer's sample maps and the rest are patches of three
// bytes (16-bit offset, value) applied to it; a final odd byte cuts the file
// to that share of its length. A neighbouring map sharing junctions with the
// samples stays open, with a long-haul map over both, so that the joins are
// followed and de-duplicated too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fatal.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

const int32_t BX = 5000000, BY = 4500000;

std::vector<std::vector<uint8_t>> samples;
std::string fuzzPath;

bool Silent(MessageKind, const char*, const char*) { return false; }

MapWriter SampleStreets(uint16_t kind, bool east) {
  MapWriter w;
  w.kind = kind;
  w.title = east ? "East" : "West";
  int32_t x = east ? BX : BX - 2000;
  std::vector<WriterEntry> main = {{x, BY}, {x + 40, BY + 5}, {x + 1000, BY}, {x + 2000, BY}};
  main[0].address = AddressOfRanges(1, 2, 0, 0);
  main[2].address = AddressOfSingle(50);
  main[2].places = {0, 1};
  main[3].address = AddressOfPair(99, 98, true);
  ShareWithNeighbours(east ? main[0] : main[3]);
  int32_t a = AddStreet(w, "BORDER RD|STATE HWY 9", 2, main);
  std::vector<WriterEntry> side = {{x + 1000, BY - 800}, {x + 1000, BY}, {x + 1000, BY + 70000}};
  side[0].segmentFlags = SegmentForwardOpen | SegmentToll;
  int32_t b = AddStreet(w, "SIDE ST", 4, side);
  Junction(w, a, 2, b, 1);
  AddPoint(w, x + 300, BY + 100, "HOTEL", "GRAND", "1 BORDER RD", 2);
  AddArea(w, KindWater, "LAKE", 5, {{{x, BY + 200}, {x + 500, BY + 200}, {x + 500, BY + 600}}});
  AddRailway(w, "", 5, {{x, BY - 100}, {x + 2000, BY - 100}});
  AddPlaceName(w, "WESTON");
  AddPlaceName(w, "#EASTON");
  AddPostalCode(w, 7001, x, BY, x + 2000, BY + 600);
  return w;
}

void Init() {
  messageBoxHook = Silent;
  std::string folder = std::filesystem::temp_directory_path().string() + "/qm-fuzz-mapfile-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::string error;
  std::vector<uint8_t> bytes;
  for (uint16_t kind : {64, 128, 8, 16}) {
    MapWriter w = SampleStreets(kind, false);
    if (kind == 128) w.joinDeduplication = true;
    if (kind == 8) w.earlyEnd = 1;
    if (BuildMapFile(w, bytes, error)) samples.push_back(bytes);
  }
  PinsetWriter p;
  p.baseName = "Landmarks1";
  p.landmarks.push_back({BX, BY, "Food|Diner|||", "1 BORDER RD", 3, 7});
  if (BuildPinset(p, bytes, error)) samples.push_back(bytes);
  // The neighbour and a long-haul map over the border stay open for the whole
  // run, so that joins are collected and de-duplicated.
  std::string east = folder + "/east.mlp";
  if (WriteMapFile(SampleStreets(64, true), east, error)) {
    FindEntry(east.c_str(), true);
    OpenMap(east.c_str());
  }
  MapWriter haul;
  haul.kind = 128;
  haul.joinDeduplication = true;
  std::vector<WriterEntry> road = {{BX - 1000, BY}, {BX, BY}, {BX + 1000, BY}};
  ShareWithNeighbours(road[1]);
  AddStreet(haul, "BORDER RD", 1, road);
  std::string haulPath = folder + "/haul.mlp";
  if (WriteMapFile(haul, haulPath, error)) {
    FindEntry(haulPath.c_str(), true);
    OpenMap(haulPath.c_str());
  }
  fuzzPath = folder + "/fuzzed.mlp";
  FindEntry(fuzzPath.c_str(), true);
}

void WalkEverything(MapFile* m) {
  MapWalk walk;
  StartMapWalk(walk, m);
  int32_t records = 0;
  while (const uint8_t* r = NextMapRecord(walk)) {
    RecordName(r);
    PrimaryName(r);
    RecordAt(m, r);
    int32_t n = 0;
    DecodeRecordPoints(m, r, &n);
    if (n == 0) continue;
    if (++records <= 4) {
      RecordRef ref = CaptureRef(r);
      ResolveRef(ref);
    }
    int32_t i = 0;
    for (EntryRef e = FirstEntry(m, r); e && i < n; e = NextEntry(e), i++) {
      EntryInfo info = EntryInfoOf(e);
      Position(e);
      EntryIndex(e);
      uint16_t places[8];
      EntryPlaces(e, places, 8);
      if (info.address)
        for (int32_t k = 0; k < 4; k++) AddressNumber(e, k & 1, k >> 1, 0);
      if (!info.isNode) continue;
      NodeNumber(e);
      SegmentLength(e);
      ForwardOpenInto(e);
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      int32_t count = DecodeLinks(e, targets, permissions);
      for (int32_t t = 0; t < count; t++) {
        NextNode(targets[t]);
        PrevNode(targets[t]);
      }
      if (i + 1 >= n) break;
    }
  }
  for (int32_t i = 0; PlaceCategoryName(m, i) && i < 10000; i++) {
  }
  uint32_t codes;
  PostalTable(m, &codes);
  WalkJoinIndex(m, nullptr, nullptr);
  DefaultViewCentre(m);
  TitleOf(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Init();
    ready = true;
  }
  if (size == 0 || samples.empty()) return 0;
  std::vector<uint8_t> file;
  if (data[0] == 0) {
    file.assign(data + 1, data + size);
  } else {
    file = samples[data[0] % samples.size()];
    size_t i = 1;
    for (; i + 3 <= size; i += 3) {
      size_t at = (size_t(data[i]) << 8 | data[i + 1]) % file.size();
      file[at] = data[i + 2];
    }
    if (i < size) file.resize(file.size() * data[i] / 255);
  }
  FILE* f = fopen(fuzzPath.c_str(), "wb");
  if (!f) return 0;
  if (!file.empty()) fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  routeFailureMode = true;
  try {
    if (MapFile* m = OpenMap(fuzzPath.c_str())) WalkEverything(m);
  } catch (const RouteFailure&) {
  }
  routeFailureMode = false;
  // Close everything but the neighbour.
  for (MapFile* m = openMaps; m;) {
    MapFile* next = m->next;
    if (IndexOfMap(m) == FindEntry(fuzzPath.c_str(), false)) CloseMap(m);
    m = next;
  }
  return 0;
}
