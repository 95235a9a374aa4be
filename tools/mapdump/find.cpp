// mapdump find: the program's searches without the dialogs, one line per hit.
//
//   mapdump find --map FILE... TEXT                     free-text address
//   mapdump find --map FILE... --street NAME [--number N] [--area NAME]
//   mapdump find --map FILE... --intersection NAME --and NAME
//   mapdump find --map FILE... --place NAME [--category NAME]
//   mapdump find --map FILE... --category NAME --near LAT,LON [--radius KM]
//
// A hit line: latitude and longitude in degrees (6 decimals), the house
// number (-1 for a whole street), the matched name and the place names, tab
// separated. Exit 0 with hits, 1 with none (the message on stderr), 2 on a
// usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "search/contacts.h"
#include "search/search.h"
#include "tools/mapdump/mapdump.h"

namespace {

// Runs one search over the given maps and prints a line per hit. RunFind turns the command line
// into a FindArgs, converts its names to Latin-1, opens the maps and calls the one search function
// that fits the fields filled in. The searches by name share a pattern: fill a ScanRequest, let
// ScanRecords collect a MatchArray, sort it, print through PrintHit, then release it. The maps
// must be open and the search filter set before a search starts, since neither is passed to the
// search calls.
struct FindArgs {
  std::vector<std::string> maps;
  std::string text, street, area, intersection, second, place, category, near;
  int32_t number = 0;
  double radiusKm = 2;
  bool hasNumber = false, hasRadius = false;
};

int FindUsage(const char* why) {
  std::fprintf(stderr, "mapdump find: %s\n", why);
  std::fprintf(stderr,
               "usage: mapdump find --map FILE... TEXT\n"
               "       mapdump find --map FILE... --street NAME [--number N] [--area NAME]\n"
               "       mapdump find --map FILE... --intersection NAME --and NAME\n"
               "       mapdump find --map FILE... --place NAME [--category NAME]\n"
               "       mapdump find --map FILE... --category NAME --near LAT,LON [--radius KM]\n");
  return 2;
}

// A degree of latitude is 111111.11 map units, so y = 5000000 prints as 45.000000.
double Latitude(int32_t y) { return double(y) * 100.0 / 11111111.0; }
// A degree of longitude is 85116.05 map units at every latitude, so x = 8511605 is 100 degrees.
double Longitude(int32_t x) { return double(x) * 100.0 / 8511605.0; }


void PrintHit(MapPoint at, int32_t number, const char* name, const MapString& places) {
  MapString shown;
  // The name may point into the middle of a longer one whose parts are split by bars. Cutting at
  // the first bar shows only the part it points to: "A|B" gives "A".
  const char* bar = std::strchr(name, '|');
  if (bar)
    shown.Assign(name, int32_t(bar - name));
  else
    shown = name;
  TitleCaseWords(shown);
  std::printf("%.6f\t%.6f\t%d\t%s\t%s\n", Latitude(at.y), Longitude(at.x), number, Utf8(shown.text).c_str(),
              Utf8(places.text).c_str());
}

MapString RecordPlacesText(MapFile* map, const uint8_t* record) {
  uint16_t places[4];
  const int32_t n = RecordPlaces(map, record, places, 4);
  return PlaceNamesText(map, places, n);
}

// Returns the exit status for no hits, so that a search can report and leave in one statement.
int NoMatches(const char* message) {
  std::fprintf(stderr, "%s\n", Utf8(message).c_str());
  return 1;
}

// The free-text lookup.
int FindText(const FindArgs& a) {
  // A line that cannot be parsed is reported whole. One that parses but finds nothing is reported
  // by its street, city and postal code.
  ParsedAddress parsed;
  if (!ParseAddressLine(a.text.c_str(), parsed))
    return NoMatches(NoMatchText(a.text.c_str(), "", "").text);
  AddressHit hits[kMaxAddressHits];
  const int32_t n = SearchOpenMaps(parsed, hits);
  if (n == 0) {
    // Only the text before the first comma is named as the street: "12 Main St, Springfield" gives
    // "12 Main St". Without a comma it is the whole text.
    const char* comma = std::strchr(a.text.c_str(), ',');
    const std::string street = comma ? a.text.substr(0, size_t(comma - a.text.c_str())) : a.text;
    // Postal code 0 means that none was given, and it is shown as empty text rather than as "0".
    MapString postal(parsed.postalCode ? MapString(int32_t(parsed.postalCode)) : MapString());
    return NoMatches(NoMatchText(street.c_str(), parsed.city.text, postal.text).text);
  }
  for (int32_t i = 0; i < n; i++) {
    // The hit says which part of the name matched. If that part is not found, the full name is
    // passed and PrintHit cuts it to its first part.
    const char* part = SkipToField(RecordName(hits[i].record), hits[i].namePart);
    PrintHit(hits[i].position, hits[i].houseNumber, part ? part : RecordName(hits[i].record), HitPlaces(hits[i]));
  }
  return 0;
}

struct NumberContext {
  int32_t number;
};

// Keeps a street only if the wanted number geocodes on it. It also moves the match to the position
// of the house, which FindStreet later prints from m.at.
bool AcceptNumbered(SearchMatch& m, void* context) {
  const int32_t number = static_cast<NumberContext*>(context)->number;
  AddressHit hit;
  if (!Geocode(m.record, m.map, number, &hit))
    return false;
  m.at = hit.position;
  return true;
}

// The address search of Find Address: streets whose name begins with the
// text, with a number only those where it geocodes.
int FindStreet(const FindArgs& a) {
  MapString pattern(a.street.c_str());
  TrimSpaces(pattern);
  // The area has to be applied before the scan. Without one, the filter RunFind set stays in
  // force.
  if (!a.area.empty())
    ApplyFilter(a.area.c_str(), MapRect{0, 0, 0, 0});
  ScanRequest q;
  q.minKind = 8;
  q.pattern = pattern.text;
  // The request keeps only a pointer to this, so it must stay alive until ScanRecords returns.
  NumberContext context{a.number};
  // Number 0 is handled like no number at all: whole streets are listed, with -1 in the number
  // column.
  if (a.hasNumber && a.number > 0) {
    q.accept = AcceptNumbered;
    q.context = &context;
  }
  MatchArray found;
  ScanRecords(q, found);
  SortMatchesByName(found);
  for (int32_t i = 0; i < found.count; i++) {
    const SearchMatch& m = found.items[i];
    if (a.hasNumber && a.number > 0) {
      uint16_t places[2];
      AddressHit hit;
      // Geocoded a second time because the match carries only the position, while PointPlaces
      // needs the start of the segment. AcceptNumbered has already let in only streets where this
      // same call succeeds.
      Geocode(m.record, m.map, a.number, &hit);
      const int32_t k = PointPlaces(m.map, m.record, hit.segmentStart, places);
      // The places at the house itself come first; when there are none, those of the whole record
      // are shown.
      PrintHit(m.at, a.number, m.part, k ? PlaceNamesText(m.map, places, k) : RecordPlacesText(m.map, m.record));
    } else {
      PrintHit(StreetMiddle(m.record, m.map).position, -1, m.part, RecordPlacesText(m.map, m.record));
    }
  }
  const int32_t count = found.count;
  found.Release();
  return count > 0 ? 0 : NoMatches("* No Matches Found *");
}

// Find Intersection: the first name group of the streets the first name
// begins with, then their crossings whose name contains the second.
int FindIntersectionOf(const FindArgs& a) {
  ScanRequest q;
  // Kind 8 is the street code, so equal limits keep all other record kinds out.
  q.minKind = 8;
  q.maxKind = 8;
  q.pattern = a.intersection.c_str();
  MatchArray found;
  ScanRecords(q, found);
  // GroupSize measures the group that starts at item 0, so the matches must be in name order
  // first.
  SortMatchesByName(found);
  int32_t result = 1;
  if (found.count > 0) {
    const int32_t n = GroupSize(found.items, found.count, 0);
    // The whole group is gathered before the crossings are looked up, because each FindCrossings
    // call gets all of it and not just the street it starts from. The calls add to one shared
    // list.
    std::vector<const uint8_t*> chosen;
    for (int32_t i = 0; i < n; i++)
      chosen.push_back(found.items[i].record);
    CrossingList list;
    for (int32_t i = 0; i < n; i++)
      FindCrossings(found.items[i].record, found.items[i].map, chosen.data(), n, list);
    for (int32_t i = 0; i < list.count; i++) {
      const CrossingHit& c = list.items[i];
      // The result turns to 0 only past this test, so streets that have crossings but none with
      // the second name still end as no match.
      if (!RecordNameMatches(c.other, a.second.c_str(), true))
        continue;
      MapString name(FieldOf(RecordName(c.first), 0));
      name += " & ";
      name += FieldOf(RecordName(c.other), 0);
      PrintHit(c.at, -1, name.text, RecordPlacesText(c.firstMap, c.first));
      result = 0;
    }
    list.Release();
  }
  found.Release();
  return result == 0 ? 0 : NoMatches("* No Matches Found *");
}

int FindPlaceOf(const FindArgs& a) {
  ScanRequest q;
  // Kind 2 is the point record.
  q.minKind = q.maxKind = 2;
  q.placeRule = true;
  q.pattern = a.place.c_str();
  // No category is passed as null, not as an empty text. The pointer leads into the arguments,
  // which outlive the scan.
  q.category = a.category.empty() ? nullptr : a.category.c_str();
  MatchArray found;
  ScanRecords(q, found);
  SortMatchesByName(found);
  for (int32_t i = 0; i < found.count; i++) {
    const SearchMatch& m = found.items[i];
    int32_t count = 0;
    const MapPoint* pts = DecodeRecordPoints(m.map, m.record, &count);
    // A record without points is printed at 0,0, so that pts[0] is not read. Field 0 of the name
    // goes into the places column.
    PrintHit(count ? pts[0] : MapPoint{0, 0}, -1, m.part, MapString(FieldOf(RecordName(m.record), 0)));
  }
  const int32_t n = found.count;
  found.Release();
  return n > 0 ? 0 : NoMatches("* No Matches Found *");
}

int FindNear(const FindArgs& a) {
  const size_t comma = a.near.find(',');
  if (comma == std::string::npos)
    return FindUsage("--near wants LAT,LON");
  MapPoint origin;
  const char* message = nullptr;
  // ParsePosition takes the longitude first, the reverse of the command line: "45.5,-73.6" is
  // passed as "-73.6" and then "45.5".
  if (!ParsePosition(a.near.substr(comma + 1).c_str(), a.near.substr(0, comma).c_str(), &origin, &message))
    return FindUsage(message);
  // Written as a negated range so that a NaN, which strtod accepts as input, is refused too.
  if (!(a.radiusKm > 0 && a.radiusKm <= 1000))
    return FindUsage("--radius wants kilometres from 0 to 1000");
  // Kilometres become whole metres: 2.5 gives 2500, and the limit of 1000 gives 1000000, well
  // within 32 bits.
  const int32_t radius = int32_t(a.radiusKm * 1000);
  MapString upper(a.category.c_str());
  // Only a to z are raised, in place; accented Latin-1 letters keep their case.
  for (int32_t i = 0; upper.text[i]; i++)
    if (upper.text[i] >= 'a' && upper.text[i] <= 'z')
      upper.text[i] = char(upper.text[i] - 32);
  const char* buttons[1] = {upper.text};
  static QuickFindResult result;
  CountNearby(buttons, 1, origin, radius, 0, result);
  for (int32_t i = 0; i < result.nearestCount; i++) {
    const SearchMatch& m = result.nearest[i];
    MapString name(FieldOf(RecordName(m.record), 1));
    PrintHit(m.at, -1, name.text, MapString(FieldOf(RecordName(m.record), 0)));
  }
  // The count covers every place within the radius, while the list may hold fewer. The note goes
  // to stderr so that stdout carries hit lines only.
  if (result.counts[0] > result.nearestCount)
    std::fprintf(stderr, "%d places within the radius, the nearest %d shown\n", result.counts[0],
                 result.nearestCount);
  return result.counts[0] > 0 ? 0 : NoMatches("* No Matches Found *");
}

}  // namespace

int RunFind(int argc, char** argv) {
  FindArgs a;
  std::vector<std::string> words;
  for (int i = 0; i < argc; i++) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it; false when the line has
    // ended.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc)
        return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--map") {
      // The first file may have any name, but later ones must contain ".mlp", so that free text
      // can follow the list: "--map a.mlp b.mlp 12 Main St" takes two maps and leaves three words.
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 && (a.maps.empty() || std::strstr(argv[i + 1], ".mlp")))
        a.maps.push_back(argv[++i]);
      if (a.maps.empty())
        return FindUsage("--map wants a file");
    } else if (arg == "--street") {
      if (!value(a.street)) return FindUsage("--street wants a name");
    } else if (arg == "--number") {
      std::string n;
      if (!value(n)) return FindUsage("--number wants a number");
      char* end = nullptr;
      const long v = std::strtol(n.c_str(), &end, 10);
      // A nonzero *end means text after the digits, so "12a" is refused. The highest number taken
      // is 8388607.
      if (!end || *end || v < 0 || v > 0x7FFFFF) return FindUsage("--number wants a house number");
      a.number = int32_t(v);
      a.hasNumber = true;
    } else if (arg == "--area") {
      if (!value(a.area)) return FindUsage("--area wants a name");
    } else if (arg == "--intersection") {
      if (!value(a.intersection)) return FindUsage("--intersection wants a name");
    } else if (arg == "--and") {
      if (!value(a.second)) return FindUsage("--and wants a name");
    } else if (arg == "--place") {
      if (!value(a.place)) return FindUsage("--place wants a name");
    } else if (arg == "--category") {
      if (!value(a.category)) return FindUsage("--category wants a name");
    } else if (arg == "--near") {
      if (!value(a.near)) return FindUsage("--near wants LAT,LON");
    } else if (arg == "--radius") {
      std::string r;
      if (!value(r)) return FindUsage("--radius wants kilometres");
      char* end = nullptr;
      a.radiusKm = std::strtod(r.c_str(), &end);
      if (!end || *end) return FindUsage("--radius wants kilometres");
      a.hasRadius = true;
    } else if (arg.rfind("--", 0) == 0) {
      return FindUsage(("unknown option " + arg).c_str());
    } else {
      words.push_back(arg);
    }
  }
  for (const std::string& w : words)
    a.text += (a.text.empty() ? "" : " ") + w;
  // Arguments arrive as UTF-8; map names are 8-bit text.
  for (std::string* s : {&a.text, &a.street, &a.area, &a.intersection, &a.second, &a.place, &a.category})
    *s = Latin1FromUtf8(s->c_str(), s->size()).text;
  if (a.maps.empty())
    return FindUsage("no map given");
  // Each filled field adds one, so stray words beside --street make two and are refused.
  // --category alone adds nothing, since it only narrows another search.
  const int kinds = !a.street.empty() + !a.intersection.empty() + !a.place.empty() + !a.near.empty() + !a.text.empty();
  if (kinds != 1)
    return FindUsage("give exactly one search");
  if (!a.intersection.empty() && a.second.empty())
    a.second = "";
  if (!a.near.empty() && a.category.empty())
    return FindUsage("--near wants --category");
  // The returned maps are not kept here: they stay open in the map set. The first one that fails
  // ends the command, even if others would open.
  for (const std::string& path : a.maps) {
    std::string reason;
    if (!DumpOpen(path.c_str(), reason)) {
      std::fprintf(stderr, "mapdump find: %s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
  }
  searchFilter.name = kFilterAnywhereName;
  if (!a.text.empty())
    return FindText(a);
  if (!a.street.empty())
    return FindStreet(a);
  if (!a.intersection.empty())
    return FindIntersectionOf(a);
  if (!a.place.empty())
    return FindPlaceOf(a);
  return FindNear(a);
}
