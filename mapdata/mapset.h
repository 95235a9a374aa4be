// The map set: the catalogue of map files, opening and closing maps, the list
// of open maps and the current map, address lookup, contiguous groups,
// duplicates, the "Choose Map" flow, and references that survive closing.
//
// Everything runs on the user-interface thread. Call InitMapSet() once at start
// before the state file is read, so that the state file loads and saves this
// catalogue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/mapfile.h"

// One catalogue entry: 48 bytes, stored byte for byte in the state file.
struct CatalogueEntry {
  uint32_t map;         // the open map's handle (MapFile::id), 0 when closed; in the
                        // state file: non-zero when the map was open at the last save
  int32_t viewX;        // saved view centre (map units)
  int32_t viewY;
  uint8_t viewZoom;     // saved zoom step
  uint8_t viewDetail;   // saved detail setting
  uint16_t reserved14;
  int32_t minX, minY, maxX, maxY;  // bounds from the header
  uint32_t date;        // creation time from the file header
  uint16_t sizeKB;      // (file size + 512) / 1024
  uint16_t group;       // contiguous group
  uint16_t flags;       // map flags as of the last open
  uint8_t present;      // found by the last scan; the dialog's mark of the current map
  uint8_t reserved43;
  uint8_t selected;     // set when opened; the dialog's check mark
  uint8_t viewSaved;    // viewX..viewDetail are valid
  uint16_t reserved46;
};
static_assert(sizeof(CatalogueEntry) == 48, "catalogue entries are 48 bytes");

// The catalogue: paths and entries, parallel and of equal length.
struct MapCatalogue {
  StringList paths;
  CatalogueEntry* entries;  // heap (Allocate), count entries
  int32_t count;
  bool scanned;
};
extern MapCatalogue catalogue;

// A reference to a map record that survives closing its map.
struct RecordRef {
  const uint8_t* record;  // null when unresolved
  int32_t minX, minY;     // of the record's map
  uint16_t flags;         // the map's flags without 0x200 and 0x400
  uint16_t pointCount;
  MapPoint first, last;
};

// A view to start a map with.
struct MapViewChoice {
  int32_t x, y;
  uint8_t zoom, detail;
};

// Map set state.
extern MapFile* openMaps;      // head of the open-map list
extern MapFile* currentMap;    // the map the user looks at, or null
// The lookup cache of MapOfAddress.
extern MapFile* cacheMap;
extern const uint8_t* cacheStart;
extern const uint8_t* cacheEnd;
extern int32_t cacheOriginX, cacheOriginY;

// Texts.
extern const char textNotMapFile[];         // "%s is not a Quillmere Map File"
extern const char textNotForDevice[];       // "Map %s not designed for this device"
extern const char textNeedsNewerViewer[];
extern const char textOldFormat[];          // "Format of %s not supported after Version 3.27"
extern const char textInsufficientRead[];   // "Insufficient memory to read: %s"
extern const char textNoStreetMapsSelected[];  // "No street maps selected"
extern const char textNoStreetMapsFound[];
extern const char textConvertPinset[];      // "Convert %s to New Format?"

// Hooks installed by later modules (null does nothing).
typedef void (*MapCloseHook)(MapFile* map);
// Holders of references into a map's data (selection set, found markers, the
// pop-up, the route) drop them; called by CloseMap before the data goes.
void AddMapCloseHook(MapCloseHook hook);
// The same holders are told that a map's data changed or moved (a Pinset
// edited in place) without closing it; the lookup cache forgets the map.
void TellMapHolders(MapFile* map);
void RemoveMapCloseHook(MapCloseHook hook);
extern void (*placeCategoriesResetHook)();          // the cached place category list
extern void (*refreshRequestHook)(int32_t reasons); // deferred main-window refresh
extern MapFile* (*convertOldPinsetHook)(const char* path);
// The choose-map dialog: 1 OK, 0 Cancel, 2 another folder was chosen (start again).
extern int32_t (*chooseMapDialogHook)();
// The current view (false when there is none); used to save it into the entry.
extern bool (*currentViewHook)(MapViewChoice* view);

void InitMapSet();  // binds the catalogue to the state file

// Memory-mapping a file (read-only or read-write): null on any failure, also
// for a zero-size file.
const uint8_t* MapView(const char* path, bool writable, size_t* size);
void UnmapView(const uint8_t* address, size_t size);

// Catalogue.
void ScanMapFiles();
void EnsureScanned();
int32_t FindEntry(const char* name, bool create);  // index or -1
CatalogueEntry* EntryOf(const MapFile* map);      // internal error 3710 when none
const char* PathOf(const MapFile* map);           // internal error 3715 when none
int32_t IndexOfMap(const MapFile* map);           // -1 when none
MapFile* MapOfEntry(const CatalogueEntry& e);     // the open map, or null
void AssignGroups();
void DeleteMapFile(int32_t index);

// Opening and closing. OpenMap opens a file of the catalogue (null without a
// message when the path has no entry: FindEntry(path, true) adds one); it
// reports its failures with the messages above and gives null.
MapFile* OpenMap(const char* path);
void CloseMap(MapFile* map);
void CloseAllMaps();
// Closes every map read in place whose file shrank under its mapping (it was
// cut or rewritten while open), each with "Unable to read file: %s"; true
// when one was closed. The drawing checks before each full pass.
bool CloseDamagedMaps();
void ReopenMaps();
bool OpenSelection(bool withDialog, const char* name);
void RemoveDuplicates();
void SetCurrentMap(MapFile* map);  // also the settings' currentIndex

// The header (271 bytes): in place when mapped, else read into buffer (zeros
// when the file cannot be read).
const uint8_t* HeaderOf(const MapFile* map, uint8_t* buffer);
MapString TitleOf(const MapFile* map);

// Address lookup.
MapFile* MapOfAddress(const void* address);
void SetLookupCache(MapFile* map);

// References.
RecordRef CaptureRef(const uint8_t* record);
const uint8_t* ResolveRef(RecordRef& ref);

MapViewChoice DefaultViewCentre(const MapFile* map);

// Test support: forget every open map and the catalogue (closing the maps).
void ResetMapSet();
