/*
 * Builds a small street grid as a map file in a temporary home directory, opens it with the
 * program's own map, routing and guidance code, and feeds positions to guidance one at a time.
 * Open has to run first, because it sets the paths, hooks and settings that the other methods rely
 * on. Fix moves the shared clock, fills the global fix and calls OnFix; what guidance did about it
 * comes back through the trace file, which Events parses and Count searches. Close clears the
 * global route, map and fix state, so that a later rig does not inherit it.
 */
#include "tests/guidance/guide_rig.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/fatal.h"
#include "core/settings.h"
#include "gps/receiver.h"
#include "guidance/guide.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "speech/speech.h"
#include "tools/mapwriter/mapwriter.h"

namespace fs = std::filesystem;

// Milliseconds that guidance reads through its ticks hook; time stands still between calls to Fix.
uint32_t rigTicks = 0;

namespace {
constexpr int32_t kX0 = 1000000, kY0 = 1000000, kSpacing = 300;
// Returns at once, so a message box cannot hold up a test that has no user.
bool NoBox(MessageKind, const char*, const char*) { return false; }
}  // namespace

MapPoint GridPoint(int row, int column) { return MapPoint{kX0 + column * kSpacing, kY0 + row * kSpacing}; }

int Course(MapPoint a, MapPoint b) {
  // East goes in as the first argument and north as the second, which puts 0 at north and counts
  // clockwise: a point due east gives atan2(300, 0), or 90.
  double c = std::atan2(double(b.x - a.x), double(b.y - a.y)) * 180.0 / M_PI;
  if (c < 0) c += 360;
  // Rounding can reach 360, as 359.6 does, and the remainder brings that back to 0.
  return int(std::lround(c)) % 360;
}

bool GuideRig::Open(int rows, int columns, bool longHaul) {
  static int serial = 0;
  // Process id and serial together keep homes apart, both between test processes and between rigs
  // in one process.
  home = (fs::temp_directory_path() / ("qm-guide-" + std::to_string(getpid()) + "-" + std::to_string(++serial))).string();
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("QUILLMERE_HOME", home.c_str(), 1);
  setenv("QUILLMERE_AUDIO", "null", 1);
  messageBoxHook = NoBox;
  MapWriter m;
  m.kind = 64;
  m.title = "Grid Town";
  m.joinDeduplication = longHaul;
  // Rows run east, columns north; a shape point halfway between junctions.
  for (int r = 0; r < rows; ++r) {
    std::vector<WriterEntry> pts;
    for (int c = 0; c < columns; ++c) {
      WriterEntry e(GridPoint(r, c).x, GridPoint(r, c).y);
      e.junction = r * 1000 + c;
      pts.push_back(e);
      // Shape points get no junction number, and the last column gets no shape point, as no
      // stretch follows it.
      if (c + 1 < columns) pts.emplace_back(GridPoint(r, c).x + kSpacing / 2, GridPoint(r, c).y);
    }
    AddStreet(m, "ROW " + std::to_string(r + 1) + " ST", 4, pts);
  }
  for (int c = 0; c < columns; ++c) {
    std::vector<WriterEntry> pts;
    for (int r = 0; r < rows; ++r) {
      WriterEntry e(GridPoint(r, c).x, GridPoint(r, c).y);
      // The same formula as in the row loop, so both streets name the same junction where they
      // cross: row 2, column 3 is 2003 in each. Numbers stay distinct up to 1000 columns.
      e.junction = r * 1000 + c;
      pts.push_back(e);
      if (r + 1 < rows) pts.emplace_back(GridPoint(r, c).x, GridPoint(r, c).y + kSpacing / 2);
    }
    AddStreet(m, "COLUMN " + std::to_string(c + 1) + " AVE", 4, pts);
  }
  mapPath = home + "/grid.mlp";
  std::string error;
  if (!WriteMapFile(m, mapPath, error)) return false;
  InitMapSet();
  FindEntry(mapPath.c_str(), true);
  if (!OpenMap(mapPath.c_str())) return false;
  InitRouting();
  InstallGuidance();
  guidanceHooks = GuidanceHooks{};
  guidanceHooks.ticks = [] { return rigTicks; };
  guidanceHooks.receiverRunning = [] { return true; };
  tracePath = home + "/trace.txt";
  SetTracePath(tracePath.c_str());
  settings.useMetric = 1;
  settings.promptStartSeconds = 60;
  settings.promptAtSeconds = 20;
  settings.turnAtNextStreet = 1;
  settings.routeShortest = 0;
  settings.routeEffort = 2;
  rigTicks = 100000;
  return true;
}

void GuideRig::Close() {
  // The trace lies in the home directory, so it must be printed before that is removed below.
  if (std::getenv("QM_DEBUG_TRACE"))
    for (const TraceEvent& e : Events()) std::printf("%u %s %s\n", e.tick, e.event.c_str(), e.detail.c_str());
  StopSpeech();
  ClearRoute();
  ClearEndpoint(routeStart);
  ClearEndpoint(routeDestination);
  viaCount = 0;
  CloseAllMaps();
  GuidanceRouteCleared();
  SetTracePath(nullptr);
  uiFix = GpsFix{};
  fs::remove_all(home);
}

bool GuideRig::RouteBetween(MapPoint from, MapPoint to) {
  if (!SetEndpointFromPoint(true, from, "Start") || !SetEndpointFromPoint(false, to, "Destination"))
    return false;
  return ComputeRouteWith(RouteOptionsFromSettings()) == 0;
}

void GuideRig::Fix(MapPoint p, int course, int speedKmh, uint32_t advanceMs) {
  rigTicks += advanceMs;
  uiFix.x = p.x;
  uiFix.y = p.y;
  uiFix.valid = 1;
  uiFix.speedKmh = int16_t(speedKmh);
  uiFix.speed = int16_t(speedKmh);
  uiFix.course = int16_t(course);
  // At 5 km/h or less the heading keeps its earlier value, while the course still changes.
  if (speedKmh > 5) uiFix.heading = uint16_t(course);
  OnFix();
  StopSpeech();  // the words are read from the trace
}

std::vector<TraceEvent> GuideRig::Events() const {
  // Each call reads the whole file again, and a file that cannot be opened gives an empty list.
  // The clock field is split off and dropped; the detail takes the rest of the line, even if it
  // contains tabs.
  std::vector<TraceEvent> out;
  std::ifstream in(tracePath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string clock, tick, event, detail;
    std::getline(s, clock, '\t');
    std::getline(s, tick, '\t');
    std::getline(s, event, '\t');
    std::getline(s, detail);
    out.push_back(TraceEvent{uint32_t(std::strtoul(tick.c_str(), nullptr, 10)), event, detail});
  }
  return out;
}

int GuideRig::Count(const char* event) const {
  int n = 0;
  for (const TraceEvent& e : Events()) n += e.event == event;
  return n;
}

std::vector<MapPoint> RouteLine() {
  std::vector<MapPoint> line;
  for (int32_t i = 0; i < route.lineCount; ++i) line.push_back(route.line[i]);
  return line;
}
