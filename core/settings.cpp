// The settings block, the other contents of the state file, and the state file
// "quilmst.bin" itself.
#include "core/settings.h"

#include <cstring>

#include "core/fatal.h"
#include "core/files.h"
#include "platform/base/measure.h"

// Keeps the settings and remembered lists in memory and converts them to and from one byte image,
// which is the content of the state file. An image is eleven items in fixed order, each a 4-byte
// little-endian header (length, count) followed by its payload. Saving runs BuildStateImage, which
// sends WriteImage through an ImageWriter twice, once to measure and once to write. Loading runs
// ValidateStateImage over the whole image before LoadStateImage changes anything. Both directions
// reach the catalogue through catalogueBinding. ApplyFirstRunDefaults belongs after a load, since
// it decides by the loaded settingsVersion.
static constexpr Settings kDefaults = {
    .speechSpeed = 4,
    .scaleBar = 0,
    .showCoordinates = 0,
    .showLandmarks = 1,
    .showDistances = 1,
    .streetNames = 1,
    .useMetric = 0,
    .cityNames = 0,
    .cityBoundaries = 0,
    .showSplashMenu = 1,
    .openContiguous = 0,
    .boldFont = 1,
    .matchAnyPart = 1,
    .multiSelectMaps = 1,
    .intersectionOrder = 0,
    .autoScroll = 1,
    .autoRotate = 1,
    .autoZoom = 1,
    .disableAutoPowerOff = 1,
    .mapListView = 0,
    .gpsWindowView = 0,
    .placeListOrder = 0,
    .showAddresses = 1,
    .lastLandmarkIcon = 1,
    .turnAtNextStreet = 1,
    .showCityName = 0,
    .autoAddFavorites = 1,
    .reserved27 = 0,
    .gpsBaudRate = 0,
    .buttonFunction = {0, 0, 0, 0, 0, 0},
    .reserved38 = {0, 0},
    .voiceVolume = 5,
    .routeReturnTo = 1,
    .speedAlert = 0,
    .speedAlertLimit = 70,
    .showEta = 0,
    .logData = 0,
    .routeShortest = 0,
    .gpsTrail = 0,
    .logWindowView = 1,
    .reserved49 = 0,
    .nightColours = 0,
    .navPaneAutoShow = 1,
    .centerViewForward = 0,
    .promptStartSeconds = 60,
    .promptAtSeconds = 20,
    .navPaneLarge = 1,
    .searchOriginX = 0,
    .searchOriginY = 0,
    .lastGpsX = 0,
    .lastGpsY = 0,
    .landmarkAllZooms = 0,
    .showSpeedData = 0,
    .avoidTolls = 0,
    .lockToRoad = 1,
    .reserved76 = 20,
    .reserved77 = 0,
    .reserved78 = 1,
    .reserved79 = 1,
    .routeEffort = 2,
    .freeways = 0,
    .gpsAtStart = 0,
    .streetResultOrder = 0,
    .logFileSizeK = 20,
    .globalHotKeys = 0,
    .quickFindRadius = 1,
    .settingsVersion = 0,
    .reciteStepText = 0,
    .speakTime = 0,
    .speakSpeed = 0,
    .speakHdgLoc = 1,
    .speakEta = 0,
    .speakAltitude = 0,
    .speakNextTurn = 1,
    .reserved97 = 0,
    .currentIndex = 0,
};

const Settings defaultSettings = kDefaults;
Settings settings = kDefaults;

// Must stay above quickFindReady: objects in one source file are constructed in order of
// definition, and that initializer already adds to a list in here.
StateStore state;

// Holds addresses of the catalogue variables, not their values, so a load or reset updates
// whichever variables are bound at that moment.
CatalogueBinding catalogueBinding = {&state.catalogueEntries, &state.catalogueCount,
                                     &state.cataloguePaths};

// Takes all three pointers or none: a single null sends the binding back to the catalogue inside
// state. Nothing is copied or freed on switching, and the bound variables must outlive their use
// here.
void BindStateCatalogue(void** entries, int32_t* count, StringList* paths) {
  if (entries && count && paths)
    catalogueBinding = CatalogueBinding{entries, count, paths};
  else
    catalogueBinding = CatalogueBinding{&state.catalogueEntries, &state.catalogueCount,
                                        &state.cataloguePaths};
}

void (*resetColoursHook)() = nullptr;
void (*resetSoundEventsHook)() = nullptr;

static const char* const quickFindDefaults[] = {
    "Bank",  "Bus Station",    "Hospital",   "Hotel",           "Museum", "Park",
    "Police Station", "Restaurant", "School", "Service Station", "Sports", "Tourist Attraction"};

static void SetQuickFindDefaults() {
  state.quickFindCategories.Empty();
  for (const char* c : quickFindDefaults) state.quickFindCategories.Add(c);
}

// The quick find categories hold their defaults before any state is loaded.
static const bool quickFindReady = (SetQuickFindDefaults(), true);

// Affects memory only; the state file keeps its content until the next save. The catalogue emptied
// is the bound one, which need not be the one in state.
void ResetStateToDefaults() {
  settings = kDefaults;
  FreeAndClear(*catalogueBinding.entries);
  *catalogueBinding.count = 0;
  catalogueBinding.paths->Empty();
  std::memset(state.colours, 0, sizeof state.colours);
  state.recentAddresses.Empty();
  state.recentPlaces.Empty();
  state.favoriteNames.Empty();
  std::memset(state.favoriteRecords, 0, sizeof state.favoriteRecords);
  state.soundChoices.Empty();
  SetQuickFindDefaults();
  state.placeCategory.Clear();
  state.mapFolder.Clear();
  state.searchOriginName.Clear();
  state.gpsPortName.Clear();
  state.speechFolder.Clear();
  (void)quickFindReady;
}

// Puts text at the front, so the list runs from newest to oldest. With a limit of 3, adding "PARK"
// to Bank, Park, Hotel gives PARK, Bank, Hotel; adding "School" then drops Hotel. A negative
// maxCount means no limit, and 0 leaves the list empty.
void AddToHistory(StringList& history, const char* text, int32_t maxCount) {
  if (!text || !*text) return;
  // Runs backwards because Remove shifts the later items down; a forward loop would skip the item
  // after each removed one.
  for (int32_t i = history.count - 1; i >= 0; i--)
    if (CompareNoCase(history.items[i], text) == 0) history.Remove(i);
  history.Insert(text, 0);
  while (maxCount >= 0 && history.count > maxCount) history.Remove(history.count - 1);
}

// ---------------------------------------------------------------------------
// The state file layout

enum ItemKind { ItemBlock, ItemArray, ItemList };

struct StateItem {
  ItemKind kind;
  // For a block this is the largest length accepted, for an array the exact element size; lists do
  // not use it.
  uint32_t size;  // block size or array element size
};

// This order is the file format. The switch in LoadStateImage and the sequence of calls in
// WriteImage must both match it, and moving an entry makes existing files unreadable.
static const StateItem stateItems[11] = {
    {ItemArray, kCatalogueEntrySize},   // 1 catalogue entries
    {ItemList, 0},                      // 2 catalogue paths
    {ItemBlock, sizeof(Settings)},      // 3 settings
    {ItemBlock, kColourTablesSize},     // 4 working colours
    {ItemList, 0},                      // 5 recent address searches
    {ItemList, 0},                      // 6 recent place searches
    {ItemList, 0},                      // 7 favorite names
    {ItemBlock, kFavoriteRecordsSize},  // 8 favorite records
    {ItemList, 0},                      // 9 sound choices
    {ItemList, 0},                      // 10 quick find categories
    {ItemList, 0},                      // 11 single texts
};

static const int kFavoritesItem = 7;  // index of item 8

// Walks one item at data[pos]; returns its total size (header included) or 0
// when it is not valid within size.
static uint32_t ItemSpan(const StateItem& item, const uint8_t* data, size_t size, size_t pos) {
  // The subtraction is unsigned and relies on pos <= size, which holds because every span returned
  // earlier fitted in the data.
  if (size - pos < 4) return 0;
  uint32_t length = GetLE16(data + pos);
  uint32_t count = GetLE16(data + pos + 2);
  size_t left = size - pos - 4;
  const uint8_t* payload = data + pos + 4;
  switch (item.kind) {
    case ItemBlock:
      // A block shorter than item.size passes here; LoadStateImage decides per item what to do
      // with it.
      if (length < 1 || length > item.size || count != 1 || length > left) return 0;
      return 4 + length;
    case ItemArray:
      if (length != count * item.size || length > left) return 0;
      return 4 + length;
    // The size of a list comes from walking its strings, not from the stored length. A count of 2
    // with "A" and "Bus" spans 4 + 2 + 4 = 10 bytes. An empty list spans 4, so 0 remains free to
    // mean failure.
    case ItemList: {
      size_t at = 0;
      for (uint32_t i = 0; i < count; i++) {
        // The search is limited to the bytes left, so a final string without its NUL fails instead
        // of running past the data.
        const void* nul = std::memchr(payload + at, 0, left - at);
        if (!nul) return 0;
        at = size_t(static_cast<const uint8_t*>(nul) - payload) + 1;
      }
      return uint32_t(4 + at);
    }
  }
  return 0;
}

// Reads only and changes no state. Bytes after the eleventh item are ignored.
bool ValidateStateImage(const uint8_t* data, size_t size) {
  if (!data) return false;
  size_t pos = 0;
  uint32_t counts[11];
  for (int i = 0; i < 11; i++) {
    uint32_t span = ItemSpan(stateItems[i], data, size, pos);
    if (span == 0) return false;
    counts[i] = GetLE16(data + pos + 2);
    pos += span;
  }
  // The items must also agree with each other: one path per catalogue entry.
  if (counts[0] != counts[1]) return false;
  return true;
}

// Uses strlen without a bound, so the payload must already have passed ItemSpan, which found a NUL
// for each of the count strings.
static void FillList(StringList& list, const uint8_t* payload, uint32_t count) {
  list.Empty();
  const char* p = reinterpret_cast<const char*>(payload);
  for (uint32_t i = 0; i < count; i++) {
    list.Add(p);
    p += std::strlen(p) + 1;
  }
}

// All or nothing: a rejected image leaves the present state untouched, because validation finishes
// before the first item is stored.
bool LoadStateImage(const uint8_t* data, size_t size) {
  if (!ValidateStateImage(data, size)) return false;
  size_t pos = 0;
  StringList texts;
  for (int i = 0; i < 11; i++) {
    const StateItem& item = stateItems[i];
    uint32_t span = ItemSpan(item, data, size, pos);
    uint32_t length = GetLE16(data + pos);
    uint32_t count = GetLE16(data + pos + 2);
    const uint8_t* payload = data + pos + 4;
    switch (i) {
      case 0: {
        // An empty catalogue is stored as a null pointer with count 0. Otherwise the new array is
        // filled before the old one is freed, and it then belongs to the bound variable.
        void* entries = nullptr;
        if (count) {
          entries = Allocate(length);
          std::memcpy(entries, payload, length);
        }
        FreeBlock(*catalogueBinding.entries);
        *catalogueBinding.entries = entries;
        *catalogueBinding.count = int32_t(count);
        break;
      }
      case 1: FillList(*catalogueBinding.paths, payload, count); break;
      case 2:
        // Only a block of exactly the current size is taken over. A shorter one is valid but
        // skipped, so the settings in memory stay as they were.
        if (length == sizeof(Settings)) std::memcpy(&settings, payload, sizeof(Settings));
        break;
      case 3:
        if (length == kColourTablesSize) std::memcpy(state.colours, payload, kColourTablesSize);
        break;
      case 4: FillList(state.recentAddresses, payload, count); break;
      case 5: FillList(state.recentPlaces, payload, count); break;
      case 6: FillList(state.favoriteNames, payload, count); break;
      // Unlike settings and colours, a shorter block is copied here; the records beyond its length
      // keep their present bytes.
      case kFavoritesItem: std::memcpy(state.favoriteRecords, payload, length); break;
      case 8: FillList(state.soundChoices, payload, count); break;
      case 9: FillList(state.quickFindCategories, payload, count); break;
      case 10: FillList(texts, payload, count); break;
    }
    pos += span;
  }
  // Same order as the Add calls in BuildStateImage. An empty or absent text leaves the current
  // value in place, and texts after the fifth are ignored.
  MapString* singles[5] = {&state.placeCategory, &state.mapFolder, &state.searchOriginName,
                           &state.gpsPortName, &state.speechFolder};
  for (int32_t i = 0; i < 5 && i < texts.count; i++)
    if (texts.items[i][0]) singles[i]->Assign(texts.items[i]);
  return true;
}

MapString StateFilePath() {
  MapString folder = ProgramFolder();
  if (folder.IsEmpty()) return folder;
  return folder + "quilmst.bin";
}

// False covers both a file that could not be read and an image that failed validation; either way
// the state is unchanged.
bool LoadStateFrom(const char* path) {
  uint32_t size = 0;
  uint8_t* data = ReadWholeFile(path, &size);
  if (!data) return false;
  bool ok = LoadStateImage(data, size);
  FreeBlock(data);
  return ok;
}

bool LoadState() {
  MapString path = StateFilePath();
  if (path.IsEmpty()) return false;
  return LoadStateFrom(path.text);
}

// ---------------------------------------------------------------------------
// Saving

// The 16-bit item header limits what one item can hold.
static const int32_t kMaxCatalogueSaved = 0xFFFF / kCatalogueEntrySize;

// Writes the image, or only measures it when out is null. pos advances equally in both cases, so
// the measuring pass gives the exact buffer size, provided the state does not change between the
// passes.
struct ImageWriter {
  uint8_t* out;  // null in the sizing pass
  uint32_t pos;

  void Header(uint32_t length, uint32_t count) {
    if (out) {
      PutLE16(out + pos, length);
      PutLE16(out + pos + 2, count);
    }
    pos += 4;
  }
  void Bytes(const void* p, uint32_t n) {
    // The test of n also keeps memcpy away from a null source, as with an empty catalogue.
    if (out && n) std::memcpy(out + pos, p, n);
    pos += n;
  }
  void Block(const void* p, uint32_t n) {
    Header(n, 1);
    Bytes(p, n);
  }
  void List(const char* const* items, int32_t count) {
    // The count field has 16 bits, so items after the 65,535th are not written.
    if (count > 0xFFFF) count = 0xFFFF;
    if (count < 0) count = 0;
    uint32_t length = 0;
    for (int32_t i = 0; i < count; i++) length += uint32_t(std::strlen(items[i])) + 1;
    // The reader walks the strings; the length is kept within 16 bits.
    Header(length > 0xFFFF ? 0xFFFF : length, uint32_t(count));
    for (int32_t i = 0; i < count; i++) Bytes(items[i], uint32_t(std::strlen(items[i])) + 1);
  }
  void List(const StringList& list) { List(list.items, list.count); }
};

static void WriteImage(ImageWriter& w, const StringList& singles) {
  int32_t catalogueCount = *catalogueBinding.count;
  // A null array counts as empty whatever the count variable says.
  if (catalogueCount < 0 || !*catalogueBinding.entries) catalogueCount = 0;
  if (catalogueCount > kMaxCatalogueSaved) catalogueCount = kMaxCatalogueSaved;
  w.Header(uint32_t(catalogueCount) * kCatalogueEntrySize, uint32_t(catalogueCount));
  w.Bytes(*catalogueBinding.entries, uint32_t(catalogueCount) * kCatalogueEntrySize);
  const StringList& paths = *catalogueBinding.paths;
  // Entries and paths are parallel; a cut catalogue cuts its paths with it.
  int32_t pathCount = paths.count;
  // Paths are cut only if the catalogue was, because ValidateStateImage refuses an image whose two
  // counts differ.
  if (*catalogueBinding.count > kMaxCatalogueSaved && pathCount > catalogueCount) pathCount = catalogueCount;
  w.List(paths.items, pathCount);
  w.Block(&settings, sizeof(Settings));
  w.Block(state.colours, kColourTablesSize);
  w.List(state.recentAddresses);
  w.List(state.recentPlaces);
  w.List(state.favoriteNames);
  w.Block(state.favoriteRecords, kFavoriteRecordsSize);
  w.List(state.soundChoices);
  w.List(state.quickFindCategories);
  w.List(singles);
}

// The caller owns the returned block and releases it with FreeBlock, as SaveStateTo does. size may
// be null.
uint8_t* BuildStateImage(uint32_t* size) {
  StringList singles;
  singles.Add(state.placeCategory.text);
  singles.Add(state.mapFolder.text);
  singles.Add(state.searchOriginName.text);
  singles.Add(state.gpsPortName.text);
  singles.Add(state.speechFolder.text);
  ImageWriter sizing{nullptr, 0};
  WriteImage(sizing, singles);
  uint8_t* image = static_cast<uint8_t*>(Allocate(sizing.pos));
  ImageWriter writer{image, 0};
  WriteImage(writer, singles);
  if (size) *size = writer.pos;
  return image;
}

bool SaveStateTo(const char* path) {
  uint32_t size = 0;
  uint8_t* image = BuildStateImage(&size);
  bool ok = WriteWholeFile(path, image, size);
  FreeBlock(image);
  return ok;
}

bool SaveState() {
  MapString path = StateFilePath();
  if (path.IsEmpty()) {
    ShowWarningWith(textUnableToWrite, "quilmst.bin");
    return false;
  }
  return SaveStateTo(path.text);
}

// ---------------------------------------------------------------------------
// First-run defaults

void ApplyFirstRunDefaults() {
  // Version 2 marks the work as done, so later calls do nothing. The built-in defaults carry
  // version 0 and therefore get the full treatment, including colours, font and speech speed.
  if (settings.settingsVersion == 2) return;
  if (settings.settingsVersion < 2) {
    if (resetColoursHook) resetColoursHook();
    settings.boldFont = 1;
    settings.speechSpeed = 4;
  }
  // Only ever switches metric on; a result of 1 leaves the present setting alone.
  if (platform::MeasurementSystem() != 1) settings.useMetric = 1;
  if (resetSoundEventsHook) resetSoundEventsHook();
  settings.settingsVersion = 2;
}

// Distance texts follow the "Use Metric Units" setting.
MapString DistanceText(int32_t dx, int32_t dy) { return DistanceText(dx, dy, settings.useMetric != 0); }
