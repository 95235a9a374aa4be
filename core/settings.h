// The settings block and the state file "quilmst.bin".
//
// All user settings live in one 100-byte block of plain bytes, read directly by
// the modules that need them. The block, the map catalogue, the working colour
// tables, the favorites and a handful of lists and texts are saved together in
// the state file in the program folder.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/mapstring.h"

static_assert(std::endian::native == std::endian::little,
              "the settings block is stored in the device's (little-endian) byte order");

// The 100-byte settings block. Multi-byte fields are little-endian; every field
// sits at its natural alignment, so the record has no padding.
struct Settings {
  uint8_t speechSpeed;          // 0   slider "Slow".."Fast" (4)
  uint8_t scaleBar;             // 1   "Scale Bar"
  uint8_t showCoordinates;      // 2   "Show Coordinates" (pop-up box)
  uint8_t showLandmarks;        // 3   "Landmarks" (1)
  uint8_t showDistances;        // 4   place result list "Show Distances" (1)
  uint8_t streetNames;          // 5   "Street Names" (1)
  uint8_t useMetric;            // 6   "Use Metric Units"
  uint8_t cityNames;            // 7   "City/Town Names"
  uint8_t cityBoundaries;       // 8   "City Boundaries"
  uint8_t showSplashMenu;       // 9   "Show Splash Menu at Start" (1)
  uint8_t openContiguous;       // 10  "Also open all Contiguous maps"
  uint8_t boldFont;             // 11  "Bold Font" (1)
  uint8_t matchAnyPart;         // 12  "Match Any Part of Street Name" (1)
  uint8_t multiSelectMaps;      // 13  map list selection: 0 single, 1 multiple (1)
  uint8_t intersectionOrder;    // 14  bit 1 by position, bit 0 reverse
  uint8_t autoScroll;           // 15  "Auto-Scroll" (1)
  uint8_t autoRotate;           // 16  "Auto-Rotate" (1)
  uint8_t autoZoom;             // 17  "Auto Zoom" (1)
  uint8_t disableAutoPowerOff;  // 18  "Disable Auto Power Off" (1)
  uint8_t mapListView;          // 19  0 no details, 1 dates, 2 types and sizes, 3 folders
  uint8_t gpsWindowView;        // 20  1 "Show Satellite Map", 0 "Show GPS Data"
  uint8_t placeListOrder;       // 21  0 alphabetical, 1 by distance
  uint8_t showAddresses;        // 22  place result list "Show Addresses" (1)
  uint8_t lastLandmarkIcon;     // 23  icon of the last landmark added (1)
  uint8_t turnAtNextStreet;     // 24  "Turn at Next Street Prompt" (1)
  uint8_t showCityName;         // 25  "Show City Name" (pop-up box)
  uint8_t autoAddFavorites;     // 26  "Auto Add Locations to Favorites" (1)
  uint8_t reserved27;           // 27
  uint32_t gpsBaudRate;         // 28  0 "Auto-Detect"
  uint8_t buttonFunction[6];    // 32  hardware buttons 1 to 6 (0 "[Standard]")
  uint8_t reserved38[2];        // 38
  uint8_t voiceVolume;          // 40  slider "Off".."Loud" (5)
  uint8_t routeReturnTo;        // 41  0 "Map", 1 "Directions" (1)
  uint8_t speedAlert;           // 42  "Alert Speed Above"
  uint8_t speedAlertLimit;      // 43  (70)
  uint8_t showEta;              // 44  "Show ETA"
  uint8_t logData;              // 45  "Log Data"
  uint8_t routeShortest;        // 46  0 "Fastest", 1 "Shortest"
  uint8_t gpsTrail;             // 47  "GPS Trail"
  uint8_t logWindowView;        // 48  1 "Trip Summary", 0 "Log Detail" (1)
  uint8_t reserved49;           // 49
  uint8_t nightColours;         // 50  0 "Normal", 1 "Night"
  uint8_t navPaneAutoShow;      // 51  "Show Automatically" (1)
  uint8_t centerViewForward;    // 52  "Center View Forward"
  uint8_t promptStartSeconds;   // 53  voice prompt "Start:" 15..240, 240 "NONE" (60)
  uint8_t promptAtSeconds;      // 54  voice prompt "At:" 15..120, 120 "NONE" (20)
  uint8_t navPaneLarge;         // 55  "Large Format" (1)
  int32_t searchOriginX;        // 56
  int32_t searchOriginY;        // 60
  int32_t lastGpsX;             // 64  last known GPS position
  int32_t lastGpsY;             // 68
  uint8_t landmarkAllZooms;     // 72  "Show Icon at all Zoom Levels"
  uint8_t showSpeedData;        // 73  "Show Speed Data" (pop-up box)
  uint8_t avoidTolls;           // 74  "Avoid Toll Roads"
  uint8_t lockToRoad;           // 75  "Lock To Road" (1)
  uint8_t reserved76;           // 76  (20)
  uint8_t reserved77;           // 77
  uint8_t reserved78;           // 78  (1)
  uint8_t reserved79;           // 79  (1)
  uint8_t routeEffort;          // 80  "Quick".."Exhaustive", 0..4 (2)
  uint8_t freeways;             // 81  0 "Neutral (Fastest)", 1 "Prefer", 2 "Avoid"
  uint8_t gpsAtStart;           // 82  "Activate GPS at Program Start"
  uint8_t streetResultOrder;    // 83  0 alphabetical, 1 by distance
  uint16_t logFileSizeK;        // 84  GPS log "File Size (K)", 10..256 (20)
  uint8_t globalHotKeys;        // 86  "Use as Global Hot Keys"
  uint8_t quickFindRadius;      // 87  0..6 (1)
  uint16_t settingsVersion;     // 88  2 once the first-run defaults were applied
  uint8_t reciteStepText;       // 90  "Recite Route Step Text"
  uint8_t speakTime;            // 91  status button speaks "Time"
  uint8_t speakSpeed;           // 92  "Speed"
  uint8_t speakHdgLoc;          // 93  "Hdg/Loc" (1)
  uint8_t speakEta;             // 94  "ETA"
  uint8_t speakAltitude;        // 95  "Altitude"
  uint8_t speakNextTurn;        // 96  "Next Turn" (1)
  uint8_t reserved97;           // 97
  uint16_t currentIndex;        // 98  catalogue index of the current map
};
static_assert(sizeof(Settings) == 100, "the settings block is 100 bytes");
static_assert(offsetof(Settings, gpsBaudRate) == 28 && offsetof(Settings, voiceVolume) == 40 &&
              offsetof(Settings, searchOriginX) == 56 && offsetof(Settings, lastGpsX) == 64 &&
              offsetof(Settings, routeEffort) == 80 && offsetof(Settings, logFileSizeK) == 84 &&
              offsetof(Settings, settingsVersion) == 88 && offsetof(Settings, currentIndex) == 98,
              "settings offsets are fixed by the state file");

extern Settings settings;              // the one instance
extern const Settings defaultSettings;  // the compiled-in defaults

// Byte access by offset, as the settings pages edit the block.
inline uint8_t* SettingsBytes() { return reinterpret_cast<uint8_t*>(&settings); }
inline uint8_t& SettingByte(int offset) { return SettingsBytes()[offset]; }

// ---------------------------------------------------------------------------
// The other contents of the state file. Each belongs to its module, which reads
// and writes them here directly.

enum {
  kCatalogueEntrySize = 48,
  kColourTablesSize = 156,   // normal and night, 26 entries of blue, green, red
  kFavoriteRecordSize = 24,
  kFavoriteCount = 8,
  kFavoriteRecordsSize = 192,
};

// The map catalogue (item 1 entries, item 2 paths). By default these live in
// the store's own fields; the map set may bind its own fields instead, so that
// loading and saving work on them directly. Entries are a heap block from
// Allocate of count x 48 bytes (null when count is 0); loading frees the old one.
struct CatalogueBinding {
  void** entries;
  int32_t* count;
  StringList* paths;
};
void BindStateCatalogue(void** entries, int32_t* count, StringList* paths);
extern CatalogueBinding catalogueBinding;

struct StateStore {
  void* catalogueEntries;     // count x 48 bytes (default binding)
  int32_t catalogueCount;
  StringList cataloguePaths;
  uint8_t colours[kColourTablesSize];  // working colours: [night][26][blue, green, red]
  StringList recentAddresses;          // recent address searches
  StringList recentPlaces;             // recent place searches
  StringList favoriteNames;
  uint8_t favoriteRecords[kFavoriteRecordsSize];  // 8 records of 24 bytes
  StringList soundChoices;             // the sound chosen for each sound event
  StringList quickFindCategories;      // 12 defaults until a state is loaded
  MapString placeCategory;             // selected place category
  MapString mapFolder;                 // map folder
  MapString searchOriginName;          // search origin name
  MapString gpsPortName;               // GPS port name
  MapString speechFolder;              // folder of the speech data file
};
extern StateStore state;

// Adds a text at the front of a history list, removing an equal one (ignoring
// case) and dropping entries beyond maxCount.
void AddToHistory(StringList& history, const char* text, int32_t maxCount);

// Hooks of later modules: copying the built-in colour tables into the working
// colours (display) and resetting the sound events (sounds). Null does nothing.
extern void (*resetColoursHook)();
extern void (*resetSoundEventsHook)();

// Restores the compiled-in settings block, the quick find categories and the
// empty lists and texts (used at start before loading, and by tests).
void ResetStateToDefaults();

// ---------------------------------------------------------------------------
// The state file.
MapString StateFilePath();  // ProgramFolder() + "quilmst.bin"

// Reads the state file; a missing or inconsistent file leaves everything as it is.
bool LoadState();
bool LoadStateFrom(const char* path);
// Validates and loads a state image; false (nothing loaded) when inconsistent.
bool ValidateStateImage(const uint8_t* data, size_t size);
bool LoadStateImage(const uint8_t* data, size_t size);

// Writes the state file whole (temporary file renamed over the old one);
// "Unable to write file: %s" on failure.
bool SaveState();
bool SaveStateTo(const char* path);
// The state image as SaveState writes it: a heap block from Allocate.
uint8_t* BuildStateImage(uint32_t* size);

// First-run defaults: run when settingsVersion is not 2; sets it to 2.
void ApplyFirstRunDefaults();
