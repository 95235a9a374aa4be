// Free-text addresses: cleaning and parsing a street line into house number,
// name words and street-type groups, and finding it on the street records.
//
// Addresses on our maps are mostly European: besides the English street-type
// and direction words, the German and common European street types (Straße,
// Str., Platz, Weg, Allee, Ring, ...) form groups, a street type grown onto
// the name ("Hauptstraße", "Friedrich-Engels-Ring") counts as its own word,
// and a house number may follow the street ("Ihlenfelder Str. 5a").
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "search/search.h"

namespace {

struct AddressWord {
  const char* word;
  uint8_t group;
};

// Street-type and direction words with their groups (the groups the spoken
// street words use, then the European ones from 65 on).
const AddressWord kAddressWords[] = {
    {"Alley", 0}, {"Ally", 0}, {"Aly", 0}, {"Arc", 1}, {"Arcade", 1}, {"Av", 2}, {"Ave", 2},
    {"Avenue", 2}, {"Blvd", 3}, {"Boulevard", 3}, {"Br", 4}, {"Brdg", 4}, {"Brg", 4}, {"Bridge", 4},
    {"By", 5}, {"Byp", 5}, {"Bypass", 5}, {"Causeway", 6}, {"Cir", 7}, {"Circ", 7}, {"Circle", 7},
    {"Cnty", 8}, {"County", 8}, {"Court", 9}, {"Cres", 10}, {"Crescent", 10}, {"Crossing", 11},
    {"Crt", 9}, {"Cswy", 6}, {"Ct", 9}, {"Cty", 8}, {"Cv", 12}, {"Cwy", 6}, {"Dr", 13},
    {"Drive", 13}, {"E", 14}, {"East", 14}, {"Exp", 15}, {"Expressway", 15}, {"Expy", 15},
    {"FMRd", 16}, {"Freeway", 17}, {"Frwy", 17}, {"Fwy", 17}, {"Grade", 18}, {"Grd", 18},
    {"Highway", 19}, {"Hwy", 19}, {"Lane", 20}, {"Ln", 20}, {"Loop", 21}, {"Lp", 21},
    {"Mountainway", 22}, {"Mtwy", 22}, {"Mty", 22}, {"N", 23}, {"NE", 24}, {"North", 23},
    {"Northeast", 24}, {"Northwest", 25}, {"NW", 25}, {"O", 26}, {"Op", 27}, {"Ov", 27},
    {"Overpass", 27}, {"Ovps", 27}, {"Parkway", 28}, {"Pass", 29}, {"Path", 30}, {"Pike", 31},
    {"Pk", 31}, {"Pky", 28}, {"Pl", 32}, {"Place", 32}, {"Plaza", 33}, {"Plz", 33}, {"Pth", 30},
    {"Ramp", 34}, {"Rd", 36}, {"Rmp", 34}, {"RMRd", 35}, {"Road", 36}, {"Route", 37}, {"Row", 38},
    {"Rt", 37}, {"Rte", 37}, {"Rue", 39}, {"Run", 40}, {"S", 43}, {"SE", 44}, {"Skwy", 41},
    {"Sky", 41}, {"Skyway", 41}, {"SO", 42}, {"South", 43}, {"Southeast", 44}, {"Southwest", 45},
    {"Sp", 46}, {"Spur", 46}, {"Sq", 47}, {"Sqr", 47}, {"Square", 47}, {"St", 50}, {"State", 48},
    {"States", 49}, {"Street", 50}, {"Strt", 50}, {"SW", 45}, {"Ter", 51}, {"Terrace", 51},
    {"Tfwy", 52}, {"Thf", 53}, {"Thfr", 53}, {"Thoroughfare", 53}, {"Throughway", 54},
    {"Thruway", 54}, {"Thwy", 54}, {"Tnl", 56}, {"Tpk", 57}, {"Tpke", 57}, {"Trail", 55},
    {"Trce", 51}, {"Trl", 55}, {"Tunl", 56}, {"Tunnel", 56}, {"Turnpike", 57}, {"Twy", 54},
    {"Underpass", 58}, {"United", 59}, {"Unp", 58}, {"Via", 60}, {"W", 64}, {"Walk", 61},
    {"Walkway", 62}, {"Way", 63}, {"West", 64}, {"Wk", 61}, {"Wkwy", 62}, {"Wlk", 61}, {"Wy", 63},
    {"Xing", 11},
    // European street types.
    {"Strasse", 65}, {"Str", 65}, {"Platz", 32}, {"Weg", 66}, {"Allee", 67}, {"Ring", 68},
    {"Gasse", 69}, {"Damm", 70}, {"Chaussee", 71}, {"Pfad", 72}, {"Ufer", 73}, {"Markt", 74},
    {"Steig", 75}, {"Promenade", 76}, {"Gang", 77}, {"Gass", 69},
};

// Street types that grow onto the name in one word, folded, longest first
// where one ends another.
const AddressWord kSuffixes[] = {
    {"STRASSE", 65}, {"CHAUSSEE", 71}, {"PROMENADE", 76}, {"ALLEE", 67}, {"GASSE", 69},
    {"PLATZ", 32}, {"STEIG", 75}, {"MARKT", 74}, {"DAMM", 70}, {"PFAD", 72}, {"RING", 68},
    {"UFER", 73}, {"WEG", 66}, {"GASS", 69}, {"STR", 65},
};

bool WordChar(char c) {
  const uint8_t u = uint8_t(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '\'' || (u >= 0xC0 && u != 0xD7 && u != 0xF7);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The folded letters of a word (as the name comparison folds them) and, for
// each, the byte of the word it came from.
int32_t FoldWord(const char* word, char* folded, int32_t* source, int32_t size) {
  int32_t n = 0;
  for (int32_t i = 0; word[i] && n + 2 < size; i++) {
    const uint8_t c = uint8_t(word[i]);
    const char* expansion = nullptr;
    switch (c) {
      case 0xC4: case 0xE4: expansion = "AE"; break;
      case 0xD6: case 0xF6: expansion = "OE"; break;
      case 0xDC: case 0xFC: expansion = "UE"; break;
      case 0xDF: expansion = "SS"; break;
      default: break;
    }
    if (expansion) {
      folded[n] = expansion[0];
      source[n++] = i;
      folded[n] = expansion[1];
      source[n++] = -1;  // inside a letter: no boundary here
      continue;
    }
    uint8_t f = c;
    if (c >= 'a' && c <= 'z')
      f = uint8_t(c - 32);
    else if (c >= 192)
      f = FoldAccent(c);
    if (f >= 0xE0 && f != 0xF7)
      f = uint8_t(f - 32);
    folded[n] = char(f);
    source[n++] = i;
  }
  folded[n] = 0;
  return n;
}

// Adds a name word (cut after its digits when they are followed by fewer
// than three other characters: 5th becomes 5).
void AddNameWord(ParsedAddress& out, const char* word, int32_t length) {
  if (length <= 0 || out.wordCount >= kMaxNameWords)
    return;
  if (length > 51)
    length = 51;
  int32_t digits = 0;
  while (digits < length && IsDigit(word[digits]))
    digits++;
  if (digits > 0 && length - digits < 3)
    length = digits;
  std::memcpy(out.words[out.wordCount], word, size_t(length));
  out.words[out.wordCount][length] = 0;
  out.wordCount++;
}

void AddGroup(ParsedAddress& out, int32_t group) {
  if (out.groupCount < kMaxGroups)
    out.groups[out.groupCount++] = group;
}

// A name word: a street type grown onto its end becomes a group of its own,
// and hyphens divide the rest into words ("Friedrich-Engels-Ring" gives
// FRIEDRICH, ENGELS and the group Ring).
void AddNameWords(ParsedAddress& out, const char* word) {
  char folded[120];
  int32_t source[120];
  const int32_t n = FoldWord(word, folded, source, 120);
  int32_t stemBytes = int32_t(std::strlen(word));
  for (const AddressWord& s : kSuffixes) {
    const int32_t len = int32_t(std::strlen(s.word));
    if (n - len < 3 || std::strcmp(folded + n - len, s.word) != 0 || source[n - len] < 0)
      continue;
    stemBytes = source[n - len];
    AddGroup(out, s.group);
    break;
  }
  int32_t start = 0;
  for (int32_t i = 0; i <= stemBytes; i++) {
    if (i == stemBytes || word[i] == '-') {
      AddNameWord(out, word + start, i - start);
      start = i + 1;
    }
  }
}

}  // namespace

int32_t AddressWordGroup(const char* word);

namespace {

// A word after which a number is a road's number: Highway, Route, State,
// County and the US, SR, SH forms.
bool HighwayWord(const char* word) {
  if (CompareNoCase(word, "US") == 0 || CompareNoCase(word, "SR") == 0 || CompareNoCase(word, "SH") == 0)
    return true;
  const int32_t g = AddressWordGroup(word);
  return g == 19 || g == 37 || g == 48 || g == 8;
}

}  // namespace

int32_t AddressWordGroup(const char* word) {
  for (const AddressWord& w : kAddressWords)
    if (CompareSearchNames(w.word, word) == 0)
      return w.group;
  return -1;
}

MapString CleanStreetLine(const char* text) {
  MapString trimmed(text ? text : "");
  TrimSpaces(trimmed);
  const char* s = trimmed.text;
  const int32_t n = trimmed.Length();
  char* out = static_cast<char*>(Allocate(size_t(n) + 1));
  int32_t o = 0;
  for (int32_t i = 0; i < n; i++) {
    const char c = s[i];
    if (c == '.') {
      // "4.Ringstrasse": digits opening the line with a point after them are
      // an ordinal of the name, not a house number; the point stays.
      bool ordinal = i > 0 && i + 1 < n && (s[i + 1] == ' ' || (WordChar(s[i + 1]) && !IsDigit(s[i + 1])));
      for (int32_t k = 0; k < i && ordinal; k++)
        ordinal = IsDigit(s[k]);
      if (ordinal)
        out[o++] = '.';
      else if (i + 2 < n && WordChar(s[i + 1]) && WordChar(s[i + 2]))
        out[o++] = ' ';
      continue;
    }
    if (c == ' ' && o > 0 && out[o - 1] == ' ')
      continue;
    if (c == '#') {
      while (i + 1 < n && (s[i + 1] == ' ' || IsDigit(s[i + 1])))
        i++;
      continue;
    }
    if (c == ',' && o >= 10)
      break;
    out[o++] = c;
  }
  out[o] = 0;
  MapString result(out);
  FreeBlock(out);
  TrimSpaces(result);
  return result;
}

bool ParseAddress(const char* line, const char* postal, ParsedAddress& out) {
  const MapString city = out.city;
  out = ParsedAddress();
  out.city = city;
  char copy[51];
  BoundedCopy(copy, line ? line : "", 51);
  // Words.
  const char* words[10];
  int32_t lengths[10];
  int32_t count = 0;
  for (int32_t i = 0; copy[i] && count < 10;) {
    while (copy[i] && !WordChar(copy[i]))
      i++;
    if (!copy[i])
      break;
    const int32_t start = i;
    while (copy[i] && WordChar(copy[i]))
      i++;
    words[count] = copy + start;
    lengths[count] = i - start;
    count++;
  }
  // An ordinal ("4.Ringstrasse") is a name word, never the house number.
  const bool ordinal = count > 1 && words[0][lengths[0]] == '.';
  for (int32_t i = 0; i < count; i++)
    const_cast<char*>(words[i])[lengths[i]] = 0;
  if (count == 0)
    return false;
  // Postal code.
  if (postal && postal[0]) {
    char p[11];
    BoundedCopy(p, postal, 11);
    const int32_t digits = CountDigits(p);
    if (digits == 5 || digits == 9)
      p[5] = 0;
    out.postalCode = ParseUnsigned(p);
  }
  // House number: the first word, or a number after the street.
  auto numberOf = [](const char* w) {
    int64_t v = 0;
    int32_t d = 0;
    for (const char* p = w; *p; p++) {
      if (*p == '-')
        continue;
      if (!IsDigit(*p))
        break;
      v = v * 10 + (*p - '0');
      if (v > 0x7FFFFF)
        return int32_t(-1);
      d++;
    }
    return d > 0 ? int32_t(v) : int32_t(0);
  };
  int32_t first = 0, last = count;
  const int32_t n0 = ordinal ? 0 : numberOf(words[0]);
  if (n0 > 0) {
    out.houseNumber = n0;
    first = 1;
  } else if (count >= 2 && IsDigit(words[count - 1][0]) && !HighwayWord(words[count - 2])) {
    // "Ihlenfelder Str 5a": digits with at most two letters after them
    // (but "Hwy 12", "US 1", "Route 66" name a road by its number).
    const char* w = words[count - 1];
    int32_t d = 0;
    while (IsDigit(w[d]))
      d++;
    const int32_t n = numberOf(w);
    if (n > 0 && lengths[count - 1] - d <= 2) {
      out.houseNumber = n;
      last = count - 1;
    }
  }
  for (int32_t i = first; i < last; i++) {
    char w[52];
    BoundedCopy(w, words[i], 52);
    RemoveChar(w, '\'');
    if (!w[0])
      continue;
    if (CompareNoCase(w, "US") == 0) {
      AddGroup(out, 59);
      AddGroup(out, 49);
      continue;
    }
    if (CompareNoCase(w, "SR") == 0) {
      AddGroup(out, 48);
      AddGroup(out, 37);
      continue;
    }
    if (CompareNoCase(w, "SH") == 0) {
      AddGroup(out, 48);
      AddGroup(out, 19);
      continue;
    }
    const int32_t g = AddressWordGroup(w);
    if (g >= 0) {
      AddGroup(out, g);
      continue;
    }
    AddNameWords(out, w);
  }
  if (out.wordCount == 0 && last - first >= 3) {
    for (int32_t i = first + 1; i < last - 1; i++) {
      char w[52];
      BoundedCopy(w, words[i], 52);
      RemoveChar(w, '\'');
      AddNameWord(out, w, int32_t(std::strlen(w)));
    }
  }
  return true;
}

bool ParseAddressLine(const char* text, ParsedAddress& out) {
  const char* comma = std::strchr(text ? text : "", ',');
  MapString street;
  if (comma)
    street.Assign(text, int32_t(comma - text));
  else
    street = text ? text : "";
  MapString city, postal;
  if (comma) {
    // The rest: words of the town and a postal code before or after it.
    const char* p = comma + 1;
    while (*p) {
      while (*p == ' ' || *p == ',')
        p++;
      const char* start = p;
      while (*p && *p != ' ' && *p != ',')
        p++;
      if (p == start)
        break;
      MapString word;
      word.Assign(start, int32_t(p - start));
      if (IsDigit(word[0]) && postal.IsEmpty() && CountDigits(word.text) >= 4) {
        postal = word;
      } else {
        if (!city.IsEmpty())
          city += " ";
        city += word;
      }
    }
  }
  out.city = city;
  const MapString line = CleanStreetLine(street.text);
  return ParseAddress(line.text, postal.text, out);
}

// ---------------------------------------------------------------------------
// Searching one map.

namespace {

bool HasGroup(const ParsedAddress& a, int32_t g) {
  for (int32_t i = 0; i < a.groupCount; i++)
    if (a.groups[i] == g)
      return true;
  return false;
}

int32_t ScorePart(const ParsedAddress& query, const ParsedAddress& part) {
  int32_t score = 100;
  for (int32_t i = 0; i < query.groupCount; i++)
    score += HasGroup(part, query.groups[i]) ? 1 : -1;
  for (int32_t i = 0; i < part.groupCount; i++)
    score += HasGroup(query, part.groups[i]) ? 1 : -1;
  return score;
}

void KeepBest(AddressHit* hits, int32_t& count, const AddressHit& hit) {
  if (count > 0 && hit.score < hits[0].score)
    return;
  if (count > 0 && hit.score > hits[0].score)
    count = 0;
  if (count < kMaxAddressHits)
    hits[count++] = hit;
}

}  // namespace

void SearchMapText(MapFile* map, const ParsedAddress& parsed, AddressHit* hits, int32_t& count) {
  const uint16_t kind = map->flags & MapKindMask;
  if (kind == MapKindPinset || kind == MapKindOverview)
    return;
  int32_t cityIndices[kMaxCityIndices];
  int32_t cityCount = 0;
  if (!parsed.city.IsEmpty()) {
    const int32_t n = PlaceCategoryCount(map);
    for (int32_t i = 0; i < n && cityCount < kMaxCityIndices; i++) {
      const char* name = PlaceCategoryName(map, i);
      if (!name)
        break;
      if (name[0] == '#' && name[1] == ' ')
        name += 2;
      if (CompareSearchNames(name, parsed.city.text) == 0)
        cityIndices[cityCount++] = i;
    }
    if (cityCount == 0)
      return;
  }
  MapRect postalBox{0, 0, 0, 0};
  bool usePostal = false;
  if (parsed.postalCode != 0) {
    const PostalAnswer a = FindPostalCode(map, parsed.postalCode, &postalBox);
    if (a == PostalNotFound)
      return;
    if (a == PostalFound) {
      usePostal = true;
      postalBox.minX -= 250;
      postalBox.minY -= 250;
      postalBox.maxX += 250;
      postalBox.maxY += 250;
    }
  }
  MapWalk walk;
  StartMapWalk(walk, map);
  while (const uint8_t* r = NextMapRecord(walk)) {
    if (count >= kMaxAddressHits)
      break;
    if (RecordKind(r) != 8)
      continue;
    const char* name = RecordName(r);
    if (name[0] == 'Z' && name[1] == 0)
      continue;
    bool all = true;
    for (int32_t i = 0; i < parsed.wordCount && all; i++)
      all = MatchAnyPart(name, parsed.words[i], false);
    if (!all)
      continue;
    if (cityCount > 0) {
      uint16_t places[8];
      const int32_t n = RecordPlaces(map, r, places, 8);
      bool inCity = false;
      for (int32_t i = 0; i < n && !inCity; i++)
        for (int32_t j = 0; j < cityCount && !inCity; j++)
          inCity = places[i] == cityIndices[j];
      if (!inCity)
        continue;
    }
    if (usePostal) {
      const MapRect box{map->minX + int32_t(RecordBoxMinX(r)) * 256, map->minY + int32_t(RecordBoxMinY(r)) * 256,
                        map->minX + int32_t(RecordBoxMaxX(r)) * 256,
                        map->minY + int32_t(RecordBoxMaxY(r)) * 256};
      if (!RectsOverlap(box, postalBox))
        continue;
    }
    const char* part = name;
    for (int32_t p = 0; p < 4 && part && count < kMaxAddressHits; p++) {
      const char* bar = std::strchr(part, '|');
      MapString text("1 ");
      MapString piece;
      if (bar)
        piece.Assign(part, int32_t(bar - part));
      else
        piece = part;
      text += piece;
      ParsedAddress words;
      const bool parsedOk = ParseAddress(text.text, nullptr, words);
      part = bar ? bar + 1 : nullptr;
      if (!parsedOk || words.wordCount != parsed.wordCount)
        continue;
      bool same = true;
      for (int32_t i = 0; i < parsed.wordCount && same; i++)
        same = CompareSearchNames(words.words[i], parsed.words[i]) == 0;
      if (!same)
        continue;
      AddressHit hit;
      if (parsed.houseNumber > 0) {
        if (!Geocode(r, map, parsed.houseNumber, &hit))
          continue;
      } else {
        hit = StreetMiddle(r, map);
      }
      hit.namePart = p;
      hit.score = ScorePart(parsed, words);
      if (usePostal && !(hit.position.x >= postalBox.minX && hit.position.x <= postalBox.maxX &&
                         hit.position.y >= postalBox.minY && hit.position.y <= postalBox.maxY))
        continue;
      KeepBest(hits, count, hit);
    }
  }
}

int32_t SearchOpenMaps(const ParsedAddress& parsed, AddressHit* hits) {
  int32_t count = 0;
  for (MapFile* m = openMaps; m; m = m->next)
    SearchMapText(m, parsed, hits, count);
  if (count == 0 && !parsed.city.IsEmpty()) {
    // The maps name the district or village a street lies in, people often
    // the town of the postal address: without a hit in the town, the street
    // anywhere (still within the postal code when one was given).
    ParsedAddress anywhere = parsed;
    anywhere.city.Clear();
    for (MapFile* m = openMaps; m; m = m->next)
      SearchMapText(m, anywhere, hits, count);
  }
  return count;
}

MapString HitPlaces(const AddressHit& hit) {
  if (!hit.record || !hit.map)
    return MapString();
  uint16_t places[4];
  int32_t n = 0;
  if (hit.houseNumber > 0)
    n = PointPlaces(hit.map, hit.record, hit.segmentStart, places);
  if (n == 0)
    n = RecordPlaces(hit.map, hit.record, places, 4);
  return PlaceNamesText(hit.map, places, n);
}

// ---------------------------------------------------------------------------
// The command interface's lookup.

int32_t FindAddressHits(const char* street, const char* city, const char* postal, AddressHit* hits) {
  MapString town(city ? city : "");
  MapString code(postal ? postal : "");
  TrimSpaces(town);
  TrimSpaces(code);
  // "17033 Neubrandenburg": a postal code written before the town.
  if (code.IsEmpty() && IsDigit(town[0])) {
    int32_t i = 0;
    while (IsDigit(town[i]) || town[i] == '-')
      i++;
    code.Assign(town.text, i);
    MapString rest(town.text + i);
    TrimSpaces(rest);
    town = rest;
  }
  ParsedAddress parsed;
  parsed.city = town;
  const MapString line = CleanStreetLine(street);
  if (!ParseAddress(line.text, code.text, parsed))
    return 0;
  int32_t count = SearchOpenMaps(parsed, hits);
  if (count > 0)
    return count;
  // Every other map on the device, in turn; the first that has the address
  // stays open as the current map.
  EnsureScanned();
  for (int32_t i = 0; i < catalogue.count && count == 0; i++) {
    if (catalogue.entries[i].map != 0 || !catalogue.entries[i].present)
      continue;
    MapFile* map = OpenMap(catalogue.paths[i]);
    if (!map)
      continue;
    SearchMapText(map, parsed, hits, count);
    if (count > 0)
      SetCurrentMap(map);
    else
      CloseMap(map);
  }
  return count;
}

MapString NoMatchText(const char* street, const char* city, const char* postal) {
  MapString text("There are no matches for %s %s in maps available on device.");
  text.ReplacePercentS(street ? street : "");
  MapString where(city ? city : "");
  if (postal && postal[0]) {
    if (!where.IsEmpty())
      where += ",";
    where += postal;
  }
  text.ReplacePercentS(where.text);
  return text;
}
