// Icons of places and landmarks, and the own map of a long-haul map's county
// and region places.
#include "search/placeicon.h"

#include <cstring>

#include "display/render.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"

namespace {

// One entry of the category icon table: a key of at most 6 capitals, padded
// with NULs to 7 bytes, and its icon number.
struct CategoryIconEntry {
  char key[7];
  uint8_t icon;
};
static_assert(sizeof(CategoryIconEntry) == 8, "category icon entries are 8 bytes");

// Sorted by key: the search below depends on the order.
constexpr int32_t kCategoryIconCount = 37;
const CategoryIconEntry categoryIcons[kCategoryIconCount] = {
    {"AIRPOR", 6},  {"AMUSEM", 25}, {"ATM", 1},     {"AUTO", 30},   {"BANK", 1},
    {"BUS ST", 21}, {"BUSINE", 5},  {"CASINO", 25}, {"CITY", 10},   {"COMMUT", 21},
    {"COUNTY", 20}, {"GOLF", 8},    {"GOVERN", 10}, {"GROCER", 19}, {"HISTOR", 26},
    {"HOSPIT", 4},  {"HOTEL", 11},  {"HOUS", 2},    {"ICE SK", 24}, {"LIBRAR", 16},
    {"MUSEUM", 26}, {"OFFICE", 5},  {"PARK", 8},    {"PARKIN", 30}, {"PETROL", 23},
    {"POLICE", 22}, {"REGION", 20}, {"RELIG", 3},   {"RESIDE", 2},  {"REST A", 8},
    {"RESTAU", 7},  {"RETAIL", 19}, {"SCHOOL", 14}, {"SHOP", 19},   {"SPORTS", 24},
    {"TOURIS", 25}, {"TRAIN ", 21},
};

// A text byte as the table compares it: bytes above 32 (taken as signed)
// lose bit 5, which turns lower-case letters into capitals.
int32_t FoldedByte(char c) {
  const int32_t v = static_cast<signed char>(c);
  return v > 32 ? (v & ~0x20) : v;
}

// Places and map files are compared by their letters: A to Z and a to z,
// upper-cased, at most 59, cut before the first "COUNTY" among them.
constexpr int32_t kMaxNameLetters = 59;
void NameLetters(const char* text, char out[kMaxNameLetters + 1]) {
  int32_t n = 0;
  for (const char* p = text; *p && n < kMaxNameLetters; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z')
      out[n++] = char(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      out[n++] = c;
  }
  out[n] = 0;
  if (char* county = std::strstr(out, "COUNTY")) *county = 0;
}

int32_t PlaceOwnMapHook(const uint8_t* record, const MapFile* map) {
  return PlaceOwnMap(record, map, nullptr);
}

}  // namespace

int32_t CategoryIcon(const char* text) {
  if (!text) text = "";
  int32_t n = kCategoryIconCount, base = 0;
  for (;;) {
    const int32_t odd = n % 2;
    n /= 2;
    const CategoryIconEntry& e = categoryIcons[base + n];
    int32_t i = 0;
    while (text[i] && FoldedByte(text[i]) == e.key[i]) ++i;
    if (e.key[i] == 0) return e.icon;  // the key is a prefix of the text
    const int32_t stopped = text[i] ? FoldedByte(text[i]) : 0;
    if (stopped >= e.key[i]) base += n + odd;
    if (n == 0) return kIconUnknownCategory;
  }
}

int32_t PlaceIcon(const uint8_t* record, const MapFile* map) {
  const char* name = RecordName(record);  // checked to lie inside the record
  if (map && (map->flags & MapKindPinset)) {
    // The icon byte stands just before the name text (byte 25 of a landmark).
    const uint8_t icon = reinterpret_cast<const uint8_t*>(name)[-1];
    if (icon != 0) return icon;
  }
  return CategoryIcon(name);
}

int32_t PlaceOwnMap(const uint8_t* record, const MapFile* map, int32_t* index) {
  if (index) *index = -1;
  if (!record || !map || !(map->flags & MapFlagJoinDedup) || RecordClass(record) > 1)
    return kOwnMapNoCandidate;
  const MapPoint at = Position(FirstEntry(const_cast<MapFile*>(map), record));

  const char* bar = std::strchr(RecordName(record), '|');
  char placeLetters[kMaxNameLetters + 1];
  NameLetters(bar ? bar + 1 : "", placeLetters);
  if (!placeLetters[0]) return kOwnMapAbsent;

  for (int32_t i = 0; i < catalogue.count; ++i) {
    const CatalogueEntry& e = catalogue.entries[i];
    if (!(e.minX < at.x && at.x < e.maxX && e.minY < at.y && at.y < e.maxY)) continue;
    if (e.flags & (MapFlagJoinDedup | MapKindOverview | MapKindPinset)) continue;
    const char* path = i < catalogue.paths.count ? catalogue.paths[i] : "";
    const char* slash = std::strrchr(path, '/');
    char mapLetters[kMaxNameLetters + 1];
    NameLetters(slash ? slash + 1 : path, mapLetters);
    if (!std::strstr(mapLetters, placeLetters)) continue;
    if (index) *index = i;
    return MapOfEntry(e) ? kOwnMapOpen : kOwnMapClosed;
  }
  return kOwnMapAbsent;
}

void InstallPlaceIcons() {
  renderHooks.placeIcon = PlaceIcon;
  renderHooks.placeOwnMap = PlaceOwnMapHook;
}
