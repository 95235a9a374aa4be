// mapdump route: a route between two positions on the given maps, with the
// program's own endpoint snapping, search, maneuver analysis and directions.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "guidance/directions.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "tools/mapdump/mapdump.h"

namespace {

// Returns the exit code 2, so that a bad argument can end RunRoute in one statement.
int RouteUsage() {
  std::fprintf(stderr,
               "usage: mapdump route --map FILE... --from LAT,LON --to LAT,LON [--via LAT,LON]...\n"
               "         [--shortest] [--effort 0..4] [--freeways neutral|prefer|avoid] [--avoid-tolls]\n"
               "         [--exact] [--directions] [--html FILE] [--gpx FILE]\n");
  return 2;
}

// Reads "LAT,LON" in degrees and leaves p alone on failure. Nothing may stand between the latitude
// and the comma or after the longitude.
bool ParseLatLon(const char* text, MapPoint& p) {
  char* end = nullptr;
  errno = 0;
  const double lat = std::strtod(text, &end);
  if (end == text || *end != ',') return false;
  const char* second = end + 1;
  const double lon = std::strtod(second, &end);
  // errno was cleared before the first strtod, so this one test covers a range error in either
  // number.
  if (end == second || *end != 0 || errno != 0) return false;
  // Written as a negated "inside" test because every comparison with NaN is false: strtod accepts
  // "nan", and this form refuses it.
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return false;
  // One degree is 111111.11 units of latitude or 85116.05 units of longitude. "52.5,13.4" gives y
  // 5833333 and x 1140555. Even 90 and 180 degrees stay far within int32_t.
  p.y = int32_t(std::lround(lat * 11111111.0 / 100.0));
  p.x = int32_t(std::lround(lon * 8511605.0 / 100.0));
  return true;
}

// Holds the latest message box text, so that RunRoute can print it to stderr when a file can't be
// saved. A later message replaces an earlier one.
std::string lastRouteMessage;
bool KeepRouteMessage(MessageKind, const char*, const char* text) {
  lastRouteMessage = text;
  return false;
}

}  // namespace

// Returns 2 for a wrong command line, 1 when a map, an endpoint, the search or a save fails, and 0
// otherwise.
int RunRoute(int argc, char** argv) {
  std::vector<const char*> maps;
  MapPoint from{}, to{};
  bool haveFrom = false, haveTo = false, directions = false;
  std::vector<MapPoint> vias;
  RouteOptions options{};
  // The other options start at zero, which for freeways is "neutral".
  options.effort = 2;
  const char* html = nullptr;
  const char* gpx = nullptr;
  for (int i = 0; i < argc; i++) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--map") {
      // The first file name is required and taken as it stands; further ones are taken until an
      // argument starts with "--".
      const char* v = value();
      if (!v) return RouteUsage();
      maps.push_back(v);
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) maps.push_back(argv[++i]);
    } else if (a == "--from" || a == "--to" || a == "--via") {
      const char* v = value();
      MapPoint p{};
      if (!v || !ParseLatLon(v, p)) return RouteUsage();
      if (a == "--from") { from = p; haveFrom = true; }
      else if (a == "--to") { to = p; haveTo = true; }
      else vias.push_back(p);
    } else if (a == "--shortest") {
      options.shortest = 1;
    } else if (a == "--effort") {
      const char* v = value();
      // The length test makes this exactly one digit, so "10" is refused and not read as 1.
      if (!v || std::strlen(v) != 1 || v[0] < '0' || v[0] > '4') return RouteUsage();
      options.effort = uint8_t(v[0] - '0');
    } else if (a == "--freeways") {
      const char* v = value();
      if (!v) return RouteUsage();
      const std::string f = v;
      if (f == "neutral") options.freeways = 0;
      else if (f == "prefer") options.freeways = 1;
      else if (f == "avoid") options.freeways = 2;
      else return RouteUsage();
    } else if (a == "--avoid-tolls") {
      options.avoidTolls = 1;
    } else if (a == "--exact") {
      options.exact = true;
    } else if (a == "--directions") {
      directions = true;
    } else if (a == "--html") {
      if (!(html = value())) return RouteUsage();
    } else if (a == "--gpx") {
      if (!(gpx = value())) return RouteUsage();
    } else {
      return RouteUsage();
    }
  }
  // The number of via points is checked before any map is opened, so too many of them count as a
  // usage error.
  if (maps.empty() || !haveFrom || !haveTo || int32_t(vias.size()) > kMaxViaPoints) return RouteUsage();

  InitMapSet();
  for (const char* m : maps) {
    std::string reason;
    if (!DumpOpen(m, reason)) {
      std::fprintf(stderr, "mapdump: %s: %s\n", m, reason.c_str());
      return 1;
    }
  }
  InitRouting();
  // From here on message texts go to KeepRouteMessage, where they wait in lastRouteMessage.
  messageBoxHook = KeepRouteMessage;
  settings.useMetric = 1;

  // The callback given to DumpGuard can't capture anything, so its input and its result travel
  // through this struct. It points to vias, which must outlive the call.
  struct Setup {
    MapPoint from, to;
    const std::vector<MapPoint>* vias;
    bool ok;
  } setup{from, to, &vias, false};
  std::string reason;
  const bool guarded = DumpGuard(
      [](void* c) {
        Setup& s = *static_cast<Setup*>(c);
        // The destination is tried only after the start succeeds, and the via points are appended
        // in command line order until one fails.
        s.ok = SetEndpointFromPoint(true, s.from, "Start") && SetEndpointFromPoint(false, s.to, "Destination");
        for (const MapPoint& v : *s.vias)
          if (s.ok) s.ok = AppendVia(HitAtPoint(v));
      },
      &setup, reason);
  if (!guarded || !setup.ok) {
    // Tells two failures apart: DumpGuard stopped the work and gave its reason, or the work ran
    // through and a position couldn't be used.
    std::fprintf(stderr, "%s\n", guarded ? textLocationUnusable : reason.c_str());
    return 1;
  }
  const int32_t code = ComputeRouteWith(options);
  if (code != 0) {
    std::fprintf(stderr, "%s\n", Utf8(RouteFailureText(code, !vias.empty()).text).c_str());
    return 1;
  }
  std::printf("length %u m\ntime %u s\nsteps %d\ncost %u\n", unsigned(route.totalLength), unsigned(route.totalTime),
              int(route.stepCount), unsigned(route.cost));
  if (directions) {
    MapString text;
    // Has no count to go by: DirectionText returning false ends the list.
    for (int32_t i = 0; DirectionText(i, text); i++) std::printf("%s\n", Utf8(PlainText(text.text).text).c_str());
  }
  // A failed HTML file doesn't keep the GPX file from being tried. If both fail, one message is
  // printed, the last one kept.
  int status = 0;
  if (html && !SaveDirectionsHtml(html)) status = 1;
  if (gpx && !SaveDirectionsGpx(gpx)) status = 1;
  if (status) std::fprintf(stderr, "%s\n", lastRouteMessage.c_str());
  return status;
}
