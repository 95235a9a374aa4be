// The written directions: entry texts with style codes, and the directions
// page as HTML and GPX.
#include "guidance/directions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"

// ---------------------------------------------------------------------------
// Words and numbers.

const char* DirectionCompassWord(MapPoint p, MapPoint q) {
  // The subtraction is done in 64 bits, since two int32 coordinates far apart could overflow a
  // 32-bit difference.
  const int64_t dx = std::llabs(int64_t(q.x) - p.x), dy = std::llabs(int64_t(q.y) - p.y);
  // A ratio under 5/12 is an angle below about 22.6 degrees, so each of the eight words covers
  // roughly 45 degrees without trigonometry. With dx 100, dy 40 gives 480 < 500 and "East"; dy 42
  // gives 504, fails both tests and ends as a diagonal. y grows to the north.
  if (12 * dy < 5 * dx) return q.x > p.x ? "East" : "West";
  if (12 * dx < 5 * dy) return q.y > p.y ? "North" : "South";
  if (q.y > p.y) return q.x > p.x ? "NorthEast" : "NorthWest";
  return q.x > p.x ? "SouthEast" : "SouthWest";
}

MapString Ordinal(int32_t n) {
  static const char* const words[] = {"First", "Second", "Third", "Fourth"};
  if (n >= 1 && n <= 4) return MapString(words[n - 1]);
  MapString s;
  s.AppendNumber(n);
  s += "th";
  return s;
}

MapString PlainText(const char* styled) {
  MapString s;
  // The cast matters where char is signed: accented bytes from 0x80 up would compare as negative
  // and be dropped with the style codes.
  for (const char* p = styled; *p; p++)
    if (uint8_t(*p) > 5) s.AppendChar(*p);
  return s;
}

// ---------------------------------------------------------------------------
// Names.

static bool NamedZ(const uint8_t* record) { return !record || CompareNames(RecordName(record), "Z") == 0 || !*RecordName(record); }
static bool NamedRamp(const uint8_t* record) { return record && CompareNames(RecordName(record), "RAMP") == 0; }

// The last step of the roundabout entered after step i (i itself otherwise).
static int32_t RoundaboutEnd(int32_t i) {
  // For an entry at step 4 with steps 6 and 7 flagged and 8 not, the result is 7, so the caller's
  // search starts at 8, the road after the exit. Step 5 is taken as part of the roundabout without
  // looking at its flag.
  if (route.steps[i].maneuver != ManeuverRoundabout) return i;
  int32_t r = i + 1;
  while (r + 1 < route.stepCount && (route.steps[r + 1].flags & StepInRoundabout)) r++;
  return r;
}

// Walks forward from the step until a road worth naming turns up; the step's own road is never
// considered.
MapString NextRoadName(int32_t step, bool slashes) {
  if (!RoutePresent() || step < 0) return MapString();
  bool ramp = false;
  for (int32_t i = RoundaboutEnd(step) + 1; i < route.stepCount; i++) {
    const RouteStep& s = route.steps[i];
    // A nameless stretch without a maneuver is passed over, but a nameless step that has a
    // maneuver ends the search, so a road beyond that maneuver is not announced too early.
    if (NamedZ(s.record) && s.maneuver == ManeuverNone) continue;
    // Ramps are remembered rather than returned: RAMP followed by Main St gives "Ramp to Main St".
    // A route that ends on the ramp gives an empty name.
    if (NamedRamp(s.record)) {
      ramp = true;
      continue;
    }
    MapString name = s.record ? StreetDisplayName(s.record, slashes) : MapString();
    if (ramp) name.InsertText(0, "Ramp to ");
    return name;
  }
  return MapString();
}

// Valid only for a pointer into route.steps, as the index comes from pointer subtraction.
static int32_t StepIndex(const RouteStep* s) { return int32_t(s - route.steps); }

static MapString MapTitleOf(MapFile* map) {
  MapString t = map ? TitleOf(map) : MapString();
  return t;
}

// ---------------------------------------------------------------------------
// Entries.

int32_t DirectionEntryCount() { return RoutePresent() ? route.maneuverCount + 5 : 0; }

// Appends to s without clearing it, so a sentence can be built from several calls. Only %s is
// understood, a null argument adds nothing, and inserted text is not scanned again, so a percent
// sign in a street name stays as it is.
static void Fill(MapString& s, const char* format, const char* a, const char* b = nullptr, const char* c = nullptr) {
  const char* args[3] = {a, b, c};
  int32_t k = 0;
  for (const char* p = format; *p; p++) {
    if (p[0] == '%' && p[1] == 's' && k < 3) {
      s += args[k++] ? args[k - 1] : "";
      p++;
    } else {
      s.AppendChar(*p);
    }
  }
}

static MapString ManeuverText(int32_t i, const RouteStep& step) {
  const int32_t si = StepIndex(&step);
  const MapString road = NextRoadName(si, true);
  MapString s;
  // The first maneuver gets the starting sentence whatever its maneuver kind is. Its compass word
  // looks only as far as the next step.
  if (i == 1) {
    // When there is no further step the step is compared with itself, which keeps the index inside
    // route.steps.
    const int32_t next = si + 1 < route.stepCount ? si + 1 : si;
    const char* compass = DirectionCompassWord(step.position, route.steps[next].position);
    if (step.turns[0] != 0)
      Fill(s, "Start out by turning \x03%s\x01 onto \x03%s\x01 going %s.", LeftRight(step), road.text, compass);
    else
      Fill(s, "Start out at \x03%s\x01 going %s on \x03%s\x01.", routeStart.name.text, compass, road.text);
    return s;
  }
  MapString name = step.record ? StreetDisplayName(step.record, true) : MapString();
  switch (step.maneuver) {
    case ManeuverRoundabout:
      if (step.flags & StepStaysOnRoad) {
        Fill(s, "Pass through roundabout staying on \x03%s\x01.", road.text);
      } else {
        const MapString ordinal = Ordinal(step.exitTaken);
        Fill(s, "Enter roundabout and take \x03%s Exit\x01", ordinal.text);
        Fill(s, " onto \x03%s\x01.", road.text);
      }
      break;
    case ManeuverTurn: {
      // The size of the turn picks the wording and LeftRight supplies the side: -10 gives
      // "Continue on", -30 "Turn Slight", and 50 or more in either direction a plain "Turn".
      const int32_t a = std::abs(step.turns[0]);
      if (a < 25) Fill(s, "Continue on \x03%s\x01", LeftRight(step));
      else if (a < 50) Fill(s, "Turn Slight \x03%s\x01", LeftRight(step));
      else Fill(s, "Turn \x03%s\x01", LeftRight(step));
      Fill(s, (step.flags & StepSameName) ? " staying on \x03%s\x01." : " onto \x03%s\x01.", road.text);
      break;
    }
    case ManeuverTake: Fill(s, "Take \x03%s\x01.", road.text); break;
    case ManeuverMerge: Fill(s, "\x02%s\x01 merges into \x03%s\x01.", name.text, road.text); break;
    case ManeuverBecomes: Fill(s, "\x02%s\x01 becomes \x03%s\x01.", name.text, road.text); break;
    case ManeuverArrive:
      // A nonzero turn on arrival selects the sentence that names the side of the street; zero
      // gives the plain arrival.
      if (step.turns[0] != 0) {
        MapString street = routeDestination.record ? StreetDisplayName(routeDestination.record, false) : MapString();
        Fill(s, "\x04%s\x01 is on \x03%s\x01 side of \x03%s\x01.", routeDestination.name.text, LeftRight(step),
             street.text);
      } else {
        Fill(s, "Arrive at \x04%s\x01.", routeDestination.name.text);
      }
      break;
    default: Fill(s, "Continue onto \x03%s\x01.", road.text); break;
  }
  return s;
}

// With 3 maneuvers, 0 is the heading, 1 to 3 the maneuvers, 4 the summary, 5 to 7 the closing
// lines, and 8 returns false. Callers can therefore loop until false. The text is cleared first,
// so it is empty after a failure.
bool DirectionText(int32_t i, MapString& text) {
  text = MapString();
  if (!RoutePresent() || i < 0) return false;
  const int32_t n = route.maneuverCount;
  if (i == 0) {
    // The literal is split after the style code because a hex escape takes every hex digit that
    // follows: joined, the D of "Directions" would become part of the code.
    Fill(text, "\x03" "Directions from \x04%s\x03", routeStart.name.text);
    // The map titles are added only when start and destination lie in different maps.
    const bool different = routeStart.map != routeDestination.map;
    if (different) {
      text += " in ";
      text += MapTitleOf(routeStart.map);
    }
    Fill(text, " to \x04%s\x03", routeDestination.name.text);
    if (different) {
      text += " in ";
      text += MapTitleOf(routeDestination.map);
    }
    return true;
  }
  if (i <= n) {
    const RouteStep* step = ManeuverStep(i);
    if (!step) return false;
    char number[16];
    std::snprintf(number, sizeof number, "%d", int(i));
    Fill(text, "\x05(%s)\x01 ", number);
    text += ManeuverText(i, *step);
    const int32_t si = StepIndex(step);
    // The last maneuver has no successor, so it gets no distance sentence. Here the compass word
    // points straight from this maneuver to the next one, not just to the next step.
    const int32_t next = NextManeuver(si);
    if (next >= 0) {
      const MapString d = DirectionDistanceText(DistanceToNextManeuver(si), settings.useMetric != 0);
      Fill(text, (step->maneuver == ManeuverMerge || step->maneuver == ManeuverBecomes) ? " Continue %s %s."
                                                                                     : " Go %s %s.",
           DirectionCompassWord(step->position, route.steps[next].position), d.text);
    }
    return true;
  }
  if (i == n + 1) {
    const MapString t = TimeText(route.totalTime);
    const MapString d = DirectionDistanceText(route.totalLength, settings.useMetric != 0);
    Fill(text, "Trip takes about \x03%s\x01.", t.text);
    Fill(text, " Distance is about \x03%s\x01.", d.text);
    return true;
  }
  if (i == n + 2) {
    text = "Directions generated by \x03Quillmere.";
    return true;
  }
  if (i == n + 3) {
    text = "\x04https://quillmere.org/\x01";
    return true;
  }
  if (i == n + 4) {
    text = "Map data \xA9 OpenStreetMap contributors (ODbL)";
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Export.

// One single-byte (Windows-1252) character as UTF-8, with the characters
// that mean something in HTML and XML escaped.
static void AppendEscaped(TextBuffer& out, const char* text) {
  // Indexed by the byte less 0x80. The five codes Windows-1252 leaves undefined (81, 8D, 8F, 90,
  // 9D) map to themselves.
  static const uint16_t high[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  char piece[8];
  // Reading through unsigned char keeps bytes from 0x80 up positive, which the range tests and the
  // table index rely on.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    const unsigned c = *p;
    switch (c) {
      // The continue belongs to the for loop, so an escaped character skips the UTF-8 encoding
      // below.
      case '<': out.Append("&lt;"); continue;
      case '>': out.Append("&gt;"); continue;
      case '&': out.Append("&amp;"); continue;
      case '"': out.Append("&quot;"); continue;
      case '\'': out.Append("&#39;"); continue;
      default: break;
    }
    if (c < 0x20) continue;  // control bytes have no place in the page
    uint32_t u = c;
    if (c >= 0x80 && c < 0xA0) u = high[c - 0x80];
    if (u < 0x80) {
      piece[0] = char(u);
      piece[1] = 0;
    } else if (u < 0x800) {
      piece[0] = char(0xC0 | (u >> 6));
      piece[1] = char(0x80 | (u & 0x3F));
      piece[2] = 0;
    } else {
      // Three bytes are enough, as no table value exceeds 0xFFFF. Byte 0x80 becomes 20AC and is
      // written as E2 82 AC.
      piece[0] = char(0xE0 | (u >> 12));
      piece[1] = char(0x80 | ((u >> 6) & 0x3F));
      piece[2] = char(0x80 | (u & 0x3F));
      piece[3] = 0;
    }
    out.Append(piece);
  }
}

// Styles do not nest: each code ends the style before it and starts its own, and codes 1 and 2
// have no tags. "Turn \x03Left\x01." becomes "Turn <B>Left</B>.".
void StyledToHtml(TextBuffer& out, const char* entry) {
  static const char* const opening[6] = {"", "", "", "<B>", "<FONT COLOR=BLUE><B>", "<FONT COLOR=BLUE><I>"};
  static const char* const closing[6] = {"", "", "", "</B>", "</FONT></B>", "</FONT></I>"};
  int32_t open = 0;
  MapString piece;
  // The loop has no end condition because the terminating zero must also pass through the body, to
  // write the last piece and close an open style.
  for (const char* p = entry;; p++) {
    const unsigned c = uint8_t(*p);
    if (c == 0 || c <= 5) {
      // Text is collected and escaped apart from the tags, which go to the output raw.
      AppendEscaped(out, piece.text);
      piece = MapString();
      out.Append(closing[open]);
      if (c == 0) break;
      open = int32_t(c);
      out.Append(opening[open]);
    } else {
      piece.AppendChar(char(c));
    }
  }
}

void DirectionsHtml(TextBuffer& out) {
  out.Append("<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"></HEAD><BODY>");
  const int32_t n = route.maneuverCount;
  MapString text;
  // Ends at the first entry DirectionText refuses; without a route the page body stays empty.
  for (int32_t i = 0; DirectionText(i, text); i++) {
    // Only the last two entries, the address and the map data notice, are centered.
    if (i >= n + 3) out.Append("<center>");
    StyledToHtml(out, text.text);
    out.Append("<br><br>");
    if (i >= n + 3) out.Append("</center>");
    out.Append("\n");
  }
  out.Append("</BODY></HTML>");
}

// A fixed scale of about 111111.11 units per degree: y 1111111 is about 10 degrees.
double MapLatitude(int32_t y) { return double(y) * 100.0 / 11111111.0; }
// Longitude has its own scale of 85116.05 units per degree, the same at every latitude: x 8511605
// is 100 degrees.
double MapLongitude(int32_t x) { return double(x) * 100.0 / 8511605.0; }

// inner is written as it is, so the caller must have escaped any text in it; null gives an element
// without content.
static void AppendPoint(TextBuffer& out, const char* tag, MapPoint p, const char* inner) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "<%s lat=\"%.7f\" lon=\"%.7f\">", tag, MapLatitude(p.y), MapLongitude(p.x));
  out.Append(buffer);
  if (inner) out.Append(inner);
  out.Append("</");
  out.Append(tag);
  out.Append(">\n");
}

void DirectionsGpx(TextBuffer& out) {
  out.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<gpx version=\"1.1\" creator=\"Quillmere\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
  MapString heading;
  DirectionText(0, heading);
  // The heading without style codes names both the route and the track.
  const MapString title = PlainText(heading.text);
  out.Append("<rte>\n<name>");
  AppendEscaped(out, title.text);
  out.Append("</name>\n");
  MapString text;
  // Entry 0 and the summary and closing lines are left out, as they belong to no point.
  for (int32_t i = 1; i <= route.maneuverCount; i++) {
    const RouteStep* step = ManeuverStep(i);
    if (!step || !DirectionText(i, text)) break;
    // Each point's content is built in its own buffer, which must be released before the next
    // round.
    TextBuffer inner{};
    char name[16];
    std::snprintf(name, sizeof name, "%d", int(i));
    inner.Append("<name>");
    inner.Append(name);
    inner.Append("</name><desc>");
    AppendEscaped(inner, PlainText(text.text).text);
    inner.Append("</desc>");
    // The first maneuver is announced where the drive begins.
    AppendPoint(out, "rtept", i == 1 ? routeStart.position : step->position, inner.text);
    inner.Release();
  }
  out.Append("</rte>\n<trk>\n<name>");
  AppendEscaped(out, title.text);
  out.Append("</name>\n<trkseg>\n");
  // The track follows the full route line, while the route points above mark only the maneuvers.
  for (int32_t i = 0; i < route.lineCount; i++) AppendPoint(out, "trkpt", route.line[i], nullptr);
  out.Append("</trkseg>\n</trk>\n</gpx>\n");
}

MapString HtmlFileName(const char* chosen) {
  MapString s(chosen);
  const char* slash = std::strrchr(s.text, '/');
  // The dot is looked for only after the last slash, so "maps.d/trip" becomes "maps.d/trip.htm"
  // and keeps its folder name, while "trip.txt" becomes "trip.htm".
  const char* dot = std::strrchr(slash ? slash : s.text, '.');
  if (dot) s = s.Left(int32_t(dot - s.text));
  s += ".htm";
  return s;
}

bool SaveDirectionsHtml(const char* path) {
  // Without a route nothing is written, so an existing file at the path is left alone.
  if (!RoutePresent()) return false;
  TextBuffer page{};
  DirectionsHtml(page);
  const bool ok = WriteWholeFile(path, page.text ? page.text : "", uint32_t(page.used));
  // The buffer is released whether or not the write succeeded; ok already holds the result.
  page.Release();
  return ok;
}

bool SaveDirectionsGpx(const char* path) {
  if (!RoutePresent()) return false;
  TextBuffer page{};
  DirectionsGpx(page);
  const bool ok = WriteWholeFile(path, page.text ? page.text : "", uint32_t(page.used));
  page.Release();
  return ok;
}
