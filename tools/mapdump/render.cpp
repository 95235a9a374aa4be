// mapdump render: draws a view of one or more map files without a window,
// through the navigator's own renderer, and writes it as a PNG file.
//
//   mapdump render --map FILE... --centre LAT,LON --zoom Z --size WxH
//                  [--angle DEG] [--detail N] [--night] [--cities] --out FILE.png
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "display/surface.h"
#include "mapdata/mapset.h"
#include "platform/ui/picture.h"
#include "search/placeicon.h"
#include "tools/mapdump/mapdump.h"

// Returns the exit code 2 so that a failing option can leave RunRender in one statement. A null
// reason prints the usage text alone.
static int RenderUsage(const char* why) {
  if (why) std::fprintf(stderr, "mapdump render: %s\n", why);
  std::fprintf(stderr,
               "usage: mapdump render --map FILE... --centre LAT,LON --zoom Z --size WxH\n"
               "                      [--angle DEG] [--detail N] [--night] [--cities] --out FILE.png\n");
  return 2;
}

// Takes the whole text or nothing: empty text, trailing characters and values beyond a million
// either way fail and leave *value alone. The limit also makes the narrowing to int32_t lossless,
// and it catches the extreme values strtol gives on overflow.
static bool ParseInt(const char* text, int32_t* value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < -1000000 || v > 1000000) return false;
  *value = int32_t(v);
  return true;
}

// The `render` sub-command: gets the arguments after its name.
int RunRender(int argc, char** argv) {
  std::vector<std::string> maps;
  std::string out;
  OffscreenView view;
  bool haveCentre = false, haveZoom = false, haveSize = false, cities = false;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the option's value, so the loop doesn't read it again as an option. It takes
    // the next argument whatever it starts with, which is what lets "--detail -3" work; null means
    // the command line ended.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    // Takes arguments up to the next one starting with "--". Repeated --map options add to the
    // same list, and one with no file adds nothing, which the check after the loop catches.
    if (a == "--map") {
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) maps.push_back(argv[++i]);
    } else if (a == "--centre" || a == "--center") {
      const char* v = value();
      double lat, lon;
      // Catches trailing text: "52.5,13.4" converts two fields, but "52.5,13.4x" converts three
      // and is refused.
      char extra;
      if (!v || std::sscanf(v, "%lf,%lf%c", &lat, &lon, &extra) != 2 || lat < -90 || lat > 90 ||
          lon < -180 || lon > 180)
        return RenderUsage("--centre wants LAT,LON in degrees");
      view.centre = MapPointOfDegrees(lat, lon);
      haveCentre = true;
    } else if (a == "--zoom") {
      const char* v = value();
      // ParseInt writes straight into the view before the range is tested; that does no harm,
      // because a value out of range ends the command.
      if (!v || !ParseInt(v, &view.zoom) || view.zoom < 0 || view.zoom > 15)
        return RenderUsage("--zoom wants 0..15");
      haveZoom = true;
    } else if (a == "--size") {
      const char* v = value();
      int w, h;
      char extra;
      if (!v || std::sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 8192 ||
          h > 8192)
        return RenderUsage("--size wants WxH, 16..8192 each");
      view.width = w;
      view.height = h;
      haveSize = true;
    } else if (a == "--angle") {
      const char* v = value();
      if (!v || !ParseInt(v, &view.angle)) return RenderUsage("--angle wants degrees");
    } else if (a == "--detail") {
      const char* v = value();
      if (!v || !ParseInt(v, &view.detailOffset) || view.detailOffset < -10 || view.detailOffset > 10)
        return RenderUsage("--detail wants -10..10");
    } else if (a == "--night") {
      view.night = true;
    } else if (a == "--cities") {
      cities = true;
    } else if (a == "--out") {
      const char* v = value();
      if (!v) return RenderUsage("--out wants a file name");
      out = v;
    } else {
      return RenderUsage(("unknown option " + a).c_str());
    }
  }
  // These five have no usable default, so they are tested together once all the options are read,
  // in whatever order they came.
  if (maps.empty() || !haveCentre || !haveZoom || !haveSize || out.empty())
    return RenderUsage("--map, --centre, --zoom, --size and --out are needed");

  // The resets come before the city settings below, so they can't undo what --cities asks for.
  ResetStateToDefaults();
  ResetColours();
  if (cities) settings.cityNames = settings.cityBoundaries = 1;
  for (const std::string& m : maps) {
    std::string reason;
    // The first map that fails to open ends the command, so no picture is drawn from part of the
    // list.
    if (!DumpOpen(m.c_str(), reason)) {
      std::fprintf(stderr, "mapdump render: %s: %s\n", m.c_str(), reason.c_str());
      return 1;
    }
  }
  if (!PrepareOffscreenView(view)) return RenderUsage("empty picture");
  InstallPlaceIcons();
  std::string reason;
  // DumpGuard takes a plain function and a context pointer. The lambda captures nothing, so it
  // converts to one, and the context can be null.
  if (!DumpGuard([](void*) { RenderOffscreen(true); }, nullptr, reason)) {
    std::fprintf(stderr, "mapdump render: %s\n", reason.c_str());
    return 1;
  }

  int32_t w, h, stride;
  // The pixel memory belongs to the renderer, and PictureData just points to it and to the local
  // colours array. Both have to stay in place until SavePicturePng returns.
  const uint8_t* pixels = OffscreenPixels(&w, &h, &stride);
  // The size has to agree with colourCount below.
  uint32_t colours[26];
  OffscreenColours(colours);
  PictureData picture;
  picture.pixels = pixels;
  picture.width = w;
  picture.height = h;
  picture.stride = stride;
  picture.colours = colours;
  picture.colourCount = 26;
  // The fastest zlib level that still compresses: the picture's pixels are the
  // same at any level, and the default level took about 40% of the run.
  if (!SavePicturePng(out.c_str(), picture, 1)) {
    std::fprintf(stderr, "mapdump render: cannot write %s\n", out.c_str());
    return 1;
  }
  // The draw counts are read here, ahead of CloseAllMaps.
  std::printf("%s: %dx%d, zoom %d, angle %d, %d records drawn, %d areas, %d cities\n", out.c_str(), w,
              h, view.zoom, view.angle, drawLists.mainCount, drawLists.areaCount, drawLists.cityCount);
  CloseAllMaps();
  return 0;
}
