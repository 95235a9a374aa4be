// Name matching, place names and postal codes, the area filter, the record
// scan and the result lists.
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "search/search.h"

// ---------------------------------------------------------------------------
// Folding. Letters lose their case and accents; the umlauts and the sharp s
// stand for the two letters people write instead of them.

namespace {

// Matches search patterns against record names, whose parts are separated by "|", after folding
// both sides through one shared table. ApplyFilter turns a filter name into the shared
// searchFilter, and ScanRecords applies it in narrowing steps to maps, blocks and records while
// collecting matches from the open maps. The row functions then treat neighbouring matches with
// the same name as one row, so SortMatchesByName has to run before them. The remaining helpers
// look up places and postal codes, keep a list ordered by distance, and prepare texts and a zoom
// for display.
struct FoldTable {
  uint8_t single[256];
  uint8_t second[256];  // the second letter of an expansion, else 0
  FoldTable() {
    for (int c = 0; c < 256; c++) {
      uint8_t f = uint8_t(c);
      if (c >= 'a' && c <= 'z')
        f = uint8_t(c - 32);
      else if (c >= 192)
        f = FoldAccent(uint8_t(c));
      // 0xF7 is the division sign in Latin-1; it sits among the small letters but has no capital
      // 32 places below.
      if (f >= 0xE0 && f != 0xF7)
        f = uint8_t(f - 32);  // letters without a plain form: the capital
      single[c] = f;
      second[c] = 0;
    }
    const struct { uint8_t c; char a, b; } expansions[] = {
        {0xC4, 'A', 'E'}, {0xE4, 'A', 'E'}, {0xD6, 'O', 'E'}, {0xF6, 'O', 'E'},
        {0xDC, 'U', 'E'}, {0xFC, 'U', 'E'}, {0xDF, 'S', 'S'},
    };
    // The expansions must come after the loop, which would otherwise overwrite them. They make
    // 0xE4 fold to A and then E, so a name typed with "ae" and one with the umlaut give the same
    // letters.
    for (const auto& e : expansions) {
      single[e.c] = uint8_t(e.a);
      second[e.c] = uint8_t(e.b);
    }
  }
};
const FoldTable fold;

// A stream of folded letters over a text; 0 at its end (or at "|").
struct Folded {
  const uint8_t* p;
  bool stopAtBar;
  // Holds the second letter of an expansion until the next call, so one input byte can yield two
  // letters.
  uint8_t pending = 0;
  Folded(const char* text, bool bar) : p(reinterpret_cast<const uint8_t*>(text)), stopAtBar(bar) {}
  uint8_t Next() {
    if (pending) {
      const uint8_t c = pending;
      pending = 0;
      return c;
    }
    // The end is reported without moving p, so further calls keep returning 0 and never read past
    // the terminator.
    const uint8_t c = *p;
    if (c == 0 || (stopAtBar && c == '|'))
      return 0;
    p++;
    pending = fold.second[c];
    return fold.single[c];
  }
};

// Whether the pattern's folded letters start the text's.
bool FoldedPrefix(const char* text, const char* pattern, bool stopAtBar) {
  // The pattern is read to its real end, even across a "|". An empty pattern matches at once, and
  // a text that ends first yields 0, which differs from b and fails.
  Folded t(text, stopAtBar), q(pattern, false);
  for (;;) {
    const uint8_t b = q.Next();
    if (b == 0)
      return true;
    if (t.Next() != b)
      return false;
  }
}

}  // namespace

// Here "|" is an ordinary character, so a pattern may run on into the next part.
bool MatchPrefix(const char* part, const char* pattern) { return FoldedPrefix(part, pattern, false); }

bool MatchAnyPart(const char* text, const char* pattern, bool stopAtBar) {
  if (!pattern[0])
    return true;
  // Comparing one folded letter first spares most positions the full comparison. Starts are tried
  // byte by byte, so pattern "str" is found inside "Main Street" at its S.
  const uint8_t first = fold.single[uint8_t(pattern[0])];
  for (const char* s = text; *s; s++) {
    if (stopAtBar && *s == '|')
      return false;
    if (fold.single[uint8_t(*s)] == first && FoldedPrefix(s, pattern, stopAtBar))
      return true;
  }
  return false;
}

// Orders by folded letters up to the first "|". A shorter name comes first, because its end gives
// 0 against a letter.
int CompareSearchNames(const char* a, const char* b) {
  Folded x(a, true), y(b, true);
  for (;;) {
    const uint8_t p = x.Next(), q = y.Next();
    if (p != q)
      return p < q ? -1 : 1;
    if (p == 0)
      return 0;
  }
}

// The exact name "Z" marks a record without a name; a longer name such as "Zoo" is not affected.
bool IsUnnamed(const uint8_t* record) {
  const char* name = RecordName(record);
  return name[0] == 'Z' && name[1] == 0;
}

// Tries at most the first four parts and returns the start of the matching part, not the place of
// the match inside it. The result points into the record's name and runs on past the next "|", so
// users must stop there themselves. Without a match partIndex is left as it was.
const char* RecordNameMatches(const uint8_t* record, const char* pattern, bool anyPart, int32_t* partIndex) {
  const char* name = RecordName(record);
  if (name[0] == 'Z' && name[1] == 0)
    return nullptr;
  const char* part = name;
  for (int32_t i = 0; i < 4 && part; i++) {
    if (anyPart ? MatchAnyPart(part, pattern, true) : FoldedPrefix(part, pattern, true)) {
      if (partIndex)
        *partIndex = i;
      return part;
    }
    part = std::strchr(part, '|');
    if (part)
      part++;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Place names and postal codes.

MapString PlaceIndexName(const MapFile* map, int32_t index) {
  const char* name = index >= 0 ? PlaceCategoryName(map, index) : nullptr;
  if (!name)
    return MapString("Unknown");
  // Only "#" followed by a space is cut off; a name with "#" directly before its text keeps it.
  if (name[0] == '#' && name[1] == ' ')
    name += 2;
  return MapString(name);
}

// Writes at most two place indices, so out needs room for two; a point without an entry gives 0.
int32_t PointPlaces(MapFile* map, const uint8_t* record, int32_t pointIndex, uint16_t* out) {
  const EntryRef e = EntryAt(map, record, pointIndex);
  if (!e)
    return 0;
  return EntryPlaces(e, out, 2);
}

// Gathers the places of the entries in order until max is reached. Places shared by several
// entries appear repeatedly, since duplicates are not removed.
int32_t RecordPlaces(MapFile* map, const uint8_t* record, uint16_t* out, int32_t max) {
  int32_t n = 0;
  for (EntryRef e = FirstEntry(map, record); e && n < max; e = NextEntry(e)) {
    uint16_t values[8];
    const int32_t k = EntryPlaces(e, values, 8);
    for (int32_t i = 0; i < k && n < max; i++)
      out[n++] = values[i];
  }
  return n;
}

// Joins the names with "/" between them, so two places give "A/B" and a count of 0 gives an empty
// text.
MapString PlaceNamesText(const MapFile* map, const uint16_t* places, int32_t count) {
  MapString text;
  for (int32_t i = 0; i < count; i++) {
    MapString name = PlaceIndexName(map, places[i]);
    TitleCaseWords(name);
    if (i > 0)
      text += "/";
    text += name;
  }
  return text;
}

PostalAnswer FindPostalCode(const MapFile* map, uint32_t code, MapRect* box) {
  uint32_t count = 0;
  const uint8_t* entries = PostalTable(map, &count);
  if (!entries)
    return PostalNoTable;
  for (uint32_t i = 0; i < count; i++) {
    // An entry is five big-endian 32-bit values: the code, then minX, minY, maxX and maxY. The
    // search is linear, the first equal code wins, and box is written only on success.
    const uint8_t* e = entries + size_t(i) * 20;
    if (GetBE32(e) != code)
      continue;
    if (box)
      *box = MapRect{int32_t(GetBE32(e + 4)), int32_t(GetBE32(e + 8)), int32_t(GetBE32(e + 12)),
                     int32_t(GetBE32(e + 16))};
    return PostalFound;
  }
  return PostalNotFound;
}

// ---------------------------------------------------------------------------
// The area filter and the origin.

SearchFilter searchFilter;
// ApplyFilter copies this position into the distance box, so after the origin moves the filter
// must be applied again.
SearchOrigin searchOrigin;
const char kOriginGps[] = "Last GPS Position";
const char kOriginView[] = "Center of View Area";
const char kFilterAnywhereName[] = "Anywhere";
const char kFilterViewName[] = "Current View Area";

// ApplyFilter recognises the distance filter by these very texts, so both places must change
// together.
const char* DistanceFilterName(bool metric) { return metric ? "Within 40 km" : "Within 25 Miles"; }

// Builds the choices in a fixed order: three general filters, then the plain place names, then
// those starting with "#". Sorted unique insertion merges a place that occurs in several maps into
// one row.
void BuildFilterList(StringList& list, bool metric) {
  StringList names, hashNames;
  for (MapFile* m = openMaps; m; m = m->next) {
    const int32_t n = PlaceCategoryCount(m);
    for (int32_t i = 0; i < n; i++) {
      const char* name = PlaceCategoryName(m, i);
      if (!name || !name[0])
        continue;
      MapString text(name);
      TitleCaseWords(text);
      if (name[0] == '#')
        hashNames.InsertSortedUnique(text.text);
      else
        names.InsertSortedUnique(text.text);
    }
  }
  list.Empty();
  list.Add(kFilterAnywhereName);
  list.Add(DistanceFilterName(metric));
  list.Add(kFilterViewName);
  for (int32_t i = 0; i < names.count; i++)
    list.Add(names[i]);
  for (int32_t i = 0; i < hashNames.count; i++)
    list.Add(hashNames[i]);
  // The current filter may have vanished from the list, for instance after its map closed or the
  // units changed; then the search falls back to everywhere.
  if (list.Find(searchFilter.name.text) < 0) {
    searchFilter.name = kFilterAnywhereName;
    searchFilter.mode = FilterAnywhere;
  }
}

void ApplyFilter(const char* requested, const MapRect& view) {
  SearchFilter& f = searchFilter;
  // The name may be the filter's own (applied again): keep a copy.
  const MapString copy(requested ? requested : "");
  const char* name = copy.text;
  f.name = name;
  // Pairs from the previous filter must go first, because the loop below only appends.
  f.pairCount = 0;
  if (CompareNoCase(name, kFilterAnywhereName) == 0 || !name[0]) {
    f.mode = FilterAnywhere;
    f.name = kFilterAnywhereName;
    return;
  }
  if (CompareNoCase(name, kFilterViewName) == 0) {
    f.mode = FilterView;
    f.box = view;
    return;
  }
  // Both unit texts are accepted whatever the current setting, and both use the same box.
  if (CompareNoCase(name, "Within 25 Miles") == 0 || CompareNoCase(name, "Within 40 km") == 0) {
    f.mode = FilterDistance;
    const MapPoint o = searchOrigin.at;
    // The area is a square around the origin, not a circle, so a point near a corner passes at up
    // to about 1.41 times kFilterDistance.
    f.box = MapRect{o.x - kFilterDistance, o.y - kFilterDistance, o.x + kFilterDistance, o.y + kFilterDistance};
    return;
  }
  for (MapFile* m = openMaps; m && f.pairCount < kFilterPairs; m = m->next) {
    const int32_t n = PlaceCategoryCount(m);
    for (int32_t i = 0; i < n && f.pairCount < kFilterPairs; i++) {
      const char* place = PlaceCategoryName(m, i);
      if (!place)
        break;
      if (CompareNoCase(place, name) == 0) {
        // A place can have a different index in each map, so the map is stored with it. The stored
        // pointers refer to open maps; after the set of maps changes the filter has to be applied
        // again.
        f.pairMaps[f.pairCount] = m;
        f.pairIndices[f.pairCount] = i;
        f.pairCount++;
      }
    }
  }
  if (f.pairCount > 0) {
    f.mode = FilterPlace;
  } else {
    // A name that no open map knows would match nothing, so the filter becomes Anywhere.
    f.mode = FilterAnywhere;
    f.name = kFilterAnywhereName;
  }
}

static bool BoxMeets(const MapRect& a, const MapRect& b) { return RectsOverlap(a, b); }

bool MapPasses(const MapFile* map) {
  const SearchFilter& f = searchFilter;
  switch (f.mode) {
    case FilterAnywhere:
      return true;
    case FilterPlace:
      // Pinset maps pass here because RecordPasses checks their records by text instead of by
      // place index.
      if ((map->flags & MapKindMask) == MapKindPinset)
        return true;
      for (int32_t i = 0; i < f.pairCount; i++)
        if (f.pairMaps[i] == map)
          return true;
      return false;
    default:
      return BoxMeets(MapRect{map->minX, map->minY, map->maxX, map->maxY}, f.box);
  }
}

static MapRect CellBox(const MapFile* map, const BlockEntry& b) {
  // Block bounds are stored in steps of 256 units from the map's lower corner, so a minX of 3
  // means map->minX + 768.
  return MapRect{map->minX + int32_t(b.minX) * 256, map->minY + int32_t(b.minY) * 256,
                 map->minX + int32_t(b.maxX) * 256, map->minY + int32_t(b.maxY) * 256};
}

bool BlockPasses(const MapFile* map, int32_t block) {
  const SearchFilter& f = searchFilter;
  // Only the two box filters can rule out a whole block; a place filter has to look at the
  // records.
  if (f.mode != FilterView && f.mode != FilterDistance)
    return true;
  return BoxMeets(CellBox(map, BlockEntryOf(map, block)), f.box);
}

static MapRect RecordBox(const MapFile* map, const uint8_t* record) {
  return MapRect{map->minX + int32_t(RecordBoxMinX(record)) * 256, map->minY + int32_t(RecordBoxMinY(record)) * 256,
                 map->minX + int32_t(RecordBoxMaxX(record)) * 256,
                 map->minY + int32_t(RecordBoxMaxY(record)) * 256};
}

// The text after a Pinset record's name text (its additional information),
// or null.
static const char* AdditionalText(const uint8_t* record) {
  const char* name = RecordName(record);
  const char* after = name + std::strlen(name) + 1;
  const uint8_t* end = record + RecordLength(record);
  if (reinterpret_cast<const uint8_t*>(after) >= end)
    return nullptr;
  // The text counts only if its terminator lies inside the record, so that a later string search
  // cannot run past the record's end.
  for (const char* p = after; reinterpret_cast<const uint8_t*>(p) < end; p++)
    if (*p == 0)
      return after;
  return nullptr;
}

bool RecordPasses(MapFile* map, const uint8_t* record) {
  const SearchFilter& f = searchFilter;
  switch (f.mode) {
    case FilterAnywhere:
      return true;
    case FilterPlace: {
      // A Pinset record passes when the filter's name occurs anywhere in its additional text;
      // without such text it fails.
      if ((map->flags & MapKindMask) == MapKindPinset) {
        const char* info = AdditionalText(record);
        return info && MatchAnyPart(info, f.name.text, false);
      }
      // Only the first eight places of the record are compared with the filter's pairs.
      uint16_t places[8];
      const int32_t n = RecordPlaces(map, record, places, 8);
      for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < f.pairCount; j++)
          if (f.pairMaps[j] == map && f.pairIndices[j] == places[i])
            return true;
      return false;
    }
    default: {
      // A record of kind 2 is tested by its first decoded point, which is finer than its box in
      // steps of 256. If nothing decodes, the box test below decides.
      if (RecordKind(record) == 2 && RecordPointCount(record) > 0) {
        int32_t count = 0;
        const MapPoint* pts = DecodeRecordPoints(map, record, &count);
        if (count > 0)
          return pts[0].x >= f.box.minX && pts[0].x <= f.box.maxX && pts[0].y >= f.box.minY &&
                 pts[0].y <= f.box.maxY;
      }
      return BoxMeets(RecordBox(map, record), f.box);
    }
  }
}

// ---------------------------------------------------------------------------
// The scan.

bool (*scanYieldHook)() = nullptr;

void MatchArray::Add(const SearchMatch& m) {
  if (count == capacity) {
    // Capacity starts at 8192 and doubles. If the memory cannot be had, the match is not stored,
    // while items and capacity stay as they were and the earlier matches remain usable.
    const int32_t grown = capacity ? capacity * 2 : 8192;
    void* p = heapReallocate(items, size_t(grown) * sizeof(SearchMatch));
    if (!p)
      return;
    items = static_cast<SearchMatch*>(p);
    capacity = grown;
  }
  items[count++] = m;
}

// The memory is kept for the next scan; Release gives it back.
void MatchArray::Clear() { count = 0; }

void MatchArray::Release() {
  if (items)
    heapFree(items);
  items = nullptr;
  count = capacity = 0;
}

// The place rule: the category before the first "|" and the name after it.
bool PlaceMatches(const char* nameText, const char* category, const char* pattern, bool anyPart) {
  // A null or empty category, or kAnyCategory, admits all. Otherwise the whole text before the bar
  // must be equal after folding, not just its beginning.
  if (category && category[0] && CompareNoCase(category, kAnyCategory) != 0 &&
      CompareSearchNames(nameText, category) != 0)
    return false;
  const char* bar = std::strchr(nameText, '|');
  // Without a bar the name counts as empty, so only an empty pattern can match it.
  const char* name = bar ? bar + 1 : "";
  return anyPart ? MatchAnyPart(name, pattern, true) : FoldedPrefix(name, pattern, true);
}

// Returns false only when the hook stops the scan, and then out is empty; matches of an earlier
// scan are discarded at the start in any case.
bool ScanRecords(const ScanRequest& q, MatchArray& out) {
  out.Clear();
  int32_t blocksSeen = 0;
  for (MapFile* map = openMaps; map; map = map->next) {
    const uint16_t kind = map->flags & MapKindMask;
    if (kind == MapKindPinset && !q.placeRule)
      continue;
    if (kind == MapKindOverview)
      continue;
    if (q.routableOnly && kind != MapKindRoutable64 && kind != MapKindRoutable128)
      continue;
    if (q.useFilter && !MapPasses(map))
      continue;
    const int32_t blocks = SpatialBlockCount(map);
    // Block numbers start at 1 and include the last one.
    for (int32_t b = 1; b <= blocks; b++) {
      // The hook is asked at every second block, counted across maps and before the filter, so it
      // still gets its turn while many blocks are being skipped.
      if ((++blocksSeen & 1) == 0 && scanYieldHook && scanYieldHook()) {
        out.Clear();
        return false;
      }
      if (q.useFilter && !BlockPasses(map, b))
        continue;
      RecordWalk w;
      StartRecords(w, map, b);
      while (const uint8_t* r = NextRecord(w)) {
        const uint8_t k = RecordKind(r);
        if (k < q.minKind || k > q.maxKind)
          continue;
        SearchMatch m{r, map, nullptr, 0, 0, MapPoint{0, 0}};
        if (q.placeRule) {
          const char* name = RecordName(r);
          if (name[0] == 'Z' && name[1] == 0)
            continue;
          if (!PlaceMatches(name, q.category, q.pattern, q.anyPart))
            continue;
          const char* bar = std::strchr(name, '|');
          // The part points into the record's own name, so a match is usable only as long as the
          // record data stays in place.
          m.part = bar ? bar + 1 : name;
          m.partIndex = 1;
        } else {
          m.part = RecordNameMatches(r, q.pattern, q.anyPart, &m.partIndex);
          if (!m.part)
            continue;
        }
        // The record filter runs after the name test because it may have to walk entries or decode
        // points.
        if (q.useFilter && !RecordPasses(map, r))
          continue;
        if (q.accept && !q.accept(m, q.context))
          continue;
        out.Add(m);
      }
    }
  }
  return true;
}

static int CompareMatchNames(const void* a, const void* b) {
  const SearchMatch* x = static_cast<const SearchMatch*>(a);
  const SearchMatch* y = static_cast<const SearchMatch*>(b);
  const int c = CompareNames(x->part, y->part);
  if (c != 0)
    return c;
  // Equal names ignoring case: keep byte-equal names together so that they
  // form one group.
  const char* p = x->part;
  const char* q = y->part;
  while (*p && *p != '|' && *p == *q)
    p++, q++;
  // A bar counts as the end of the name. With "Main St" and "MAIN ST" equal ignoring case, the
  // bytes decide: "A" (65) is below "a" (97), so the capitals come first and the two spellings
  // never interleave.
  const int pc = (*p == '|') ? 0 : uint8_t(*p);
  const int qc = (*q == '|') ? 0 : uint8_t(*q);
  return pc < qc ? -1 : pc > qc ? 1 : 0;
}

void SortMatchesByName(MatchArray& matches) {
  if (matches.count > 1)
    SortRecords(matches.items, int32_t(sizeof(SearchMatch)), matches.count, CompareMatchNames);
}

void InsertByDistance(DistanceList& list, const SearchMatch& m) {
  // Finds the first item farther away than m, so equal distances keep their order of arrival:
  // inserting 20 into 10, 20, 20, 30 gives lo = 3.
  int32_t lo = 0, hi = list.count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (list.items[mid].distance <= m.distance)
      lo = mid + 1;
    else
      hi = mid;
  }
  // A full list turns away a match that would come last; otherwise its farthest item is dropped.
  // Lowering count before the move keeps the shift inside the array.
  if (list.count == kDistanceListSize) {
    if (lo == kDistanceListSize)
      return;
    list.count--;
  }
  std::memmove(&list.items[lo + 1], &list.items[lo], size_t(list.count - lo) * sizeof(SearchMatch));
  list.items[lo] = m;
  list.count++;
}

// ---------------------------------------------------------------------------
// Name groups.

static bool SameGroupName(const char* a, const char* b) {
  // Compares exact bytes up to a bar or the end, so names that differ only in case form separate
  // groups.
  for (;; a++, b++) {
    const char x = (*a == '|') ? 0 : *a;
    const char y = (*b == '|') ? 0 : *b;
    if (x != y)
      return false;
    if (x == 0)
      return true;
  }
}

// Counts the last match of each group: parts A, A, B give two rows. Equal names that are not
// neighbours would count separately.
int32_t RowCount(const SearchMatch* m, int32_t count) {
  int32_t rows = 0;
  for (int32_t i = 0; i < count; i++)
    if (i == count - 1 || !SameGroupName(m[i].part, m[i + 1].part))
      rows++;
  return rows;
}

// Returns the first match of the row's group. For A, A, B, C and row 1, r becomes 1 after the
// second A and index 2 is returned; a row beyond the last gives -1.
int32_t RowToResult(const SearchMatch* m, int32_t count, int32_t row) {
  int32_t r = 0;
  for (int32_t i = 0; i < count; i++) {
    if (r == row)
      return i;
    if (i == count - 1 || !SameGroupName(m[i].part, m[i + 1].part))
      r++;
  }
  return -1;
}

// Counts the group ends before the result, so all matches of a group share a row: in A, A, B
// results 0 and 1 give row 0 and result 2 gives row 1.
int32_t ResultToRow(const SearchMatch* m, int32_t count, int32_t result) {
  int32_t r = 0;
  for (int32_t i = 0; i < count && i < result; i++)
    if (!SameGroupName(m[i].part, m[i + 1].part))
      r++;
  return result < count ? r : -1;
}

// Counts forward only, so first should be the start of a group, as RowToResult returns it. The
// size is at least 1.
int32_t GroupSize(const SearchMatch* m, int32_t count, int32_t first) {
  int32_t n = 1;
  while (first + n < count && SameGroupName(m[first].part, m[first + n].part))
    n++;
  return n;
}

// ---------------------------------------------------------------------------
// Distances and showing results.

MapPoint NearestRecordPoint(MapFile* map, const uint8_t* record, MapPoint p, int32_t* index) {
  int32_t count = 0;
  const MapPoint* pts = DecodeRecordPoints(map, record, &count);
  MapPoint best{0, 0};
  int64_t bestSum = -1;
  int32_t bestIndex = 0;
  for (int32_t i = 0; i < count; i++) {
    // Nearness is the sum of the x and y differences, and only the points are compared, not the
    // segments between them. The first of equal points wins; a record without points gives (0, 0)
    // and index 0.
    const int64_t s = (int64_t)std::abs(int64_t(pts[i].x) - p.x) + std::abs(int64_t(pts[i].y) - p.y);
    if (bestSum < 0 || s < bestSum) {
      bestSum = s;
      best = pts[i];
      bestIndex = i;
    }
  }
  if (index)
    *index = bestIndex;
  return best;
}

const char* DirectionWord(MapPoint a, MapPoint b) {
  static const char* const words[8] = {"North", "Northeast", "East", "Southeast",
                                       "South", "Southwest", "West", "Northwest"};
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  if (dx == 0 && dy == 0)
    return words[0];
  // Sectors of 45 degrees centred on the eight directions: compare against
  // tan(22.5) = 0.41421 in fixed point.
  const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  // With dy = 100, dx = 30 gives 3000000 <= 4142100 and counts as north, while dx = 50 gives
  // 5000000, fails both tests and becomes northeast.
  const bool mostlyNS = ax * 100000 <= ay * 41421;
  const bool mostlyEW = ay * 100000 <= ax * 41421;
  if (mostlyNS)
    return dy >= 0 ? words[0] : words[4];
  if (mostlyEW)
    return dx >= 0 ? words[2] : words[6];
  // Neither difference can be 0 here, because a zero would have passed one of the two tests above;
  // the signs alone pick the diagonal.
  if (dy > 0)
    return dx > 0 ? words[1] : words[7];
  return dx > 0 ? words[3] : words[5];
}

MapString DistanceLine(MapPoint origin, MapPoint at, const MapFile* map, const uint16_t* places,
                       int32_t placeCount, bool metric) {
  const int64_t d = IntHypot(at.x - origin.x, at.y - origin.y);
  // Distances are in metres: 2500 gives 250 hundredths of a kilometre, or (250000 + 804) / 1609 =
  // 155 hundredths of a mile. Adding 804, half of 1609, rounds the miles; kilometres are cut off.
  const int64_t hundredths = metric ? d / 10 : (d * 100 + 804) / 1609;
  MapString digits(int32_t(hundredths > 99999999 ? 99999999 : hundredths));
  // Three digits leave one before the decimal point, so 5 hundredths read 0.05.
  PadWithZeros(digits, 3);
  InsertDecimalPoint(digits, 2);
  MapString line = digits;
  line += metric ? " km " : " mi ";
  line += DirectionWord(origin, at);
  if (placeCount > 0) {
    line += " in ";
    line += PlaceNamesText(map, places, placeCount);
  }
  return line;
}

int32_t ZoomForBox(const MapRect& box, int32_t width, int32_t height, MapPoint* centre) {
  // The extra 40 units leave a margin around the box and keep a single point from having no size.
  const int64_t w = int64_t(box.maxX) - box.minX + 40;
  const int64_t h = int64_t(box.maxY) - box.minY + 40;
  if (centre)
    *centre = MapPoint{int32_t((int64_t(box.minX) + box.maxX) / 2), int32_t((int64_t(box.minY) + box.maxY) / 2)};
  // Takes the smallest zoom at which both sides fit: a box 1000 units wide needs 1040, and a width
  // of 160 covers 640 at zoom 2 and 1280 at zoom 3. Zoom 15 is the limit, returned even if the box
  // is larger.
  for (int32_t z = 2; z < 15; z++)
    if (w <= (int64_t(width) << z) && h <= (int64_t(height) << z))
      return z;
  return 15;
}
