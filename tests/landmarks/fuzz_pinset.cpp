// Fuzz target: opens a Pinset and edits it as the navigator does: reads every
// landmark, lists the categories, adds a landmark (growing by a page when
// full), removes the first one, exports it as GPX and CSV and saves it. Also
// converts the input as a Pinset of the older format.
//
// Input: first byte 0: the rest is the file as it stands; 1: the rest is an
// older Pinset to convert. Otherwise the byte picks a sample Pinset (one page,
// or three full pages) and the rest are patches of three bytes (16-bit
// offset, value) applied to it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fatal.h"
#include "core/files.h"
#include "landmarks/exchange.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

const int32_t BX = 5000000, BY = 4500000;
std::vector<std::vector<uint8_t>> samples;
std::string folder, pinsetPath, oldPath;

bool AnswerYes(MessageKind kind, const char*, const char*) { return kind == MessageQuestion; }

void Init() {
  messageBoxHook = AnswerYes;
  folder = std::filesystem::temp_directory_path().string() + "/qm-fuzz-pinset-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  setenv("QUILLMERE_HOME", folder.c_str(), 1);
  setenv("QUILLMERE_CARDS", "", 1);
  InitMapSet();
  std::string error;
  std::vector<uint8_t> bytes;
  PinsetWriter one;
  one.baseName = "Landmarks1";
  one.landmarks.push_back({BX, BY, "Food|Diner|Open late||", "1 BORDER RD", 3, 7});
  one.landmarks.push_back({BX + 700, BY - 300, "Park|Lake Walk", "", 1, 0});
  if (BuildPinset(one, bytes, error)) samples.push_back(bytes);
  PinsetWriter full;
  full.baseName = "Landmarks1";
  for (int i = 0; i < 60; i++)
    full.landmarks.push_back({BX + i * 50, BY + i * 20, "Category " + std::to_string(i % 5) + "|Name " +
                              std::to_string(i), std::string(size_t(i % 13), 'x'), uint8_t(i % 4), uint8_t(i)});
  if (BuildPinset(full, bytes, error)) samples.push_back(bytes);
  pinsetPath = folder + "/Landmarks1.mlp";
  oldPath = folder + "/Old.mlp";
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

void Exercise(MapFile* m) {
  MapString why;
  CheckPinsetLayout(m, &why);
  ForEachLandmark(
      [](MapFile*, const uint8_t* r, void*) {
        LandmarkFields f = FieldsOfLandmark(r);
        LandmarkPosition(r);
        LandmarkIcon(r);
        return true;
      },
      nullptr);
  StringList categories;
  CategoryList(categories, false);
  TextBuffer out{nullptr, 0, 0};
  PinsetGpx(m, out);
  PinsetCsv(m, out);
  out.Release();
  uint8_t* r = MakeLandmark(m, m->minX + 5000, m->minY + 5000, "New|Added|||", "", 3, 1);
  struct Freer {
    uint8_t* p;
    ~Freer() { FreeBlock(p); }
  } freer{r};
  for (int i = 0; i < 40; i++) AddLandmark(m, r);
  if (SpatialBlockCount(m) > 0 && BlockEntryOf(m, 1).count > 0) RemoveLandmark(BlockStart(m, 1));
  SavePinset(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (samples.empty()) Init();
  if (size < 1) return 0;
  ResetMapSet();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(e.path(), ec);
  catalogue.scanned = true;
  routeFailureMode = true;
  try {
    if (data[0] == 1) {
      WriteFile(oldPath, data + 1, size - 1);
      FindEntry(oldPath.c_str(), true);
      if (MapFile* m = OpenMap(oldPath.c_str())) Exercise(m);
    } else {
      std::vector<uint8_t> file;
      if (data[0] == 0) {
        file.assign(data + 1, data + size);
      } else {
        file = samples[data[0] % samples.size()];
        for (size_t i = 1; i + 3 <= size; i += 3) {
          size_t at = (size_t(data[i]) << 8 | data[i + 1]) % file.size();
          file[at] = data[i + 2];
        }
      }
      WriteFile(pinsetPath, file.data(), file.size());
      FindEntry(pinsetPath.c_str(), true);
      if (MapFile* m = OpenMap(pinsetPath.c_str()))
        if (IsPinset(m)) Exercise(m);
    }
  } catch (const RouteFailure&) {
    // An inconsistent Pinset ends in the internal-error path: fine.
  }
  routeFailureMode = false;
  ResetMapSet();
  return 0;
}
