// The written directions of the route: the numbered direction texts with
// their style codes (bytes 1 to 5), the words and numbers they are made of,
// and the directions page exported as HTML and as GPX.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "routing/route.h"

// Style codes inside direction texts.
enum : char {
  StylePlain = '\x01',
  StyleName = '\x02',
  StyleBold = '\x03',
  StyleBlueBold = '\x04',
  StyleBlueItalic = '\x05',
};

// Entry i of the written directions (0 heading, 1..n maneuvers, n+1 summary,
// n+2..n+4 closing lines); false past the last.
bool DirectionText(int32_t i, MapString& text);
// The number of direction entries (maneuvers + 5), 0 without a route.
int32_t DirectionEntryCount();

// The road name filled into a maneuver text (after a roundabout entry: after
// its exit); with slashes every | is shown as /. Empty when none.
MapString NextRoadName(int32_t step, bool slashes);

// "North", "SouthEast", ... from p toward q.
const char* DirectionCompassWord(MapPoint p, MapPoint q);
// "First".."Fourth", then "5th".
MapString Ordinal(int32_t n);
// The text with its style codes removed.
MapString PlainText(const char* styled);

// The directions page: "<HTML><BODY>", the entries with their styles as tags,
// "</BODY></HTML>". All map text is escaped; the page declares UTF-8 and the
// single-byte names are converted to it.
void DirectionsHtml(TextBuffer& out);
// One entry with its style codes turned into tags (text escaped).
void StyledToHtml(TextBuffer& out, const char* entry);
// GPX 1.1: the route as <rte> with one <rtept> per maneuver (its direction
// text as <desc>) and the driven line as <trk>.
void DirectionsGpx(TextBuffer& out);
// The save name's extension becomes ".htm" (or is appended).
MapString HtmlFileName(const char* chosen);
// Writes the page (atomically); false after "Unable to write file: %s".
bool SaveDirectionsHtml(const char* path);
bool SaveDirectionsGpx(const char* path);

// Latitude and longitude (degrees) of a map point.
double MapLatitude(int32_t y);
double MapLongitude(int32_t x);
