// GPX and CSV import of landmarks, GPX export of a Pinset.
#include "landmarks/exchange.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/files.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"

namespace {

// The limits share one signed type, and kMaxFieldBytes also bounds the memory a single oversized
// element can take.
enum : int32_t {
  kMaxFieldBytes = 4096,  // text kept of one GPX element or CSV field (the rest is dropped)
  kMaxLine = 1 << 16,     // a CSV line longer than this is broken
  kBusyEvery = 250,       // points between busy box updates
};

// ---------------------------------------------------------------------------
// Text.

// Appends UTF-8 bytes as single-byte text: code points above 255 become "?",
// control characters a space, "|" (the field separator) a "/".
void AppendUtf8AsText(MapString& out, const char* s, size_t n, bool keepLineBreaks = false) {
  std::string t;
  t.reserve(n);
  for (size_t i = 0; i < n;) {
    const uint8_t c = uint8_t(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0x80) {
      // The lead byte gives the length of the sequence. A stray continuation byte, or a sequence
      // running past the end, becomes one "?" and uses up one byte.
      len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (len == 1 || i + len > n) {
        cp = '?';
        len = 1;
      } else {
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, which fits one byte.
        cp = c & (0x3F >> (len - 1));
        for (size_t k = 1; k < len; k++) {
          const uint8_t d = uint8_t(s[i + k]);
          if ((d & 0xC0) != 0x80) {
            cp = '?';
            // The sequence ends before the byte that does not belong to it, so that byte is read
            // again as the start of the next character.
            len = k;
            break;
          }
          cp = (cp << 6) | (d & 0x3F);
        }
      }
    }
    i += len;
    // AddImportedPoints joins category, name and information lines with bars, so a bar inside the
    // text would shift the fields after it.
    if (cp == '|') cp = '/';
    if ((cp < 0x20 && !(keepLineBreaks && cp == '\n')) || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) cp = ' ';
    t += cp > 0xFF ? '?' : char(cp);
  }
  // A zero byte has become a space above, so c_str() does not cut the text short.
  out += t.c_str();
}

// Decides for a whole CSV file whether its bytes are read as UTF-8 or as single-byte text. It
// tests lead bytes and the continuation bytes after them; plain ASCII passes and reads the same
// either way.
bool IsValidUtf8(const uint8_t* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const uint8_t c = s[i];
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (!len || i + len > n) return false;
    for (size_t k = 1; k < len; k++)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Single-byte text appended as UTF-8, escaped for XML, without characters XML
// cannot hold.
void AppendXmlText(std::string& out, const char* s) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(s); *p; p++) {
    const uint8_t c = *p;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // This break leaves the switch without output, which is how control characters other than
        // line break and tab are dropped.
        if (c < 0x20 && c != '\n' && c != '\t') break;
        if (c < 0x80) {
          out += char(c);
        } else {
          // Single-byte values from 0x80 up need exactly two UTF-8 bytes: 0xE9 becomes C3 A9,
          // which AppendUtf8AsText turns back into 0xE9.
          out += char(0xC0 | (c >> 6));
          out += char(0x80 | (c & 0x3F));
        }
    }
  }
}

MapString Trimmed(const MapString& s) {
  MapString t = s;
  TrimSpaces(t);
  return t;
}

// A decimal number of degrees in units of 1e-7, rounded; false when the text
// is not a plain decimal number or lies outside +-limit degrees.
bool ParseDegrees(const char* text, int32_t limit, int64_t* value) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  // The pointer moves past either sign, and the comparison then records whether it was a minus.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t whole = 0;
  int32_t digits = 0;
  while (*p >= '0' && *p <= '9') {
    whole = whole * 10 + (*p++ - '0');
    // At most four digits are taken before the point, leading zeros included, which keeps the
    // number far from overflowing.
    if (++digits > 4) return false;
  }
  int64_t fraction = 0;
  int32_t fractionDigits = 0;
  // The eighth decimal decides the rounding: "-12.34567895" collects 12 and 3456789, rounds up to
  // 123456790 and is stored as -123456790.
  bool roundUp = false;
  if (*p == '.') {
    p++;
    while (*p >= '0' && *p <= '9') {
      if (fractionDigits < 7) {
        fraction = fraction * 10 + (*p - '0');
        fractionDigits++;
      } else if (fractionDigits == 7) {
        roundUp = *p >= '5';
        // Moves the count to 8, so later decimals are checked as digits but change nothing.
        fractionDigits++;
      }
      p++;
      // Decimals count as digits too, so ".5" is accepted while a lone "." is refused below.
      digits++;
    }
  }
  while (*p == ' ' || *p == '\t') p++;
  // Anything left over, such as a compass letter or an exponent, makes the text invalid.
  if (*p || digits == 0) return false;
  // Short fractions are filled up to seven places: "1.5" holds 5 after one digit, and six more
  // steps make it 5000000.
  for (int32_t i = fractionDigits < 7 ? fractionDigits : 7; i < 7; i++) fraction *= 10;
  int64_t v = whole * 10000000 + fraction + (roundUp ? 1 : 0);
  // The limit applies to the magnitude after rounding. The result is written only after this test,
  // so a failed call leaves the caller's value alone.
  if (v > int64_t(limit) * 10000000) return false;
  *value = negative ? -v : v;
  return true;
}

// The description's lines: split at line breaks, each line filled word by
// word into lines of at most 40 characters, at most three lines.
void DescriptionLines(const char* text, MapString lines[3]) {
  int32_t line = 0;
  const char* p = text;
  while (*p && line < 3) {
    const char* end = strchr(p, '\n');
    if (!end) end = p + strlen(p);
    // Starts empty for each line of the input, so a line break there is also a break in the
    // result. Blank lines produce nothing.
    MapString current;
    const char* w = p;
    while (w < end && line < 3) {
      while (w < end && (*w == ' ' || *w == '\r' || *w == '\t')) w++;
      if (w >= end) break;
      const char* we = w;
      while (we < end && *we != ' ' && *we != '\r' && *we != '\t') we++;
      int32_t wl = int32_t(we - w);
      // A longer word is cut, and its rest is lost because w moves on to the end of the whole
      // word.
      if (wl > kLandmarkFieldMax) wl = kLandmarkFieldMax;
      const int32_t need = current.IsEmpty() ? wl : current.Length() + 1 + wl;
      // With 35 characters collected, a word of 6 needs 35 + 1 + 6 = 42 and opens a new line. An
      // empty line accepts its first word, since that was cut to fit, so no empty line is stored
      // here.
      if (need > kLandmarkFieldMax) {
        lines[line++] = current;
        current.Clear();
        if (line >= 3) break;
      }
      if (!current.IsEmpty()) current.AppendSpace();
      MapString word;
      word.Assign(w, wl);
      current += word;
      w = we;
    }
    // Stores the partly filled last line; once three lines are full, the rest of the text is
    // ignored.
    if (line < 3 && !current.IsEmpty()) lines[line++] = current;
    p = *end ? end + 1 : end;
  }
}

// ---------------------------------------------------------------------------
// GPX.

struct GpxReader {
  XML_Parser parser;
  // Borrowed from the caller of ReadGpxPoints; the handlers append and count directly in them.
  std::vector<ImportedPoint>* points;
  ImportReport* report;
  // Number of elements open at the moment, the closing one included while GpxEnd runs. The
  // handlers compare it with wptDepth to tell direct children of a waypoint from deeper ones.
  int32_t depth = 0;
  bool inWpt = false;
  int32_t wptDepth = 0;
  bool positionOk = false;
  int64_t lat7 = 0, lon7 = 0;
  int32_t wptLine = 0;
  int field = 0;  // 1 name, 2 desc, 3 sym, 4 type
  std::string text;
  std::string name, desc, sym, type;
};

// The parser is created without namespace handling, so a prefix stays in the element name:
// "gpx:wpt" has to be read as "wpt".
const char* LocalName(const char* name) {
  const char* colon = strrchr(name, ':');
  return colon ? colon + 1 : name;
}

void XMLCALL GpxStart(void* data, const XML_Char* element, const XML_Char** attributes) {
  GpxReader& g = *static_cast<GpxReader*>(data);
  g.depth++;
  const char* local = LocalName(element);
  if (!g.inWpt) {
    // Depth 2 means a direct child of the root element; a "wpt" nested deeper is not taken.
    if (g.depth == 2 && strcmp(local, "wpt") == 0) {
      g.inWpt = true;
      g.wptDepth = g.depth;
      g.wptLine = int32_t(XML_GetCurrentLineNumber(g.parser));
      // The reader is reused for each waypoint, and an element absent from this one must not
      // inherit the previous text.
      g.name.clear();
      g.desc.clear();
      g.sym.clear();
      g.type.clear();
      bool haveLat = false, haveLon = false;
      // Expat passes names and values alternately and ends the list with a null pointer. A missing
      // or unreadable coordinate leaves its flag false, and GpxEnd then counts the point as
      // broken.
      for (int i = 0; attributes[i]; i += 2) {
        if (strcmp(attributes[i], "lat") == 0) haveLat = ParseDegrees(attributes[i + 1], 90, &g.lat7);
        if (strcmp(attributes[i], "lon") == 0) haveLon = ParseDegrees(attributes[i + 1], 180, &g.lon7);
      }
      g.positionOk = haveLat && haveLon;
    }
    return;
  }
  // Names inside deeper elements, such as extensions, must not replace the waypoint's own.
  if (g.depth == g.wptDepth + 1) {
    g.field = strcmp(local, "name") == 0 ? 1 : strcmp(local, "desc") == 0 ? 2 : strcmp(local, "sym") == 0 ? 3
              : strcmp(local, "type") == 0 ? 4 : 0;
    g.text.clear();
  }
}

void XMLCALL GpxText(void* data, const XML_Char* s, int length) {
  GpxReader& g = *static_cast<GpxReader*>(data);
  // Expat may deliver the text of one element in several pieces, so they are appended. Text of
  // elements nested inside a field is skipped by the depth test.
  if (!g.inWpt || !g.field || g.depth != g.wptDepth + 1) return;
  const size_t room = kMaxFieldBytes > g.text.size() ? kMaxFieldBytes - g.text.size() : 0;
  g.text.append(s, size_t(length) < room ? size_t(length) : room);
}

void XMLCALL GpxEnd(void* data, const XML_Char*) {
  GpxReader& g = *static_cast<GpxReader*>(data);
  // Runs before the depth is lowered, so the comparison is with the element being closed. If a
  // field occurs twice, the later one wins.
  if (g.inWpt && g.field && g.depth == g.wptDepth + 1) {
    std::string* to = g.field == 1 ? &g.name : g.field == 2 ? &g.desc : g.field == 3 ? &g.sym : &g.type;
    *to = g.text;
    // Without this, the white space between the waypoint's elements would be collected as well.
    g.field = 0;
  }
  if (g.inWpt && g.depth == g.wptDepth) {
    g.inWpt = false;
    if (!g.positionOk) {
      g.report->broken++;
      // The line of the waypoint's start tag is kept for the first failure only; zero means none
      // so far.
      if (!g.report->firstBrokenLine) g.report->firstBrokenLine = g.wptLine;
    } else {
      ImportedPoint p;
      p.x = MapXFromLon(g.lon7);
      p.y = MapYFromLat(g.lat7);
      p.line = g.wptLine;
      AppendUtf8AsText(p.name, g.name.data(), g.name.size());
      p.name = Trimmed(p.name);
      // Descriptions keep their line breaks (they become the information lines).
      AppendUtf8AsText(p.description, g.desc.data(), g.desc.size(), true);
      // The symbol is preferred as category, and the type is used when there is no symbol.
      // PinsetGpx writes the category as "sym", so it comes back the same way.
      const std::string& cat = !g.sym.empty() ? g.sym : g.type;
      AppendUtf8AsText(p.category, cat.data(), cat.size());
      p.category = Trimmed(p.category);
      g.points->push_back(p);
    }
  }
  g.depth--;
}

// ---------------------------------------------------------------------------
// CSV.

// Splits one line into fields (RFC 4180 quoting); false when a quote is open.
bool SplitCsv(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::string f;
  bool quoted = false, wasQuoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // Two quotes inside a quoted field stand for one, and the second is skipped here: "a
        // ""b""",2 gives a "b" and 2.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          f += '"';
          i++;
        } else {
          quoted = false;
        }
      } else {
        f += c;
      }
    } else if (c == '"' && f.empty() && !wasQuoted) {
      // A quote opens a quoted field only at its start; in the middle of plain text, as in 5"
      // pipe, it is an ordinary character.
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields.push_back(f);
      f.clear();
      wasQuoted = false;
    } else {
      f += c;
    }
  }
  if (quoted) return false;
  // The last field has no comma after it. A line ending in a comma therefore yields an empty final
  // field.
  fields.push_back(f);
  return true;
}

// Also strips blanks and tabs at both ends, so that a heading like " Lat " matches.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Applies the same replacements to single-byte text as AppendUtf8AsText does to UTF-8, so both
// kinds of file give names without bars or control characters.
void ToText(MapString& out, const std::string& s, bool utf8, bool keepLineBreaks = false) {
  if (utf8) {
    AppendUtf8AsText(out, s.data(), s.size(), keepLineBreaks);
    return;
  }
  std::string t = s;
  for (char& c : t) {
    const uint8_t u = uint8_t(c);
    if (c == '|') c = '/';
    if ((u < 0x20 && !(keepLineBreaks && c == '\n')) || u == 0x7F || (u >= 0x80 && u < 0xA0)) c = ' ';
  }
  out += t.c_str();
}

}  // namespace

// ---------------------------------------------------------------------------
// Units.

int32_t MapXFromLon(int64_t lon7) {
  // One degree is 85116.05 map units in x. Half the divisor is added away from zero because
  // integer division truncates: 1 degree gives 85116, -1 degree gives -85116. At 180 degrees the
  // product is about 1.5e16 and fits 64 bits.
  const int64_t x = lon7 * 8511605;
  return int32_t((x >= 0 ? x + 500000000 : x - 500000000) / 1000000000);
}

int32_t MapYFromLat(int64_t lat7) {
  // In y one degree is 111111.11 units, so the pole at 90 degrees comes out as 10000000.
  const int64_t y = lat7 * 11111111;
  return int32_t((y >= 0 ? y + 500000000 : y - 500000000) / 1000000000);
}

int64_t Lon7FromMapX(int32_t x) {
  // One map unit spans about 117 steps of 1e-7 degrees, so the rounding here is far too small to
  // move a point: an exported position is imported as the same x.
  const int64_t v = int64_t(x) * 1000000000;
  return (v >= 0 ? v + 8511605 / 2 : v - 8511605 / 2) / 8511605;
}

int64_t Lat7FromMapY(int32_t y) {
  // In y a unit is about 90 steps, and the round trip through MapYFromLat is exact for the same
  // reason.
  const int64_t v = int64_t(y) * 1000000000;
  return (v >= 0 ? v + 11111111 / 2 : v - 11111111 / 2) / 11111111;
}

// ---------------------------------------------------------------------------
// Reading.

bool ReadGpxPoints(const uint8_t* data, size_t size, std::vector<ImportedPoint>& points, ImportReport& report) {
  GpxReader g;
  // Naming an encoding makes expat ignore the one declared in the document.
  g.parser = XML_ParserCreate("UTF-8");
  if (!g.parser) Fatal(777);
  g.points = &points;
  g.report = &report;
  // The handlers receive the address of this local reader, which stays valid until the parser is
  // freed below.
  XML_SetUserData(g.parser, &g);
  XML_SetElementHandler(g.parser, GpxStart, GpxEnd);
  XML_SetCharacterDataHandler(g.parser, GpxText);
  // The vector may already hold points, so success after an error is judged by growth and not by
  // size.
  const size_t before = points.size();
  bool ok = true;
  size_t at = 0;
  // Runs at least once, so that empty input also reaches the parser's final call and is reported
  // as an error.
  do {
    // The data goes in by pieces of 1 MiB, since XML_Parse takes its length as an int.
    const size_t chunk = size - at > (1u << 20) ? (1u << 20) : size - at;
    const bool last = at + chunk == size;
    if (XML_Parse(g.parser, reinterpret_cast<const char*>(data + at), int(chunk), last) == XML_STATUS_ERROR) {
      char line[96];
      snprintf(line, sizeof line, "XML error at line %lu: ", (unsigned long)XML_GetCurrentLineNumber(g.parser));
      report.error = line;
      report.error += XML_ErrorString(XML_GetErrorCode(g.parser));
      ok = false;
      break;
    }
    at += chunk;
  } while (at < size);
  XML_ParserFree(g.parser);
  // Points completed before an XML error still count as a result. The error text stays in the
  // report, so the caller can show both.
  return ok || points.size() > before;
}

bool ReadCsvPoints(const uint8_t* data, size_t size, std::vector<ImportedPoint>& points, ImportReport& report) {
  const bool utf8 = IsValidUtf8(data, size);
  size_t at = 0;
  // A byte order mark would otherwise stick to the first heading and keep it from matching.
  if (utf8 && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) at = 3;
  int32_t lineNumber = 0;
  int nameColumn = -1, latColumn = -1, lonColumn = -1, descColumn = -1, categoryColumn = -1;
  bool header = true;
  std::vector<std::string> fields;
  auto broken = [&](int32_t line) {
    report.broken++;
    if (!report.firstBrokenLine) report.firstBrokenLine = line;
  };
  while (at < size) {
    // One record: to a line break outside quotes (a quoted field may hold
    // line breaks).
    size_t end = at;
    bool quoted = false;
    int32_t breaks = 0;
    while (end < size && (quoted || data[end] != '\n')) {
      // A doubled quote flips the state twice and so leaves it as it was.
      if (data[end] == '"') quoted = !quoted;
      if (data[end] == '\n') breaks++;
      end++;
    }
    std::string line(reinterpret_cast<const char*>(data + at), end - at);
    at = end < size ? end + 1 : end;
    lineNumber++;
    const int32_t recordLine = lineNumber;
    lineNumber += breaks;
    // Files with CR LF line ends leave the CR at the end of the record.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t,") == std::string::npos) continue;  // blank lines
    if (line.size() > size_t(kMaxLine) || !SplitCsv(line, fields)) {
      // Without a usable header no column is known, so the whole import fails; later on a bad line
      // costs only itself.
      if (header) {
        report.error = "The first line is not a CSV header (name,lat,lon[,description])";
        return false;
      }
      broken(recordLine);
      continue;
    }
    if (header) {
      for (size_t i = 0; i < fields.size(); i++) {
        const std::string f = Lower(fields[i]);
        // The first heading that matches a column is used, and later duplicates are ignored.
        if (f == "name" && nameColumn < 0) nameColumn = int(i);
        else if ((f == "lat" || f == "latitude") && latColumn < 0) latColumn = int(i);
        else if ((f == "lon" || f == "long" || f == "lng" || f == "longitude") && lonColumn < 0) lonColumn = int(i);
        else if ((f == "description" || f == "desc") && descColumn < 0) descColumn = int(i);
        else if ((f == "category" || f == "sym" || f == "type") && categoryColumn < 0) categoryColumn = int(i);
      }
      if (nameColumn < 0 || latColumn < 0 || lonColumn < 0) {
        report.error = "The first line is not a CSV header (name,lat,lon[,description])";
        return false;
      }
      header = false;
      continue;
    }
    int64_t lat7 = 0, lon7 = 0;
    // A record may be shorter than the header as long as it reaches the three required columns;
    // missing optional ones stay empty.
    const int need = std::max(nameColumn, std::max(latColumn, lonColumn));
    if (int(fields.size()) <= need || !ParseDegrees(fields[size_t(latColumn)].c_str(), 90, &lat7) ||
        !ParseDegrees(fields[size_t(lonColumn)].c_str(), 180, &lon7)) {
      broken(recordLine);
      continue;
    }
    ImportedPoint p;
    p.x = MapXFromLon(lon7);
    p.y = MapYFromLat(lat7);
    p.line = recordLine;
    // The cut is made in bytes before decoding, so a UTF-8 character split by it ends up as "?".
    ToText(p.name, fields[size_t(nameColumn)].substr(0, kMaxFieldBytes), utf8);
    p.name = Trimmed(p.name);
    if (descColumn >= 0 && int(fields.size()) > descColumn) {
      ToText(p.description, fields[size_t(descColumn)].substr(0, kMaxFieldBytes), utf8, true);
      p.description = Trimmed(p.description);
    }
    if (categoryColumn >= 0 && int(fields.size()) > categoryColumn) {
      ToText(p.category, fields[size_t(categoryColumn)].substr(0, kMaxFieldBytes), utf8);
      p.category = Trimmed(p.category);
    }
    points.push_back(p);
  }
  // Still waiting for the header means the file was empty or held nothing but blank lines.
  if (header) {
    report.error = "The file holds no CSV header (name,lat,lon[,description])";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Into the Pinsets.

bool InsideSomeMap(int32_t x, int32_t y) {
  for (int32_t i = 0; i < catalogue.count; i++) {
    const CatalogueEntry& e = catalogue.entries[i];
    // Pinsets do not count as maps here; a point must lie on or inside the bounds of some other
    // catalogue entry.
    if (e.flags & MapKindPinset) continue;
    if (e.minX <= x && x <= e.maxX && e.minY <= y && y <= e.maxY) return true;
  }
  return false;
}

void AddImportedPoints(const std::vector<ImportedPoint>& points, ImportReport& report) {
  // Imports of 250 points or fewer run without the box and so cannot be cancelled.
  const bool busy = points.size() > size_t(kBusyEvery);
  if (busy) OpenBusyBox(nullptr, "...Importing Landmarks  Please Wait", 1);
  bool full = false;
  for (size_t i = 0; i < points.size(); i++) {
    if (busy && i % kBusyEvery == 0) {
      char status[64];
      snprintf(status, sizeof status, "%zu of %zu", i, points.size());
      if (UpdateBusyBox(status)) {
        // Points added before the cancellation stay, and they are still saved after the loop.
        report.cancelled = true;
        break;
      }
    }
    const ImportedPoint& p = points[i];
    if (p.name.IsEmpty()) {
      report.noName++;
      continue;
    }
    if (!InsideSomeMap(p.x, p.y)) {
      report.outside++;
      continue;
    }
    MapFile* map = nullptr;
    for (MapFile* m = openMaps; m && !map; m = m->next)
      if (IsPinset(m) && m->minX < p.x && p.x < m->maxX && m->minY < p.y && p.y < m->maxY) map = m;
    // Once all nine names are taken, points no open Pinset holds stay out
    // without asking again.
    if (!map && !full) {
      map = FindPinsetFor(p.x, p.y);
      // Remembers that no further Pinset could be had. Points that fall inside an open one are
      // still accepted after that.
      full = !map;
    }
    if (!map) {
      report.noRoom++;
      continue;
    }
    MapString lines[3];
    DescriptionLines(p.description.text, lines);
    // The fields are joined in the order category, name and three information lines. Empty lines
    // keep their bar, so the count stays fixed: "Waypoint|Cabin|By the lake||".
    MapString text = p.category.IsEmpty() ? MapString("Waypoint") : p.category;
    text.AppendBar();
    text += p.name;
    for (const MapString& l : lines) {
      text.AppendBar();
      text += l;
    }
    // Imported points carry no street address: finding the nearest street
    // for each of thousands would make the import wait on search.
    uint8_t* r = MakeLandmark(map, p.x, p.y, text.text, "", kLandmarkClassNormal, 0);
    AddLandmark(map, r);
    // The record is released here after AddLandmark has returned, so this function owns it for one
    // round of the loop.
    FreeBlock(r);
    report.taken++;
  }
  if (busy) CloseBusyBox();
  // Saves once for the whole import and not after each point.
  SaveModifiedPinsets();
}

bool ImportLandmarksFile(const char* path, ImportReport& report) {
  uint32_t size = 0;
  uint8_t* data = ReadWholeFile(path, &size);
  if (!data) {
    report.error = "Unable to read file: ";
    report.error += path;
    return false;
  }
  std::vector<ImportedPoint> points;
  MapString ext = ExtensionOf(path);
  size_t first = 0;
  // Steps over white space and the bytes of a byte order mark to find the first meaningful
  // character.
  while (first < size && (data[first] == ' ' || data[first] == '\n' || data[first] == '\r' || data[first] == '\t' ||
                          data[first] == 0xEF || data[first] == 0xBB || data[first] == 0xBF))
    first++;
  // The content can override the extension: a file of another name that starts with "<" is read as
  // GPX, everything else as CSV.
  const bool gpx = CompareNoCase(ext.text, "gpx") == 0 || (first < size && data[first] == '<');
  const bool ok = gpx ? ReadGpxPoints(data, size, points, report) : ReadCsvPoints(data, size, points, report);
  // The points hold their own text, so the file's bytes are not needed any longer.
  FreeBlock(data);
  if (ok) AddImportedPoints(points, report);
  return ok;
}

MapString ImportReportText(const ImportReport& r) {
  MapString s("Imported ");
  s.AppendNumber(r.taken);
  s += r.taken == 1 ? " landmark" : " landmarks";
  // Reasons with a count of zero are left out of the report.
  auto line = [&s](int32_t n, const char* why) {
    if (!n) return;
    s += "\n";
    s.AppendNumber(n);
    s += " skipped: ";
    s += why;
  };
  line(r.outside, "outside every map");
  line(r.noName, "no name");
  line(r.noRoom, "no Pinset could take them");
  if (r.broken) {
    s += "\n";
    s.AppendNumber(r.broken);
    s += " skipped: broken line or position (first at line ";
    s.AppendNumber(r.firstBrokenLine);
    s += ")";
  }
  // Shown together with the counts, because a GPX file that breaks off midway can still have
  // delivered points.
  if (!r.error.IsEmpty()) {
    s += "\n";
    s += r.error;
  }
  if (r.cancelled) s += "\nCancelled";
  return s;
}

// ---------------------------------------------------------------------------
// Export.

namespace {
void AppendDegrees(std::string& out, int64_t v7) {
  char b[32];
  const int64_t a = v7 < 0 ? -v7 : v7;
  // The sign is written separately, since it would be lost when the whole part is zero: -5000000
  // becomes "-0.5000000". Padding to seven places keeps the leading zeros of the fraction.
  snprintf(b, sizeof b, "%s%lld.%07lld", v7 < 0 ? "-" : "", (long long)(a / 10000000), (long long)(a % 10000000));
  out += b;
}
}  // namespace

void PinsetGpx(const MapFile* map, TextBuffer& out) {
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<gpx version=\"1.1\" creator=\"Quillmere\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  MapWalk w;
  StartMapWalk(w, map);
  while (const uint8_t* r = NextMapRecord(w)) {
    // The walk passes over every record of the map; kind 2 is the one read as landmarks.
    if (RecordKind(r) != 2) continue;
    const LandmarkFields f = FieldsOfLandmark(r);
    const MapPoint at = Position(FirstEntry(const_cast<MapFile*>(map), r));
    s += "  <wpt lat=\"";
    AppendDegrees(s, Lat7FromMapY(at.y));
    s += "\" lon=\"";
    AppendDegrees(s, Lon7FromMapX(at.x));
    s += "\">\n    <name>";
    AppendXmlText(s, f.name.text);
    s += "</name>\n";
    std::string desc;
    for (const MapString& l : f.info) {
      if (l.IsEmpty()) continue;
      // The information lines are joined by line breaks, which DescriptionLines splits again on
      // import.
      if (!desc.empty()) desc += '\n';
      AppendXmlText(desc, l.text);
    }
    if (!desc.empty()) s += "    <desc>" + desc + "</desc>\n";
    if (!f.category.IsEmpty()) {
      s += "    <sym>";
      AppendXmlText(s, f.category.text);
      s += "</sym>\n";
    }
    s += "  </wpt>\n";
    // Hands the text over in portions of about 64 KiB, so the working string stays small for large
    // Pinsets.
    if (s.size() > (1u << 16)) {
      out.Append(s.c_str());
      s.clear();
    }
  }
  s += "</gpx>\n";
  out.Append(s.c_str());
}

namespace {
void AppendCsvField(std::string& out, const char* text) {
  std::string f;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
    if (*p < 0x80) {
      f += char(*p);
    } else {
      f += char(0xC0 | (*p >> 6));
      f += char(0x80 | (*p & 0x3F));
    }
  }
  // Quotes are needed for separators, quotes and line breaks, and also for a blank at either end.
  // Other fields are written bare.
  if (f.find_first_of(",\"\n\r") == std::string::npos && (f.empty() || (f.front() != ' ' && f.back() != ' '))) {
    out += f;
    return;
  }
  out += '"';
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}
}  // namespace

void PinsetCsv(const MapFile* map, TextBuffer& out) {
  // These headings are among those ReadCsvPoints accepts, so an exported file can be imported
  // again.
  std::string s = "name,lat,lon,description,category\n";
  MapWalk w;
  StartMapWalk(w, map);
  while (const uint8_t* r = NextMapRecord(w)) {
    if (RecordKind(r) != 2) continue;
    const LandmarkFields f = FieldsOfLandmark(r);
    const MapPoint at = Position(FirstEntry(const_cast<MapFile*>(map), r));
    AppendCsvField(s, f.name.text);
    s += ',';
    AppendDegrees(s, Lat7FromMapY(at.y));
    s += ',';
    AppendDegrees(s, Lon7FromMapX(at.x));
    s += ',';
    // Kept as single-byte text, because AppendCsvField does the conversion to UTF-8 and must do it
    // just once.
    MapString desc;
    for (const MapString& l : f.info) {
      if (l.IsEmpty()) continue;
      if (!desc.IsEmpty()) desc += "\n";
      desc += l;
    }
    AppendCsvField(s, desc.text);
    s += ',';
    AppendCsvField(s, f.category.text);
    s += '\n';
    if (s.size() > (1u << 16)) {
      out.Append(s.c_str());
      s.clear();
    }
  }
  out.Append(s.c_str());
}

bool ExportLandmarks(const MapFile* map, const char* path) {
  TextBuffer t{nullptr, 0, 0};
  MapString ext = ExtensionOf(path);
  // Any extension other than csv, or none at all, produces GPX.
  if (CompareNoCase(ext.text, "csv") == 0)
    PinsetCsv(map, t);
  else
    PinsetGpx(map, t);
  // The buffer has to be written before it is released, so the result is kept until after that.
  const bool ok = WriteWholeFile(path, t.text, uint32_t(t.used));
  t.Release();
  return ok;
}
