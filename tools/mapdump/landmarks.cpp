// mapdump landmarks: importing GPX and CSV waypoints into Pinsets and
// exporting a Pinset, without the navigator's window.
//
//   mapdump landmarks import FILE.gpx|FILE.csv --into DIR [--map FILE...]
//   mapdump landmarks export PINSET.mlp --out FILE.gpx|FILE.csv
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "landmarks/exchange.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"
#include "tools/mapdump/mapdump.h"

namespace {

// Imports a waypoint file into the Pinsets of a folder, or exports one Pinset to a file.
// RunLandmarks picks Import or Export by the first word, and a command line that neither can read
// ends in Usage. Import sets its own message and end hooks, makes the target folder the program's
// home and fills the catalogue, all before the import itself. Export opens its map through
// DumpOpen, which sets other hooks, and writes under DumpGuard.
int Usage() {
  std::fprintf(stderr,
               "usage: mapdump landmarks import FILE.gpx|FILE.csv --into DIR [--map FILE...]\n"
               "       mapdump landmarks export PINSET.mlp --out FILE.gpx|FILE.csv\n");
  return 2;
}

std::string Absolute(const char* path) {
  std::error_code ec;
  std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  // When the full path cannot be formed, the path is used as it was given.
  return ec ? std::string(path) : full;
}

bool PrintMessage(MessageKind kind, const char*, const char* text) {
  std::fprintf(stderr, "mapdump: %s\n", text);
  // Answers yes to questions, where the hook DumpOpen installs answers no.
  return kind == MessageQuestion;  // older Pinsets in DIR are converted
}

void EndMapdump(int32_t code) {
  std::fprintf(stderr, "mapdump: inconsistent data (code %d)\n", int(code));
  std::exit(1);
}

int Import(int argc, char** argv) {
  const char* file = nullptr;
  const char* into = nullptr;
  std::vector<std::string> maps;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--into") == 0 && i + 1 < argc) {
      into = argv[++i];
    } else if (std::strcmp(argv[i], "--map") == 0 && i + 1 < argc) {
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) maps.push_back(Absolute(argv[++i]));
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (!file || !into) return Usage();
  std::error_code ec;
  std::filesystem::create_directories(into, ec);
  const std::string folder = Absolute(into);
  // Set before the map set is initialised and the folder is searched. The 1 replaces a value
  // already in the environment.
  setenv("QUILLMERE_HOME", folder.c_str(), 1);
  messageBoxHook = PrintMessage;
  endProgramHook = EndMapdump;
  InitMapSet();
  InstallPinsets();
  // The catalogue: the street maps given and the Pinsets already in DIR.
  for (const std::string& m : maps) {
    if (!std::filesystem::exists(m)) {
      std::fprintf(stderr, "mapdump: %s: no such file\n", m.c_str());
      return 1;
    }
    // Each street map is entered, opened once and closed again. One that does not open ends the
    // import, while a Pinset that does not open in the loop further down is passed over.
    FindEntry(m.c_str(), true);
    MapFile* opened = OpenMap(m.c_str());
    if (!opened) return 1;
    CloseMap(opened);
  }
  StringList own;
  FindFiles("Landmarks*.mlp", ProgramFolder().text, own, false);
  for (int32_t i = 0; i < own.count; i++) {
    FindEntry(own[i], true);
    if (MapFile* opened = OpenMap(own[i])) CloseMap(opened);
  }
  // Runs once all entries are in the catalogue, which is then marked as scanned.
  AssignGroups();
  catalogue.scanned = true;
  ImportReport report;
  const bool ok = ImportLandmarksFile(file, report);
  std::printf("%s\n", ImportReportText(report).text);
  // The list has to be read before CloseAllMaps empties it. It names the Pinsets still open after
  // the import, and is printed even when the import failed.
  for (MapFile* m = openMaps; m; m = m->next)
    if (IsPinset(m)) std::printf("Pinset %s\n", PathOf(m));
  CloseAllMaps();
  return ok ? 0 : 1;
}

int Export(int argc, char** argv) {
  const char* pinset = nullptr;
  const char* out = nullptr;
  for (int i = 0; i < argc; i++) {
    // An --out with nothing after it fails this test, and its leading dash then sends it to Usage.
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out = argv[++i];
    else if (!pinset && argv[i][0] != '-') pinset = argv[i];
    else return Usage();
  }
  if (!pinset || !out) return Usage();
  std::string reason;
  MapFile* map = DumpOpen(pinset, reason);
  if (!map) {
    std::fprintf(stderr, "mapdump: %s: %s\n", pinset, reason.c_str());
    return 1;
  }
  if (!IsPinset(map)) {
    std::fprintf(stderr, "mapdump: %s: not a Pinset\n", pinset);
    return 1;
  }
  // DumpGuard passes a single pointer, so the arguments and the result travel together. ok starts
  // as false and stays so if the export is cut short.
  struct Job {
    const MapFile* map;
    const char* out;
    bool ok;
  } job{map, out, false};
  // The lambda captures nothing, because only then does it convert to the plain function pointer
  // DumpGuard takes.
  if (!DumpGuard([](void* c) {
        Job& j = *static_cast<Job*>(c);
        j.ok = ExportLandmarks(j.map, j.out);
      }, &job, reason)) {
    std::fprintf(stderr, "mapdump: %s: %s\n", pinset, reason.c_str());
    return 1;
  }
  int32_t count = 0;
  // The comma expression adds one to the count and then returns true.
  ForEachLandmark([](MapFile*, const uint8_t*, void* c) { return ++*static_cast<int32_t*>(c), true; }, &count);
  if (job.ok) std::printf("Exported %d landmarks to %s\n", int(count), out);
  return job.ok ? 0 : 1;
}

}  // namespace

int RunLandmarks(int argc, char** argv) {
  if (argc < 1) return Usage();
  if (std::strcmp(argv[0], "import") == 0) return Import(argc - 1, argv + 1);
  if (std::strcmp(argv[0], "export") == 0) return Export(argc - 1, argv + 1);
  return Usage();
}
