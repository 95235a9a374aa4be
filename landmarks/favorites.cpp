// Favorites: the eight references kept in the state file, adding, resolving,
// organising, and following the Pinset edits that move records.
#include "landmarks/favorites.h"

#include <cstring>

#include "core/fatal.h"
#include "core/settings.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"

const char textFavoritesEmpty[] = "Favorites List Empty";
const char textNoOriginalMap[] = "Unable to access original map for '%s'";

// Each hook may be unset, so the code tests it before calling: without a hook the list still
// changes, but that side effect does not happen.
FavoriteHooks favoriteHooks;

namespace {

uint8_t* RecordBytes(int32_t i) { return state.favoriteRecords + size_t(i) * kFavoriteRecordSize; }

// Callers run this once their whole change is in place, because the helpers that remove, move and
// store entries notify nobody themselves.
void Changed() {
  if (favoriteHooks.menuChanged) favoriteHooks.menuChanged();
  if (favoriteHooks.requestSave) favoriteHooks.requestSave(2);
}

// The masked flags that identify a map.
uint16_t Identity(uint16_t flags) { return uint16_t(flags & ~(MapFlagNotRoutable | MapFlagLoadInMemory)); }

// Date, west and south edge and the masked flags together stand for the map, so a favorite
// survives a change of the not-routable or load-in-memory flag, or of the file's path.
bool SameMap(const FavoriteRecord& r, const CatalogueEntry& e) {
  return e.date == r.mapDate && e.minX == r.mapMinX && e.minY == r.mapMinY &&
         Identity(e.flags) == Identity(r.mapFlags);
}

// The catalogue entry of a favorite's map, or -1.
int32_t EntryOfFavorite(const FavoriteRecord& r) {
  for (int32_t i = 0; i < catalogue.count; i++)
    if (SameMap(r, catalogue.entries[i])) return i;
  return -1;
}

// The map's record at data offset, when one of the kind starts there.
const uint8_t* RecordOfKind(const MapFile* map, uint32_t offset, uint8_t kind) {
  // An offset at or past the end of the data is refused before any pointer is formed from it;
  // offsets come from the state file and may no longer fit the map.
  if (offset >= uint32_t(map->dataEnd - map->dataStart)) return nullptr;
  const uint8_t* address = map->dataStart + offset;
  // The record found must begin exactly at the address, so an offset that points into the middle
  // of a record is refused instead of being read as a record.
  const uint8_t* r = RecordAt(map, address);
  return r == address && RecordKind(r) == kind ? r : nullptr;
}

}  // namespace

int32_t FavoriteCount() {
  // The name list can be longer than the fixed record table, so the count is capped at the entries
  // that have a record.
  const int32_t n = state.favoriteNames.count;
  return n > kFavoriteCount ? kFavoriteCount : n;
}

const char* FavoriteName(int32_t i) { return i >= 0 && i < FavoriteCount() ? state.favoriteNames[i] : ""; }

// Reads the little-endian layout that StoreFavorite writes. The index is not checked here, so it
// must lie within the record table.
FavoriteRecord FavoriteAt(int32_t i) {
  const uint8_t* p = RecordBytes(i);
  FavoriteRecord r;
  r.kind = p[0];
  r.mapFlags = GetLE16(p + 2);
  r.mapDate = GetLE32(p + 4);
  r.mapMinX = int32_t(GetLE32(p + 8));
  r.mapMinY = int32_t(GetLE32(p + 12));
  r.offset = GetLE32(p + 16);
  r.extra = GetLE32(p + 20);
  return r;
}

void StoreFavorite(int32_t i, const FavoriteRecord& r) {
  uint8_t* p = RecordBytes(i);
  // Clearing first leaves bytes that no field covers, such as byte 1, at zero instead of holding
  // parts of an earlier entry.
  memset(p, 0, kFavoriteRecordSize);
  p[0] = r.kind;
  PutLE16(p + 2, r.mapFlags);
  PutLE32(p + 4, r.mapDate);
  PutLE32(p + 8, uint32_t(r.mapMinX));
  PutLE32(p + 12, uint32_t(r.mapMinY));
  PutLE32(p + 16, r.offset);
  PutLE32(p + 20, r.extra);
}

MapString FavoriteMenuName(const char* name) {
  MapString s(name);
  TitleCaseWords(s);
  for (int32_t i = 0; s.text[i]; i++) {
    if (s.text[i] != '&') continue;
    // A pair is already escaped and is skipped whole, so running a stored name through here again
    // adds nothing: "A & B" becomes "A && B" and then stays so. The loop stops after the first
    // lone one it doubles.
    if (s.text[i + 1] == '&') {
      i++;
      continue;
    }
    s.InsertChar(i, '&');
    break;
  }
  return s;
}

// Names and records are parallel lists and must shift together. Removing entry 2 of eight moves
// five records, 3 to 7, down one place and clears slot 7. An index out of range does nothing.
void RemoveFavorite(int32_t i) {
  const int32_t n = FavoriteCount();
  if (i < 0 || i >= n) return;
  state.favoriteNames.Remove(i);
  memmove(RecordBytes(i), RecordBytes(i + 1), size_t(kFavoriteCount - 1 - i) * kFavoriteRecordSize);
  memset(RecordBytes(kFavoriteCount - 1), 0, kFavoriteRecordSize);
}

void MoveFavorite(int32_t i, int32_t by) {
  const int32_t j = i + by;
  if (i < 0 || j < 0 || i >= FavoriteCount() || j >= FavoriteCount() || i == j) return;
  // Both names are copied first, since the first Replace overwrites the text that the second one
  // needs.
  MapString a(state.favoriteNames[i]), b(state.favoriteNames[j]);
  state.favoriteNames.Replace(i, b.text);
  state.favoriteNames.Replace(j, a.text);
  uint8_t t[kFavoriteRecordSize];
  memcpy(t, RecordBytes(i), kFavoriteRecordSize);
  memcpy(RecordBytes(i), RecordBytes(j), kFavoriteRecordSize);
  memcpy(RecordBytes(j), t, kFavoriteRecordSize);
}

// Puts a new favorite at the front. The record must lie in an open map that the catalogue lists,
// otherwise nothing is added; an unknown kind is dropped too.
void AddFavorite(int32_t kind, const uint8_t* record, uint32_t extra, const uint8_t* second,
                 const char* addressText) {
  if (!record) return;
  MapFile* map = MapOfAddress(record);
  const int32_t index = map ? IndexOfMap(map) : -1;
  if (index < 0) return;
  MapString name;
  if (kind == kFavoriteAddress) {
    name = addressText ? addressText : "";
  } else if (kind == kFavoriteLandmark) {
    name = FieldOf(RecordName(record), 1);
  } else if (kind == kFavoriteIntersection) {
    // Only one map identity is stored per favorite, so both streets must come from the same map.
    // The second street's offset takes the place of the caller's extra value.
    if (!second || MapOfAddress(second) != map) return;
    name = PrimaryName(record);
    name += " & ";
    name += PrimaryName(second);
    extra = uint32_t(second - map->dataStart);
  } else {
    return;
  }
  name = FavoriteMenuName(name.text);
  const CatalogueEntry& e = catalogue.entries[index];
  FavoriteRecord r;
  r.kind = uint8_t(kind);
  r.mapFlags = e.flags;
  r.mapDate = e.date;
  r.mapMinX = e.minX;
  r.mapMinY = e.minY;
  r.offset = uint32_t(record - map->dataStart);
  r.extra = kind == kFavoriteLandmark ? 0 : extra;
  // Names are compared in their menu form. Re-adding a name to a full list removes its old entry,
  // so the other seven stay; a new name pushes out the last one instead.
  int32_t same = -1;
  for (int32_t i = 0; i < FavoriteCount(); i++)
    if (CompareNames(state.favoriteNames[i], name.text) == 0) same = i;
  if (same >= 0)
    RemoveFavorite(same);
  else if (FavoriteCount() >= kFavoriteCount)
    RemoveFavorite(kFavoriteCount - 1);
  // A list longer than eight (a hand-made state file) keeps only the eight.
  while (state.favoriteNames.count > kFavoriteCount - 1) state.favoriteNames.Remove(state.favoriteNames.count - 1);
  state.favoriteNames.Insert(name.text, 0);
  memmove(RecordBytes(1), RecordBytes(0), size_t(kFavoriteCount - 1) * kFavoriteRecordSize);
  StoreFavorite(0, r);
  Changed();
}

// Turns a stored reference back into live records, opening the map if needed. The selection is
// cleared even when this fails. Only an unreachable map gives a message; a record that is no
// longer at its offset fails silently.
bool ResolveFavorite(int32_t i, bool report, FavoriteTarget* target) {
  if (favoriteHooks.clearSelection) favoriteHooks.clearSelection();
  if (i < 0 || i >= FavoriteCount()) return false;
  const FavoriteRecord r = FavoriteAt(i);
  auto unreachable = [&]() {
    if (report) ShowInfoWith(textNoOriginalMap, FavoriteName(i));
    return false;
  };
  const int32_t index = EntryOfFavorite(r);
  if (index < 0) return unreachable();
  MapFile* map = MapOfEntry(catalogue.entries[index]);
  if (!map) {
    MapString path(catalogue.paths[index]);
    map = OpenMap(path.text);
  }
  if (!map) return unreachable();
  const uint8_t want = r.kind == kFavoriteLandmark ? 2 : 8;
  const uint8_t* record = RecordOfKind(map, r.offset, want);
  const uint8_t* second = nullptr;
  if (!record) return false;
  if (r.kind == kFavoriteIntersection) {
    second = RecordOfKind(map, r.extra, 8);
    if (!second) return false;
  } else if (r.kind != kFavoriteAddress && r.kind != kFavoriteLandmark) {
    return false;
  }
  // Filled only after every check has passed, so a failed call leaves the caller's target
  // untouched.
  if (target) *target = FavoriteTarget{r.kind, map, record, second, r.extra};
  if (r.kind == kFavoriteLandmark && favoriteHooks.selectRecords) favoriteHooks.selectRecords(&record, 1);
  if (r.kind == kFavoriteIntersection && favoriteHooks.selectRecords) {
    const uint8_t* both[2] = {record, second};
    favoriteHooks.selectRecords(both, 2);
  }
  return true;
}

bool FavoritePosition(int32_t i, MapPoint* at) {
  FavoriteTarget t;
  if (!ResolveFavorite(i, true, &t)) return false;
  switch (t.kind) {
    case kFavoriteLandmark:
      *at = LandmarkPosition(t.record);
      return true;
    case kFavoriteAddress:
      if (favoriteHooks.showFoundAddress && favoriteHooks.showFoundAddress(t.record, t.extra, at)) return true;
      break;
    case kFavoriteIntersection:
      if (favoriteHooks.crossing && favoriteHooks.crossing(t.record, t.second, at)) return true;
      break;
  }
  // Without search's help a street favorite goes to the street's first point.
  *at = LandmarkPosition(t.record);
  return true;
}

bool GoToFavorite(int32_t i) {
  MapPoint at{0, 0};
  if (!FavoritePosition(i, &at)) return false;
  if (favoriteHooks.centreAt) favoriteHooks.centreAt(at);
  return true;
}

// Follows an edit in a map. A null address means every favorite of that map, otherwise just those
// at that record; a delta of zero removes them, any other value shifts their offset. With delta
// -24, offset 1000 becomes 976. Matching uses the catalogue entry as it is now, so that entry must
// still carry the identity the favorites were stored with.
bool AdjustFavorites(const MapFile* map, const uint8_t* address, int32_t delta) {
  const int32_t index = IndexOfMap(map);
  if (index < 0) return false;
  const CatalogueEntry& e = catalogue.entries[index];
  const uint32_t offset = address ? uint32_t(address - map->dataStart) : 0;
  bool matched = false, removed = false;
  for (int32_t i = 0; i < FavoriteCount();) {
    FavoriteRecord r = FavoriteAt(i);
    if (!SameMap(r, e) || (address && r.offset != offset)) {
      i++;
      continue;
    }
    matched = true;
    if (delta == 0) {
      // The next entry slides into this place, so the index stays where it is.
      RemoveFavorite(i);
      removed = true;
      continue;
    }
    r.offset = uint32_t(int64_t(r.offset) + delta);
    StoreFavorite(i, r);
    i++;
  }
  // A shifted offset does not show in the menu, so it needs only a save; a removal needs the menu
  // rebuilt as well.
  if (removed) Changed();
  else if (matched && favoriteHooks.requestSave) favoriteHooks.requestSave(2);
  return matched;
}

// Compares map and offset but not the kind, and an intersection is found by its first street only.
int32_t FavoriteIndexOf(const uint8_t* record) {
  MapFile* map = record ? MapOfAddress(record) : nullptr;
  const int32_t index = map ? IndexOfMap(map) : -1;
  if (index < 0) return -1;
  const uint32_t offset = uint32_t(record - map->dataStart);
  for (int32_t i = 0; i < FavoriteCount(); i++) {
    const FavoriteRecord r = FavoriteAt(i);
    if (SameMap(r, catalogue.entries[index]) && r.offset == offset) return i;
  }
  return -1;
}

bool IsFavoriteRecord(const uint8_t* record) { return FavoriteIndexOf(record) >= 0; }

// Takes the name exactly as given, without the menu form or the search for duplicates that
// AddFavorite does. The position is clamped to the list.
void InsertLandmarkFavorite(int32_t i, const char* name, const uint8_t* record) {
  MapFile* map = record ? MapOfAddress(record) : nullptr;
  const int32_t index = map ? IndexOfMap(map) : -1;
  if (index < 0) return;
  const int32_t n = FavoriteCount();
  if (i < 0) i = 0;
  if (i > n) i = n;
  if (n >= kFavoriteCount) RemoveFavorite(kFavoriteCount - 1);
  // Dropping the last entry of a full list shortens it, so a request for position 8 ends up at 7.
  if (i > FavoriteCount()) i = FavoriteCount();
  while (state.favoriteNames.count > FavoriteCount()) state.favoriteNames.Remove(state.favoriteNames.count - 1);
  state.favoriteNames.Insert(name, i);
  // Opens the gap in the records to match the inserted name: at position 3, records 3 to 6 move to
  // 4 to 7.
  memmove(RecordBytes(i + 1), RecordBytes(i), size_t(kFavoriteCount - 1 - i) * kFavoriteRecordSize);
  const CatalogueEntry& e = catalogue.entries[index];
  FavoriteRecord r;
  r.kind = kFavoriteLandmark;
  r.mapFlags = e.flags;
  r.mapDate = e.date;
  r.mapMinX = e.minX;
  r.mapMinY = e.minY;
  r.offset = uint32_t(record - map->dataStart);
  r.extra = 0;
  StoreFavorite(i, r);
  Changed();
}

// Shows the popup again after each action until an id it does not handle itself comes back, and
// returns that id. The result is 0 when the list runs empty or there is no popup.
int OrganizeFavorites(FavoritesPopup popup) {
  int32_t marked = 0;
  int ended = 0;
  while (FavoriteCount() > 0 && popup) {
    // Deleting the last entry leaves the mark past the end, so it steps back to the new last one.
    if (marked >= FavoriteCount()) marked = FavoriteCount() - 1;
    // Eight favorites and the seven fixed lines below make at most 15 of the 16 places; a further
    // fixed line must still fit. The texts point into the name list, so they are gathered anew
    // each round.
    int ids[kFavoriteCount + 8];
    const char* texts[kFavoriteCount + 8];
    uint32_t flags[kFavoriteCount + 8];
    int32_t n = 0;
    auto add = [&](int id, const char* text, uint32_t f) {
      ids[n] = id;
      texts[n] = text;
      flags[n] = f;
      n++;
    };
    for (int32_t i = 0; i < FavoriteCount(); i++)
      add(kCmdFavoriteFirst + i, state.favoriteNames[i], i == marked ? 8u : 0u);
    add(0, "-", 0);
    add(kCmdMoveUp, "Move Up", 0);
    add(kCmdMoveDown, "Move Down", 0);
    add(kCmdFavoriteDelete, "Delete", 0);
    add(0, "-", 0);
    add(kCmdFavoriteDone, "Done", 0);
    add(kCmdFavoriteHelp, "Help", 0);
    const int chosen = popup(ids, texts, flags, n);
    if (chosen >= kCmdFavoriteFirst && chosen < kCmdFavoriteFirst + FavoriteCount()) {
      marked = chosen - kCmdFavoriteFirst;
    } else if (chosen == kCmdMoveUp) {
      if (marked > 0) {
        MoveFavorite(marked, -1);
        marked--;
      }
    } else if (chosen == kCmdMoveDown) {
      if (marked + 1 < FavoriteCount()) {
        MoveFavorite(marked, 1);
        marked++;
      }
    } else if (chosen == kCmdFavoriteDelete) {
      RemoveFavorite(marked);
    } else {
      ended = chosen;
      break;
    }
  }
  Changed();
  return ended;
}
