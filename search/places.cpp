// Places: the category list of the open maps and quick find's counts of the
// places near an origin.
#include <cstring>

#include "core/fatal.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "search/search.h"

// Both halves read the place records (kind 2) of the open maps. The category half gathers the text
// before the first "|" of the names into a static list, built once and handed out by reference;
// maps opened or closed later show in it only after ResetPlaceCategories. The quick find half
// keeps nothing between calls: a choice becomes a radius and a label, and CountNearby narrows from
// map to block to record before it measures a distance.
const char kAnyCategory[] = "Any Category";

static StringList categories;
static bool categoriesBuilt = false;

void ResetPlaceCategories() {
  categories.Destroy();
  categoriesBuilt = false;
}

const StringList& PlaceCategories() {
  if (categoriesBuilt)
    return categories;
  StringList sorted;
  for (MapFile* map = openMaps; map; map = map->next) {
    if ((map->flags & MapKindMask) == MapKindOverview)
      continue;
    MapWalk w;
    StartMapWalk(w, map);
    while (const uint8_t* r = NextMapRecord(w)) {
      if (RecordKind(r) != 2)
        continue;
      const char* name = RecordName(r);
      // Only the exact text "Z" marks an unnamed record; a longer name that begins with Z is kept.
      if (name[0] == 'Z' && name[1] == 0)
        continue;
      char category[61];
      int32_t n = 0;
      // Stops at 60 bytes so that the terminator still fits; a longer category is cut there.
      while (name[n] && name[n] != '|' && n < 60) {
        category[n] = name[n];
        n++;
      }
      category[n] = 0;
      if (n == 0)
        continue;
      sorted.InsertSortedUnique(category);
    }
  }
  categories.Empty();
  categories.Add(kAnyCategory);
  // Title-casing comes after the sort and works on copies, and "Any Category" was added before the
  // loop, so it stays at index 0 whatever the maps hold.
  for (int32_t i = 0; i < sorted.count; i++) {
    MapString text(sorted[i]);
    TitleCaseWords(text);
    categories.Add(text.text);
  }
  categoriesBuilt = true;
  return categories;
}

// ---------------------------------------------------------------------------
// Quick find.

int32_t QuickFindRadius(int32_t choice, bool metric) {
  // Must stay in step with the label's hundredths of a mile: index 2 is 1609 here and 100 there,
  // one mile.
  static const int32_t imperial[7] = {402, 805, 1609, 3218, 8045, 16090, 32180};
  static const int32_t metricRadius[7] = {500, 1000, 2000, 5000, 10000, 20000, 25000};
  if (choice < 0 || choice > 6)
    choice = 1;
  return metric ? metricRadius[choice] : imperial[choice];
}

MapString QuickFindRadiusLabel(int32_t choice, bool metric) {
  static const int32_t hundredths[7] = {25, 50, 100, 200, 500, 1000, 2000};
  if (choice < 0 || choice > 6)
    choice = 1;
  // Both units arrive as hundredths: metric choice 0 gives 500 / 10 = 50, shown as "0.5", and
  // imperial choice 0 gives 25, shown as "0.25". The second decimal is left out when it is 0.
  const int32_t v = metric ? QuickFindRadius(choice, true) / 10 : hundredths[choice];
  MapString value(v / 100);
  value += ".";
  value.AppendChar(char('0' + (v / 10) % 10));
  if (v % 10 != 0)
    value.AppendChar(char('0' + v % 10));
  MapString label("Within ");
  label += value;
  label += metric ? " KM" : " MILES";
  return label;
}

void CountNearby(const char* const* names, int32_t nameCount, MapPoint origin, int32_t radius, int32_t button,
                 QuickFindResult& result) {
  std::memset(result.counts, 0, sizeof(result.counts));
  result.nearestCount = 0;
  if (nameCount > kQuickButtons)
    nameCount = kQuickButtons;
  const MapRect box{origin.x - radius, origin.y - radius, origin.x + radius, origin.y + radius};
  for (MapFile* map = openMaps; map; map = map->next) {
    if (!RectsOverlap(MapRect{map->minX, map->minY, map->maxX, map->maxY}, box))
      continue;
    const int32_t blocks = SpatialBlockCount(map);
    for (int32_t b = 1; b <= blocks; b++) {
      const BlockEntry e = BlockEntryOf(map, b);
      // Block bounds count steps of 256 units from the map's lower corner: a minX of 3 in a map
      // starting at 1000 means 1768.
      const MapRect cell{map->minX + int32_t(e.minX) * 256, map->minY + int32_t(e.minY) * 256,
                         map->minX + int32_t(e.maxX) * 256, map->minY + int32_t(e.maxY) * 256};
      if (!RectsOverlap(cell, box))
        continue;
      RecordWalk w;
      StartRecords(w, map, b);
      while (const uint8_t* r = NextRecord(w)) {
        if (RecordKind(r) != 2 || RecordPointCount(r) == 0)
          continue;
        int32_t count = 0;
        const MapPoint* pts = DecodeRecordPoints(map, r, &count);
        if (count == 0)
          continue;
        const int32_t dx = pts[0].x - origin.x, dy = pts[0].y - origin.y;
        // The square test comes first, then the circle: with radius 500, an offset of 400 by 400
        // passes here but is dropped below at a distance of about 565.
        if (dx < -radius || dx > radius || dy < -radius || dy > radius)
          continue;
        const int32_t d = IntHypot(dx, dy);
        if (d > radius)
          continue;
        const char* name = RecordName(r);
        int32_t k = -1;
        for (int32_t i = 0; i < nameCount; i++) {
          // A null or empty name ends the list, so names after it are not compared. The first
          // match wins, which makes a place count for one button at most.
          if (!names[i] || !names[i][0])
            break;
          if (MatchPrefix(name, names[i])) {
            k = i;
            break;
          }
        }
        if (k < 0)
          continue;
        result.counts[k]++;
        // Every button gets its count, but only the places of `button` go on into the nearest
        // list.
        if (k != button)
          continue;
        // Into the nearest list: after the places at the same distance.
        int32_t at = result.nearestCount;
        while (at > 0 && result.nearest[at - 1].distance > d)
          at--;
        if (at >= kQuickNearest)
          continue;
        // In a full list the entry at index 99 falls out: inserting at 40 moves the 59 entries 40
        // to 98 up by one.
        int32_t last = result.nearestCount < kQuickNearest ? result.nearestCount : kQuickNearest - 1;
        std::memmove(&result.nearest[at + 1], &result.nearest[at], size_t(last - at) * sizeof(SearchMatch));
        result.nearest[at] = SearchMatch{r, map, name, 0, d, pts[0]};
        if (result.nearestCount < kQuickNearest)
          result.nearestCount++;
      }
    }
  }
}
