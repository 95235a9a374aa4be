// nmeadrive: the NMEA log of a simulated drive.
//
//   nmeadrive --map FILE... --from LAT,LON --to LAT,LON [--via LAT,LON]...
//             [--wrong-turn N] [--noise METRES] [--dropout SECONDS@AT] [--seed S]
//             [--lead S] [--park S] --out LOG
//
// computes the route with the navigator's own routing and drives it at speeds
// that fit each road's class, slowing for turns and stopping at every third
// maneuver; at the N-th maneuver it drives straight on instead and, after a
// while on the wrong street, follows a new route from there. Without --map it
// drives round the Friedrich-Engels-Ring of Neubrandenburg (see ring.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "tools/nmeadrive/drive.h"

int RingMain(int argc, char** argv);

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: nmeadrive --map FILE... --from LAT,LON --to LAT,LON [--via LAT,LON]...\n"
               "         [--wrong-turn N] [--noise METRES] [--dropout SECONDS@AT] [--seed S]\n"
               "         [--lead S] [--park S] --out LOG\n"
               "       nmeadrive [--laps N] [--kmh K] [--lead S] [--park P] [--out FILE]\n");
  return 2;
}

std::string lastMessage;
bool KeepMessage(MessageKind, const char*, const char* text) {
  lastMessage = text;
  return false;
}

bool ParseCount(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool routeMode = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--map") == 0) routeMode = true;
  if (!routeMode) return RingMain(argc, argv);

  std::vector<std::string> maps;
  std::vector<MapPoint> vias;
  MapPoint from{}, to{};
  bool haveFrom = false, haveTo = false;
  const char* out = nullptr;
  DriveOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--map") {
      const char* v = value();
      if (!v) return Usage();
      maps.push_back(v);
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) maps.push_back(argv[++i]);
    } else if (a == "--from" || a == "--to" || a == "--via") {
      const char* v = value();
      MapPoint p{};
      if (!v || !ParseLatLon(v, p)) return Usage();
      if (a == "--from") { from = p; haveFrom = true; }
      else if (a == "--to") { to = p; haveTo = true; }
      else vias.push_back(p);
    } else if (a == "--wrong-turn") {
      const char* v = value();
      if (!v || !ParseCount(v, 1, 1000, o.wrongTurn)) return Usage();
    } else if (a == "--noise") {
      const char* v = value();
      if (!v) return Usage();
      o.noiseMetres = std::atof(v);
      if (!(o.noiseMetres >= 0 && o.noiseMetres <= 100)) return Usage();
    } else if (a == "--dropout") {
      const char* v = value();
      const char* at = v ? std::strchr(v, '@') : nullptr;
      if (!at) return Usage();
      if (!ParseCount(std::string(v, size_t(at - v)).c_str(), 1, 3600, o.dropoutSeconds) ||
          !ParseCount(at + 1, 0, 1000000, o.dropoutAt))
        return Usage();
    } else if (a == "--seed") {
      const char* v = value();
      int seed = 0;
      if (!v || !ParseCount(v, 0, 2000000000, seed)) return Usage();
      o.seed = uint32_t(seed);
    } else if (a == "--lead") {
      const char* v = value();
      if (!v || !ParseCount(v, 0, 3600, o.lead)) return Usage();
    } else if (a == "--park") {
      const char* v = value();
      if (!v || !ParseCount(v, 0, 3600, o.park)) return Usage();
    } else if (a == "--out") {
      out = value();
      if (!out) return Usage();
    } else {
      return Usage();
    }
  }
  if (maps.empty() || !haveFrom || !haveTo || !out || int(vias.size()) > kMaxViaPoints) return Usage();
  messageBoxHook = KeepMessage;
  InitMapSet();
  for (const std::string& m : maps) {
    std::error_code ec;
    const std::string full = std::filesystem::absolute(m, ec).lexically_normal().string();
    FindEntry(full.c_str(), true);
    if (!OpenMap(full.c_str())) {
      std::fprintf(stderr, "nmeadrive: %s: %s\n", m.c_str(), lastMessage.empty() ? "cannot be opened" : lastMessage.c_str());
      return 1;
    }
  }
  InitRouting();
  settings.useMetric = 1;
  o.points.push_back(from);
  for (const MapPoint& v : vias) o.points.push_back(v);
  o.points.push_back(to);
  DriveResult r;
  if (!SimulateDrive(o, r)) {
    std::fprintf(stderr, "nmeadrive: %s\n", r.error.c_str());
    return 1;
  }
  if (!WriteWholeFile(out, r.nmea.data(), uint32_t(r.nmea.size()))) return 1;
  std::printf("route %u m, %d maneuvers\ndriven %.0f m in %d s, %d stops%s\n", r.routeLength, r.maneuvers,
              r.metres, r.seconds, r.stops, r.wrongTurnMade ? ", one wrong turn and a new route" : "");
  return 0;
}
