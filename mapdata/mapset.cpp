// The map set: catalogue, open maps, address lookup, groups, duplicates,
// the choose-map flow and record references.
#include "mapdata/mapset.h"

#include <cstring>

#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "mapdata/network.h"
#include "platform/base/filesys.h"

// Keeps a catalogue of map files on disk and a linked list of the maps now open, joined by a
// numeric id instead of a pointer. A scan adds new files to the catalogue and opens them briefly,
// so that their bounds and kind are stored and overlapping maps can be grouped. Choosing maps then
// marks entries, closes what is unmarked, opens the rest and drops duplicates. Closing a map first
// tells the registered hooks, then clears cached pointers, then frees the data. Record references
// outlive a close because they describe a record by its map's corner and its end points.
const char textNotMapFile[] = "%s is not a Quillmere Map File";
const char textNotForDevice[] = "Map %s not designed for this device";
const char textNeedsNewerViewer[] = "Map %s needs a newer version of Quillmere";
const char textOldFormat[] = "Format of %s not supported after Version 3.27";
const char textInsufficientRead[] = "Insufficient memory to read: %s";
const char textNoStreetMapsSelected[] = "No street maps selected";
const char textNoStreetMapsFound[] =
    "No street maps were found. Copy map files (*.mlp) into the program folder or onto a storage card.";
const char textConvertPinset[] = "Convert %s to New Format?";

// `paths` and `entries` are parallel: index i in one describes the same file as index i in the
// other. ScanMapFiles ends in Fatal when their counts differ.
MapCatalogue catalogue = {StringList(), nullptr, 0, false};
// Join-dedup maps come before the others in this list; LinkOpenMap keeps that order.
MapFile* openMaps = nullptr;
MapFile* currentMap = nullptr;
// One-entry cache for MapOfAddress: the last map found and its half-open data range. It must be
// dropped before that map's data is freed.
MapFile* cacheMap = nullptr;
const uint8_t* cacheStart = nullptr;
const uint8_t* cacheEnd = nullptr;
int32_t cacheOriginX = 0, cacheOriginY = 0;

void (*placeCategoriesResetHook)() = nullptr;
void (*refreshRequestHook)(int32_t reasons) = nullptr;
MapFile* (*convertOldPinsetHook)(const char* path) = nullptr;
int32_t (*chooseMapDialogHook)() = nullptr;
bool (*currentViewHook)(MapViewChoice* view) = nullptr;

namespace {

enum { kMaxCloseHooks = 16 };
MapCloseHook closeHooks[kMaxCloseHooks];
int32_t closeHookCount = 0;
// Ids start at 1 and skip 0 on wrap, because 0 in an entry's `map` means not open.
uint32_t nextMapId = 1;
int32_t lastVersionFault = 0;  // 1 newer, 2 older: the version message last shown

bool IsPinsetEntry(const CatalogueEntry& e) { return (e.flags & MapKindPinset) != 0; }
// A map that is neither of these kinds counts as a street map in the selection code below.
bool IsPinsetOrOverview(uint16_t flags) { return (flags & (MapKindPinset | MapKindOverview)) != 0; }
bool Routable(uint16_t flags) { return (flags & (MapKindRoutable64 | MapKindRoutable128)) != 0; }

// Edges count as overlap: x ranges 0..100 and 100..200 meet at 100 and pass, provided the y ranges
// meet too.
bool BoundsOverlap(const CatalogueEntry& a, const CatalogueEntry& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Without a message box hook the answer is no, so nothing is converted unasked.
bool Ask(const char* format, const char* name) {
  MapString s(format);
  s.ReplacePercentS(name);
  return messageBoxHook ? messageBoxHook(MessageQuestion, textCaption, s.text) : false;
}

// Opens a zeroed slot in `entries` alone; the caller must put the path at the same index. The
// array may move, so entry pointers taken earlier become stale.
void InsertEntry(int32_t index) {
  catalogue.entries = static_cast<CatalogueEntry*>(
      Reallocate(catalogue.entries, size_t(catalogue.count + 1) * sizeof(CatalogueEntry)));
  memmove(catalogue.entries + index + 1, catalogue.entries + index,
          size_t(catalogue.count - index) * sizeof(CatalogueEntry));
  memset(catalogue.entries + index, 0, sizeof(CatalogueEntry));
  catalogue.count++;
}

// Drops both the entry and its path, which shifts later indices down by one. An open map must be
// closed first, or its link to the catalogue is lost.
void RemoveEntry(int32_t index) {
  memmove(catalogue.entries + index, catalogue.entries + index + 1,
          size_t(catalogue.count - index - 1) * sizeof(CatalogueEntry));
  catalogue.count--;
  catalogue.paths.Remove(index);
  if (catalogue.count == 0) FreeAndClear(catalogue.entries);
}

// Releases what a map holds (not the catalogue link).
void ReleaseMapData(MapFile* m) {
  if (m->blocks) heapFree(const_cast<uint8_t**>(m->blocks));
  m->blocks = nullptr;
  if (m->copy) heapFree(m->copy);
  m->copy = nullptr;
  if (m->view) UnmapView(m->view, m->viewSize);
  m->view = nullptr;
}

}  // namespace

// Registering the same hook twice has no effect, and once 16 are held a further one is not added.
void AddMapCloseHook(MapCloseHook hook) {
  for (int32_t i = 0; i < closeHookCount; i++)
    if (closeHooks[i] == hook) return;
  if (closeHookCount < kMaxCloseHooks) closeHooks[closeHookCount++] = hook;
}

void RemoveMapCloseHook(MapCloseHook hook) {
  for (int32_t i = 0; i < closeHookCount; i++)
    if (closeHooks[i] == hook) {
      // The last hook fills the gap, so the order in which hooks are called can change.
      closeHooks[i] = closeHooks[--closeHookCount];
      return;
    }
}

// Makes holders forget their pointers into the map's data while the map itself stays open and
// linked. CloseMap does the same steps as part of closing.
void TellMapHolders(MapFile* map) {
  if (!map) return;
  for (int32_t k = 0; k < closeHookCount; k++) closeHooks[k](map);
  if (cacheMap == map) {
    cacheMap = nullptr;
    cacheStart = cacheEnd = nullptr;
  }
  // The decode buffer remembers a record by address; if that lies in this map's data it must be
  // forgotten before the data goes away.
  if (decodeBuffer.record && decodeBuffer.record >= map->dataStart && decodeBuffer.record < map->dataEnd)
    decodeBuffer.record = nullptr;
}

void InitMapSet() {
  // Passes the addresses of the catalogue's own variables, so a reallocated entry array is seen
  // through the same binding.
  BindStateCatalogue(reinterpret_cast<void**>(&catalogue.entries), &catalogue.count, &catalogue.paths);
}

// Returns null with a size of 0 on failure. An empty file counts as failure, and its mapping is
// released here because the caller gets nothing to release.
const uint8_t* MapView(const char* path, bool writable, size_t* size) {
  platform::FileMapping m;
  bool ok = writable ? platform::MapFileReadWrite(path, m) : platform::MapFileReadOnly(path, m);
  if (!ok || !m.data || m.size == 0) {
    if (ok) platform::UnmapFile(m);
    *size = 0;
    return nullptr;
  }
  *size = m.size;
  return m.data;
}

// Rebuilds the mapping from address and size alone, so the caller must keep the exact size that
// MapView returned.
void UnmapView(const uint8_t* address, size_t size) {
  if (!address) return;
  platform::FileMapping m;
  m.data = const_cast<uint8_t*>(address);
  m.size = size;
  platform::UnmapFile(m);
}

// ---------------------------------------------------------------------------
// Catalogue.

int32_t FindEntry(const char* name, bool create) {
  MapString n(name);
  if (ExtensionOf(name).IsEmpty()) n += ".mlp";
  bool full = n.text[0] == '/';
  for (int32_t i = 0; i < catalogue.paths.count; i++) {
    const char* p = catalogue.paths[i];
    if (full ? CompareNoCase(p, n.text) == 0 : CompareNoCase(FileNameOf(p).text, n.text) == 0) return i;
  }
  if (!create) return -1;
  catalogue.paths.Add(n.text);
  InsertEntry(catalogue.count);
  return catalogue.count - 1;
}

// Looks the id up in the open list, so an id left over from a closed map gives null instead of a
// dangling pointer.
MapFile* MapOfEntry(const CatalogueEntry& e) {
  if (!e.map) return nullptr;
  for (MapFile* m = openMaps; m; m = m->next)
    if (m->id == e.map) return m;
  return nullptr;
}

int32_t IndexOfMap(const MapFile* map) {
  if (!map) return -1;
  for (int32_t i = 0; i < catalogue.count; i++)
    if (catalogue.entries[i].map == map->id) return i;
  return -1;
}

// The pointer goes stale when entries are inserted or removed, so use it at once.
CatalogueEntry* EntryOf(const MapFile* map) {
  int32_t i = IndexOfMap(map);
  if (i < 0) Fatal(3710);
  return &catalogue.entries[i];
}

const char* PathOf(const MapFile* map) {
  int32_t i = IndexOfMap(map);
  if (i < 0 || i >= catalogue.paths.count) Fatal(3715);
  return catalogue.paths[i];
}

// Gives maps connected through a chain of overlaps the same group number, the lowest in the chain.
// Pinsets keep a number of their own, so they do not join separate street maps.
void AssignGroups() {
  for (int32_t i = 0; i < catalogue.count; i++) catalogue.entries[i].group = uint16_t(i + 1);
  // One pass may not be enough. With overlaps 2-3, 3-4 and 1-4, the first pass gives map 4 group
  // 1, then map 3 group 2 and finally 1, leaving map 2 in group 2; the second pass brings it to 1.
  // Numbers can only fall, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < catalogue.count; i++)
      for (int32_t j = i + 1; j < catalogue.count; j++) {
        CatalogueEntry& a = catalogue.entries[i];
        CatalogueEntry& b = catalogue.entries[j];
        if (IsPinsetEntry(a) || IsPinsetEntry(b) || a.group == b.group || !BoundsOverlap(a, b)) continue;
        uint16_t g = a.group < b.group ? a.group : b.group;
        a.group = b.group = g;
        changed = true;
      }
  }
}

// Brings the catalogue in line with the disk while keeping the entries of known files, with their
// saved views and flags.
void ScanMapFiles() {
  static const char pattern[] = "*.mlp";
  StringList found;
  if (!state.mapFolder.IsEmpty()) FindFiles(pattern, state.mapFolder.text, found, false);
  if (found.count == 0) {
    StringList roots;
    SearchRoots(roots);
    for (int32_t i = 0; i < roots.count; i++) FindFiles(pattern, roots[i], found, true);
    // The folder gave nothing, so it is forgotten: the next scan goes straight to the search
    // roots, and the program folder step below is skipped.
    state.mapFolder.Clear();
  }
  found.Sort();
  if (!state.mapFolder.IsEmpty()) {
    StringList own;
    FindFiles("Landmarks*.mlp", ProgramFolder().text, own, false);
    // Inserting uniquely matters when the map folder is the program folder, since the same files
    // were then found already.
    for (int32_t i = 0; i < own.count; i++) found.InsertSortedUnique(own[i]);
  }
  for (int32_t i = 0; i < catalogue.count; i++) catalogue.entries[i].present = 0;
  // Known files are marked present and taken out, so `found` ends up holding just the new ones.
  // The index stays put after a removal because the next name has moved into its place.
  for (int32_t i = 0; i < found.count;) {
    int32_t at = catalogue.paths.Find(found[i]);
    if (at >= 0 && at < catalogue.count) {
      catalogue.entries[at].present = 1;
      found.Remove(i);
    } else if (CompareNoCase(FileNameOf(found[i]).text, "zEdaze.mlp") == 0) {
      found.Remove(i);
    } else {
      i++;
    }
  }
  bool changed = false;
  // Runs backwards so that a removal does not shift entries still to be visited. An open map keeps
  // its entry even if its file was not found, because its id link lives there.
  for (int32_t i = catalogue.count - 1; i >= 0; i--)
    if (!catalogue.entries[i].present && !MapOfEntry(catalogue.entries[i])) {
      RemoveEntry(i);
      changed = true;
    }
  for (int32_t i = 0; i < found.count; i++) {
    int32_t at = 0;
    while (at < catalogue.paths.count && CompareNoCase(catalogue.paths[at], found[i]) < 0) at++;
    // Path and entry go in at the same index to keep the two arrays parallel.
    catalogue.paths.Insert(found[i], at);
    InsertEntry(at);
    changed = true;
  }
  // Opening a new file is what fills its entry with bounds, flags, size and date. This must come
  // before AssignGroups, which compares those bounds.
  for (int32_t i = 0; i < found.count; i++)
    if (MapFile* m = OpenMap(found[i])) CloseMap(m);
  if (changed) AssignGroups();
  if (catalogue.paths.count != catalogue.count) Fatal(3635);
  catalogue.scanned = true;
}

void EnsureScanned() {
  if (!catalogue.scanned) ScanMapFiles();
}

// ---------------------------------------------------------------------------
// Opening and closing.

static void LinkOpenMap(MapFile* m) {
  if (m->flags & MapFlagJoinDedup) {
    m->next = openMaps;
    openMaps = m;
    return;
  }
  // Skips the leading join-dedup maps and links the new one right after them, ahead of the other
  // maps opened earlier.
  MapFile** at = &openMaps;
  while (*at && ((*at)->flags & MapFlagJoinDedup)) at = &(*at)->next;
  m->next = *at;
  *at = m;
}

// Opens a catalogued file, or returns the same MapFile if it is already open; there is no use
// count, so one CloseMap closes it for everyone. Returns null when the path is not in the
// catalogue or the file is refused.
MapFile* OpenMap(const char* path) {
  int32_t index = FindEntry(path, false);
  if (index < 0) return nullptr;
  if (MapFile* open = MapOfEntry(catalogue.entries[index])) return open;
  // Set before the file is read, so the entry stays selected even when opening fails.
  catalogue.entries[index].selected = 1;
  MapString fullPath(catalogue.paths[index]);
  MapString name = BaseNameOf(fullPath.text);

  size_t size = 0;
  const uint8_t* view = MapView(fullPath.text, false, &size);
  if (!view) {
    // A file that is simply gone fails silently; the message is for one that exists but cannot be
    // mapped.
    if (FileExists(fullPath.text)) ShowInfoWith(textUnableToRead, name.text);
    return nullptr;
  }
  MapFileInfo info;
  // The record count sits in the last two bytes of the 78-byte file header, hence the size check
  // before reading it. It sizes the offsets array that ValidateMapFile fills.
  uint32_t records = size >= kFileHeaderSize ? GetBE16(view + 76) : 0;
  uint32_t* offsets = static_cast<uint32_t*>(heapAllocate(size_t(records + 2) * 4));
  if (!offsets) {
    UnmapView(view, size);
    ShowInfoWith(textInsufficientRead, name.text);
    return nullptr;
  }
  MapFileFault fault = ValidateMapFile(view, size, info, offsets);
  // Usable while `offsets` and the view are still owned by this function. Once `offsets` is freed
  // and the MapFile exists, failMap takes over.
  auto fail = [&](const char* message) -> MapFile* {
    heapFree(offsets);
    UnmapView(view, size);
    if (message) ShowInfoWith(message, name.text);
    return nullptr;
  };
  if (fault == MapFileReadError) return fail(textUnableToRead);
  if (fault == MapFileNotMap) return fail(textNotMapFile);
  const MapHeader& h = info.header;
  const bool pinset = h.pinsetMarker != 0;
  // Handled before the general version check, which would refuse these files outright. The view is
  // released before asking, so the file is not mapped while the hook converts it.
  if (pinset && h.version < 95) {
    heapFree(offsets);
    UnmapView(view, size);
    if (!Ask(textConvertPinset, name.text)) return nullptr;
    return convertOldPinsetHook ? convertOldPinsetHook(fullPath.text) : nullptr;
  }
  CatalogueEntry& entry = catalogue.entries[index];
  uint8_t* copy = nullptr;
  // A pinset must have its own copy of the data, so lack of memory is an error. For other maps the
  // copy is optional, and without memory they are read in place.
  if (pinset || (entry.flags & MapFlagLoadInMemory)) {
    copy = static_cast<uint8_t*>(heapAllocate(info.dataSize));
    if (copy) {
      memcpy(copy, view + info.dataOffset, info.dataSize);
    } else if (pinset) {
      return fail(textInsufficientRead);
    }
  }
  auto failCopy = [&](const char* message) -> MapFile* {
    if (copy) heapFree(copy);
    return fail(message);
  };
  if (h.deviceMarker) return failCopy(textNotForDevice);

  // Rounds to the nearest KB: 1535 bytes give 1 and 1536 give 2.
  entry.sizeKB = uint16_t((size + 512) / 1024);
  // A different creation time means the file was replaced, so the view saved for the old one is
  // dropped.
  if (entry.date != info.created) {
    entry.date = info.created;
    entry.viewSaved = 0;
  }
  entry.minX = h.minX;
  entry.minY = h.minY;
  entry.maxX = h.maxX;
  entry.maxY = h.maxY;
  uint16_t flags = info.kind;
  if (Routable(flags) && h.joinDedup) flags |= MapFlagJoinDedup;
  if (flags & (MapKindPinset | MapKindOverview | MapKindPlain16 | MapKindPlain32)) flags |= MapFlagNotRoutable;
  // These two bits carry over from the entry, while the rest are recomputed from the file.
  flags |= entry.flags & (MapFlagNotRoutable | MapFlagLoadInMemory);
  entry.flags = flags;

  // Versions 95 and 96 are accepted. The entry has been filled by now, so a refused map still has
  // its bounds and kind in the catalogue. A message appears only when the fault differs from the
  // last one, so a folder of old maps does not raise a box per file.
  if (h.version >= 97 || h.version < 95) {
    int32_t kindOfFault = h.version >= 97 ? 1 : 2;
    bool show = lastVersionFault != kindOfFault;
    lastVersionFault = kindOfFault;
    return failCopy(show ? (kindOfFault == 1 ? textNeedsNewerViewer : textOldFormat) : nullptr);
  }

  const uint8_t** blocks = static_cast<const uint8_t**>(heapAllocate(size_t(info.blockCount + 1) * sizeof(uint8_t*)));
  if (!blocks) return failCopy(textInsufficientRead);
  const uint8_t* data = copy ? copy : view + info.dataOffset;
  // Includes the end entry k = blockCount, so block k always spans blocks[k] to blocks[k + 1].
  for (uint32_t k = 0; k <= info.blockCount; k++) blocks[k] = data + offsets[k];
  heapFree(offsets);
  offsets = nullptr;

  MapFile* m = static_cast<MapFile*>(heapAllocate(sizeof(MapFile)));
  if (!m) {
    heapFree(blocks);
    if (copy) heapFree(copy);
    UnmapView(view, size);
    ShowInfoWith(textInsufficientRead, name.text);
    return nullptr;
  }
  memset(m, 0, sizeof *m);
  m->version = h.version;
  m->minX = h.minX;
  m->minY = h.minY;
  m->maxX = h.maxX;
  m->maxY = h.maxY;
  m->flags = flags;
  // Two states for each node number from 0 to H: a highest node of 9 gives 20.
  m->routeStates = 2 * (h.highestNode + 1);
  m->blockCount = info.blockCount;
  m->blocks = blocks;
  m->dataStart = blocks[0];
  m->dataEnd = blocks[info.blockCount];
  m->headerOffset = info.headerOffset;
  if (copy) {
    m->copy = copy;
    m->copySize = info.dataSize;
    // The blocks point into the copy, so the file mapping is no longer needed.
    UnmapView(view, size);
  } else {
    m->view = view;
    m->viewSize = size;
  }
  // From here the MapFile owns blocks, copy and view. It is not yet linked or known to the
  // catalogue, so releasing it directly is enough.
  auto failMap = [&](const char* message) -> MapFile* {
    ReleaseMapData(m);
    heapFree(m);
    ShowInfoWith(message, name.text);
    return nullptr;
  };
  uint16_t spatial = 0;
  if (!ReadDirectory(blocks[0], uint32_t(blocks[1] - blocks[0]), info.blockCount, &spatial))
    return failMap(textUnableToRead);
  m->spatialCount = spatial;
  m->directory = blocks[0] + 2;
  if (!EnsureMemoryReserve()) return failMap(textInsufficientRead);

  // The id and link are set only after the last check that can fail, so a half-built map is never
  // visible to lookups.
  m->id = nextMapId++;
  if (nextMapId == 0) nextMapId = 1;
  LinkOpenMap(m);
  entry.map = m->id;
  if (placeCategoriesResetHook) placeCategoriesResetHook();
  if (refreshRequestHook) refreshRequestHook(2);
  return m;
}

// Unlinks the catalogue entry first, then tells the hooks while the data is still readable, and
// frees last. The pointer is invalid afterwards.
void CloseMap(MapFile* map) {
  if (!map) return;
  int32_t i = IndexOfMap(map);
  if (i >= 0) catalogue.entries[i].map = 0;
  if (currentMap == map) currentMap = nullptr;
  for (int32_t k = 0; k < closeHookCount; k++) closeHooks[k](map);
  // Cleared after the hooks have run, because an address lookup made by a hook could put this map
  // back in the cache.
  if (cacheMap == map) {
    cacheMap = nullptr;
    cacheStart = cacheEnd = nullptr;
  }
  if (decodeBuffer.record && decodeBuffer.record >= map->dataStart && decodeBuffer.record < map->dataEnd)
    decodeBuffer.record = nullptr;
  for (MapFile** at = &openMaps; *at; at = &(*at)->next)
    if (*at == map) {
      *at = map->next;
      break;
    }
  ReleaseMapData(map);
  heapFree(map);
}

// Only maps read in place are tested, since a copied map no longer depends on its file.
bool CloseDamagedMaps() {
  bool closed = false;
  for (MapFile* m = openMaps; m;) {
    MapFile* next = m->next;
    if (m->view && platform::MappingDamaged(m->view)) {
      const int32_t i = IndexOfMap(m);
      // The name must be taken before CloseMap, which clears the link from map to entry.
      MapString name = i >= 0 && i < catalogue.paths.count ? BaseNameOf(catalogue.paths[i]) : MapString();
      CloseMap(m);
      ShowInfoWith(textUnableToRead, name.text);
      closed = true;
      // Starting again from the head is bounded, because each restart follows a close that
      // shortened the list.
      next = openMaps;  // the close may have changed the list
    }
    m = next;
  }
  return closed;
}

void CloseAllMaps() {
  while (openMaps) CloseMap(openMaps);
}

// With null, or a map without an entry, the remembered index in the settings is left as it was.
void SetCurrentMap(MapFile* map) {
  currentMap = map;
  int32_t i = IndexOfMap(map);
  if (i >= 0) settings.currentIndex = uint16_t(i);
}

// Restores the maps that were open when the catalogue was saved, and must run with no map open.
void ReopenMaps() {
  if (openMaps) Fatal(3717);
  for (int32_t i = 0; i < catalogue.count; i++) {
    // The saved ids now mean nothing except "was open". All are cleared before the first OpenMap,
    // since new ids could equal old ones and match the wrong entry.
    catalogue.entries[i].selected = catalogue.entries[i].map != 0;
    catalogue.entries[i].map = 0;
  }
  MapFile* current = nullptr;
  for (int32_t i = 0; i < catalogue.count && i < catalogue.paths.count; i++) {
    if (!catalogue.entries[i].selected) continue;
    MapFile* m = OpenMap(catalogue.paths[i]);
    if (m && i == settings.currentIndex) current = m;
  }
  // The remembered map did not open, so the first open street map takes its place.
  if (!current)
    for (MapFile* m = openMaps; m; m = m->next)
      if (!IsPinsetOrOverview(m->flags)) {
        current = m;
        break;
      }
  if (current) SetCurrentMap(current);
}

// Of two open street maps with the same minimum corner, one is closed; the search then restarts,
// since closing changes the list.
void RemoveDuplicates() {
  for (;;) {
    MapFile* loser = nullptr;
    MapFile* winner = nullptr;
    for (MapFile* a = openMaps; a && !loser; a = a->next) {
      if (IsPinsetOrOverview(a->flags)) continue;
      for (MapFile* b = a->next; b; b = b->next) {
        if (IsPinsetOrOverview(b->flags) || a->minX != b->minX || a->minY != b->minY) continue;
        // Routable kind outranks version: kind 64 with version 95 gives 64 * 65536 + 95 = 4194399,
        // while a plain map with version 96 gives 96. On a tie the map nearer the head of the list
        // is closed.
        uint32_t pa = uint32_t(a->flags & 192) * 65536 + a->version;
        uint32_t pb = uint32_t(b->flags & 192) * 65536 + b->version;
        loser = pa <= pb ? a : b;
        winner = pa <= pb ? b : a;
        break;
      }
    }
    if (!loser) return;
    bool wasCurrent = currentMap == loser;
    CloseMap(loser);
    if (wasCurrent) SetCurrentMap(winner);
  }
}

void DeleteMapFile(int32_t index) {
  if (index < 0 || index >= catalogue.count) return;
  // Closed before the file is deleted and the entry removed, so that no map is left open without
  // an entry. The groups are then rebuilt, as the lost map may have been the link between others.
  if (MapFile* m = MapOfEntry(catalogue.entries[index])) CloseMap(m);
  DeleteFileAt(catalogue.paths[index]);
  RemoveEntry(index);
  AssignGroups();
}

// Runs scan, choice, closing and opening in one loop, repeated when the dialog asks for a rescan
// or when a choice without dialog yields no current map. Returns whether a current map exists at
// the end.
bool OpenSelection(bool withDialog, const char* name) {
  for (;;) {
    ScanMapFiles();
    if (currentMap && currentViewHook) {
      MapViewChoice v;
      // A view at exactly (0, 0) is taken as not set and is not saved.
      if (currentViewHook(&v) && (v.x != 0 || v.y != 0)) {
        CatalogueEntry* e = EntryOf(currentMap);
        e->viewX = v.x;
        e->viewY = v.y;
        e->viewZoom = v.zoom;
        e->viewDetail = v.detail;
        e->viewSaved = 1;
        settings.currentIndex = uint16_t(IndexOfMap(currentMap));
      }
    }
    CatalogueEntry* E = catalogue.entries;
    const int32_t n = catalogue.count;
    if (withDialog) {
      for (int32_t i = 0; i < n; i++) {
        E[i].selected = MapOfEntry(E[i]) != nullptr;
        // From here to the next scan `present` no longer means the file was found: it marks the
        // map preferred as current.
        E[i].present = currentMap && E[i].map == currentMap->id;
      }
      int32_t result = chooseMapDialogHook ? chooseMapDialogHook() : 1;
      // Result 0 leaves the open maps as they are, 2 closes them and starts over with a new scan,
      // and other values go on with the selection.
      if (result == 0) return currentMap != nullptr;
      if (result == 2) {
        CloseAllMaps();
        continue;
      }
    } else {
      for (int32_t i = 0; i < n; i++) E[i].selected = E[i].present = 0;
      int32_t chosen = -1;
      if (name && name[0]) {
        for (int32_t i = 0; i < n && chosen < 0; i++)
          if (CompareNoCase(catalogue.paths[i], name) == 0) chosen = i;
        if (chosen < 0) chosen = FindEntry(name, false);
      } else {
        for (int32_t i = 0; i < n; i++)
          if (Routable(E[i].flags) && (chosen < 0 || E[i].sizeKB >= E[chosen].sizeKB)) chosen = i;
      }
      if (chosen >= 0) E[chosen].selected = E[chosen].present = 1;
    }
    // The map to become current: the first selected street map, unless a selected one is marked
    // `present`.
    int32_t candidate = -1;
    for (int32_t i = 0; i < n; i++) {
      if (!E[i].selected || IsPinsetOrOverview(E[i].flags)) continue;
      if (candidate < 0) candidate = i;
      if (E[i].present) {
        candidate = i;
        break;
      }
    }
    if (!settings.openContiguous && candidate < 0) ShowInfo(textNoStreetMapsSelected);
    // Widens the selection to whole groups. Without a street map this runs even when the setting
    // is off, so choosing just an overview brings in the street maps grouped with it.
    if (settings.openContiguous || candidate < 0) {
      for (int32_t i = 0; i < n; i++) {
        if (E[i].selected) continue;
        for (int32_t j = 0; j < n; j++)
          if (E[j].selected && E[j].group == E[i].group) {
            E[i].selected = 1;
            break;
          }
      }
      if (candidate < 0)
        for (int32_t i = 0; i < n; i++)
          if (E[i].selected && !IsPinsetOrOverview(E[i].flags)) {
            candidate = i;
            break;
          }
    }
    // Adds pinsets lying over a selected map. A selected pinset does not pull in further pinsets,
    // so this does not spread.
    for (int32_t i = 0; i < n; i++) {
      if (!IsPinsetEntry(E[i]) || E[i].selected) continue;
      for (int32_t j = 0; j < n; j++)
        if (E[j].selected && !IsPinsetEntry(E[j]) && BoundsOverlap(E[i], E[j])) {
          E[i].selected = 1;
          break;
        }
    }
    for (MapFile* m = openMaps; m;) {
      MapFile* next = m->next;
      int32_t i = IndexOfMap(m);
      // Unselected maps go before new ones are opened, which frees their memory first. Selected
      // maps stay open, and OpenMap below just returns them.
      if (i < 0 || !E[i].selected) CloseMap(m);
      m = next;
    }
    Wait(1);
    for (int32_t i = 0; i < catalogue.count; i++)
      if (catalogue.entries[i].selected) OpenMap(catalogue.paths[i]);
    Wait(0);
    E = catalogue.entries;
    MapFile* current = candidate >= 0 ? MapOfEntry(E[candidate]) : nullptr;
    if (current) SetCurrentMap(current);
    if (!currentMap)
      for (int32_t i = 0; i < catalogue.count && !currentMap; i++) {
        if (IsPinsetOrOverview(catalogue.entries[i].flags)) continue;
        if (MapFile* m = OpenMap(catalogue.paths[i])) {
          // Checked again on the opened map, because an entry not yet read has flags 0 and passes
          // the test above whatever its kind.
          if (!IsPinsetOrOverview(m->flags)) SetCurrentMap(m);
        }
      }
    RemoveDuplicates();
    if (currentMap) return true;
    if (withDialog) {
      CloseAllMaps();
      ShowInfo(textNoStreetMapsFound);
      return false;
    }
    // Nothing could be opened without asking, so the next round shows the dialog; if that fails
    // too, the function gives up with a message.
    withDialog = true;
  }
}

// ---------------------------------------------------------------------------

const uint8_t* HeaderOf(const MapFile* map, uint8_t* buffer) {
  if (map->view && uint64_t(map->headerOffset) + kMapHeaderSize <= map->viewSize) return map->view + map->headerOffset;
  memset(buffer, 0, kMapHeaderSize);
  int32_t i = IndexOfMap(map);
  if (i < 0 || i >= catalogue.paths.count) return buffer;
  int handle = platform::OpenForRead(catalogue.paths[i]);
  if (handle < 0) return buffer;
  int64_t length = platform::FileLength(handle);
  if (length >= int64_t(map->headerOffset) + kMapHeaderSize) {
    // Read up to the header's end and keep the header.
    uint8_t* whole = static_cast<uint8_t*>(heapAllocate(map->headerOffset + kMapHeaderSize));
    if (whole) {
      if (platform::ReadFully(handle, whole, map->headerOffset + kMapHeaderSize) ==
          int64_t(map->headerOffset) + kMapHeaderSize)
        memcpy(buffer, whole + map->headerOffset, kMapHeaderSize);
      heapFree(whole);
    }
  }
  platform::CloseFile(handle);
  return buffer;
}

MapString TitleOf(const MapFile* map) {
  uint8_t buffer[kMapHeaderSize];
  const uint8_t* h = HeaderOf(map, buffer);
  char title[30];
  // The title field starts at byte 30 of the header. At most 29 characters are taken and the
  // terminator is added here, so a title without one still ends.
  memcpy(title, h + 30, 29);
  title[29] = 0;
  return MapString(title);
}

// Finds the open map whose data holds the address, or null. dataEnd itself is outside, as it is
// one past the last byte.
MapFile* MapOfAddress(const void* address) {
  const uint8_t* a = static_cast<const uint8_t*>(address);
  if (cacheMap && a >= cacheStart && a < cacheEnd) return cacheMap;
  for (MapFile* m = openMaps; m; m = m->next)
    if (a >= m->dataStart && a < m->dataEnd) {
      SetLookupCache(m);
      return m;
    }
  return nullptr;
}

void SetLookupCache(MapFile* map) {
  cacheMap = map;
  cacheStart = map ? map->dataStart : nullptr;
  cacheEnd = map ? map->dataEnd : nullptr;
  cacheOriginX = map ? map->minX : 0;
  cacheOriginY = map ? map->minY : 0;
}

// Describes a record so that it can be found again after its map was closed and loaded at another
// address. The record must lie in an open map, else Fatal.
RecordRef CaptureRef(const uint8_t* record) {
  RecordRef r;
  memset(&r, 0, sizeof r);
  MapFile* map = MapOfAddress(record);
  if (!map) Fatal(kFatalLinksInNoMap);
  const CatalogueEntry* e = EntryOf(map);
  r.record = record;
  r.minX = e->minX;
  r.minY = e->minY;
  // These two bits can change between openings of the same file, so they are left out here and in
  // ResolveRef's comparison.
  r.flags = e->flags & uint16_t(~(MapFlagNotRoutable | MapFlagLoadInMemory));
  r.pointCount = RecordPointCount(record);
  // A record without points keeps zero end points, and ResolveRef will not match it.
  if (r.pointCount > 0) {
    r.first = Position(EntryAt(map, record, 0));
    r.last = Position(EntryAt(map, record, r.pointCount - 1));
  }
  return r;
}

// Searches each catalogue map with the same corner and flags for a record with the same point
// count and end points. On success `ref.record` is updated, else it becomes null.
const uint8_t* ResolveRef(RecordRef& ref) {
  for (int32_t i = 0; i < catalogue.count; i++) {
    const CatalogueEntry& e = catalogue.entries[i];
    if (e.minX != ref.minX || e.minY != ref.minY ||
        (e.flags & uint16_t(~(MapFlagNotRoutable | MapFlagLoadInMemory))) != ref.flags)
      continue;
    bool wasOpen = MapOfEntry(e) != nullptr;
    MapFile* m = OpenMap(catalogue.paths[i]);
    if (!m) continue;
    for (int32_t k = 1; k <= m->spatialCount; k++) {
      if (!BlockContains(m, BlockEntryOf(m, k), ref.first.x, ref.first.y, 0)) continue;
      RecordWalk w;
      StartRecords(w, m, k);
      while (const uint8_t* r = NextRecord(w)) {
        // The record test is strict at the edges, so a first point lying on the box edge would
        // fail with margin 0; the margin of 10 lets it through.
        if (!RecordContains(m, r, ref.first.x, ref.first.y, 10) || RecordPointCount(r) != ref.pointCount ||
            ref.pointCount == 0)
          continue;
        MapPoint f = Position(EntryAt(m, r, 0));
        MapPoint l = Position(EntryAt(m, r, ref.pointCount - 1));
        if (f.x == ref.first.x && f.y == ref.first.y && l.x == ref.last.x && l.y == ref.last.y) {
          ref.record = r;
          // The map stays open here, even if this call opened it, because the result points into
          // its data.
          return r;
        }
      }
    }
    if (!wasOpen) CloseMap(m);
  }
  ref.record = nullptr;
  return nullptr;
}

// Uses the saved view if there is one; otherwise tries five points and takes the one whose
// covering blocks hold the most records.
MapViewChoice DefaultViewCentre(const MapFile* map) {
  int32_t i = IndexOfMap(map);
  if (i >= 0 && catalogue.entries[i].viewSaved) {
    const CatalogueEntry& e = catalogue.entries[i];
    return MapViewChoice{e.viewX, e.viewY, e.viewZoom, e.viewDetail};
  }
  // Summed in 64 bits, since two 32-bit bounds could overflow. For x from 0 to 4000 the centre is
  // 2000 and the side points are 1000 and 3000.
  int64_t cx = (int64_t(map->minX) + map->maxX) / 2, cy = (int64_t(map->minY) + map->maxY) / 2;
  int64_t qw = (int64_t(map->maxX) - map->minX) / 4, qh = (int64_t(map->maxY) - map->minY) / 4;
  MapPoint c[5] = {{int32_t(cx), int32_t(cy)},      {int32_t(cx - qw), int32_t(cy)}, {int32_t(cx + qw), int32_t(cy)},
                   {int32_t(cx), int32_t(cy - qh)}, {int32_t(cx), int32_t(cy + qh)}};
  int64_t counts[5] = {0, 0, 0, 0, 0};
  for (int32_t k = 1; k <= map->spatialCount; k++) {
    BlockEntry b = BlockEntryOf(map, k);
    for (int j = 0; j < 5; j++)
      if (BlockContains(map, b, c[j].x, c[j].y, 0)) counts[j] += b.count;
  }
  int best = 0;
  // With equal counts the later point in the list is taken.
  for (int j = 1; j < 5; j++)
    if (counts[j] >= counts[best]) best = j;
  return MapViewChoice{c[best].x, c[best].y, 3, 0};
}

void ResetMapSet() {
  // Maps must be closed while the catalogue still exists, because the close hooks and CloseMap
  // itself look up entries in it.
  CloseAllMaps();
  currentMap = nullptr;
  SetLookupCache(nullptr);
  catalogue.paths.Empty();
  FreeAndClear(catalogue.entries);
  catalogue.count = 0;
  catalogue.scanned = false;
  lastVersionFault = 0;
}
