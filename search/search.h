// Search: name matching and the record scan, the area filter and the result
// lists, house numbers on streets (geocoding both ways), the free-text
// address lookup, crossings of streets, places by name and category, quick
// find counts and coordinates typed as text.
//
// Everything works on the open maps of the map set, in place: results point
// back into the map data (record and map). Dialogs live in the shell; this
// module offers the searches and the hooks they yield through.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/mapfile.h"

// ---------------------------------------------------------------------------
// Name matching.
//
// Bytes compare with bit 5 cleared (case ignored, Latin-1 accents folded the
// same way) and, beyond that, a written-out umlaut equals its letter and "SS"
// equals the sharp s in both directions (AE = Ä, OE = Ö, UE = Ü, SS = ß), as
// names are written on the maps we compile. An empty pattern matches.

// True when `pattern` is a prefix of `part`.
bool MatchPrefix(const char* part, const char* pattern);
// True when `pattern` occurs in `text`; with stopAtBar the search and every
// comparison stop at the first "|".
bool MatchAnyPart(const char* text, const char* pattern, bool stopAtBar);
// The first of name parts 0 to 3 of the record that matches (by MatchAnyPart
// with stopAtBar under anyPart, else MatchPrefix): a pointer to the part's
// start inside the record's name text, and its index in *partIndex; null
// when none does or the record is unnamed ("Z").
const char* RecordNameMatches(const uint8_t* record, const char* pattern, bool anyPart,
                              int32_t* partIndex = nullptr);
// Names equal for the searches: case, accents, umlauts written out and the
// sharp s written "SS" ignored; "|" ends a name. -1, 0 or 1.
int CompareSearchNames(const char* a, const char* b);
// Whether a record is unnamed (its name text is "Z").
bool IsUnnamed(const uint8_t* record);

// ---------------------------------------------------------------------------
// Place names, place indices and postal codes of a map.

// The index-th name of the map's place-name lists, a leading "# " dropped,
// or "Unknown" past the last name.
MapString PlaceIndexName(const MapFile* map, int32_t index);
// The place indices of one point (at most 2) and of a whole record (at most
// max, entries in order). Return the count.
int32_t PointPlaces(MapFile* map, const uint8_t* record, int32_t pointIndex, uint16_t* out);
int32_t RecordPlaces(MapFile* map, const uint8_t* record, uint16_t* out, int32_t max);
// "a/b" of place indices, capitalised; empty for none.
MapString PlaceNamesText(const MapFile* map, const uint16_t* places, int32_t count);

enum PostalAnswer : int32_t { PostalFound = 0, PostalNotFound = 1, PostalNoTable = 2 };
PostalAnswer FindPostalCode(const MapFile* map, uint32_t code, MapRect* box);

// ---------------------------------------------------------------------------
// The area filter, shared by the search dialogs for the run.

enum FilterMode : int32_t { FilterAnywhere = 0, FilterView = 1, FilterDistance = 2, FilterPlace = 3 };
enum { kFilterPairs = 32, kFilterDistance = 40000 };

struct SearchFilter {
  MapString name;               // as chosen ("Anywhere", ...)
  FilterMode mode = FilterAnywhere;
  MapRect box{0, 0, 0, 0};      // modes 1 and 2
  int32_t pairCount = 0;        // mode 3
  const MapFile* pairMaps[kFilterPairs];
  int32_t pairIndices[kFilterPairs];
};
extern SearchFilter searchFilter;

// The search origin: where distances are measured from, and its name
// (empty: the view centre; kOriginGps: the last GPS position).
struct SearchOrigin {
  MapPoint at{0, 0};
  MapString name;
};
extern SearchOrigin searchOrigin;
extern const char kOriginGps[];       // "Last GPS Position"
extern const char kOriginView[];      // "Center of View Area"
extern const char kFilterAnywhereName[];   // "Anywhere"
extern const char kFilterViewName[];       // "Current View Area"
const char* DistanceFilterName(bool metric);  // "Within 25 Miles" / "Within 40 km"

// The combo's entries: Anywhere, the distance filter, Current View Area, then
// the place names of all open maps (sorted, capitalised), "#" names last.
void BuildFilterList(StringList& list, bool metric);
// Sets the filter from a name; `view` is the visible area (mode 1). A place
// name no open map knows falls back to "Anywhere".
void ApplyFilter(const char* name, const MapRect& view);
bool MapPasses(const MapFile* map);
bool BlockPasses(const MapFile* map, int32_t block);
bool RecordPasses(MapFile* map, const uint8_t* record);

// ---------------------------------------------------------------------------
// The record scan.

// A match of a scan: the record, its map and the matched name part.
struct SearchMatch {
  const uint8_t* record;
  MapFile* map;
  const char* part;     // start of the matched name part in the name text
  int32_t partIndex;
  int32_t distance;     // from the origin, when ordered by distance
  MapPoint at;          // the position the distance was measured to
};

// What a scan looks for. The visitor decides about each named record that
// passed the kind, the name and the area tests; it returns false to drop it.
struct ScanRequest {
  uint8_t minKind = 6;          // kinds minKind..maxKind
  uint8_t maxKind = 255;
  bool routableOnly = false;    // only maps of kind 64 or 128
  bool useFilter = true;        // the area filter
  const char* pattern = "";     // trimmed; name test by RecordNameMatches
  bool anyPart = false;
  // The place rule instead of the name test: category (null: any) and name
  // (the second part of the name text).
  bool placeRule = false;
  const char* category = nullptr;
  bool (*accept)(SearchMatch& m, void* context) = nullptr;
  void* context = nullptr;
};

// Called every second block; true abandons the scan (new input or an action
// arrived). Null never abandons.
extern bool (*scanYieldHook)();

// Walks the open maps as described for the searches; the matches accepted go
// into `out` (growing from 8192, doubling). False when the scan was
// abandoned (out is then emptied).
struct MatchArray {
  SearchMatch* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  void Add(const SearchMatch& m);   // drops the match when growing fails
  void Clear();
  void Release();
};
bool ScanRecords(const ScanRequest& request, MatchArray& out);

// Sorting matches by their matched names (CompareNames).
void SortMatchesByName(MatchArray& matches);

// The distance list: at most 1000 matches, ordered by distance, equal
// distances in arrival order.
enum { kDistanceListSize = 1000 };
struct DistanceList {
  SearchMatch items[kDistanceListSize];
  int32_t count = 0;
};
void InsertByDistance(DistanceList& list, const SearchMatch& m);

// Name groups: consecutive matches whose matched parts are equal byte for
// byte up to their end or "|".
int32_t RowCount(const SearchMatch* matches, int32_t count);
int32_t RowToResult(const SearchMatch* matches, int32_t count, int32_t row);
int32_t ResultToRow(const SearchMatch* matches, int32_t count, int32_t result);
int32_t GroupSize(const SearchMatch* matches, int32_t count, int32_t first);

// A record's point nearest to p (smallest sum of axis distances).
MapPoint NearestRecordPoint(MapFile* map, const uint8_t* record, MapPoint p, int32_t* index = nullptr);
// The second line of a result row: distance, compass word and " in " places.
MapString DistanceLine(MapPoint origin, MapPoint at, const MapFile* map, const uint16_t* places,
                       int32_t placeCount, bool metric);
// The 8-point compass word of the direction from a to b ("North", ...).
const char* DirectionWord(MapPoint a, MapPoint b);
// The zoom level (2..15) at which a box widened by 20 fits a map area of
// width x height pixels; the box's centre in *centre.
int32_t ZoomForBox(const MapRect& box, int32_t width, int32_t height, MapPoint* centre);

// ---------------------------------------------------------------------------
// House numbers on streets.

// A found location on a street.
struct AddressHit {
  const uint8_t* record = nullptr;
  MapFile* map = nullptr;
  int32_t houseNumber = -1;  // -1 for a whole street
  int32_t namePart = 0;      // which "|" part matched
  int32_t score = 100;
  int32_t family = 1;        // 1 or 0; 2 for a whole street
  int32_t segmentStart = 0;  // index of the street point starting the segment
  MapPoint end0{0, 0}, end1{0, 0};  // the segment's end points
  int32_t fraction = 0;      // thousandths along the segment from end0
  MapPoint position{0, 0};
};
enum { kMaxAddressHits = 10, kMaxStreets = 100 };

// The position of a house number on a street record (false when no address
// stretch holds it). Inconsistent address data ends in Fatal.
bool Geocode(const uint8_t* record, MapFile* map, int32_t number, AddressHit* hit);
// The house number at the street point nearest to p (false: no street point
// within 5000 units, or not a street). houseNumber stays 0 without numbers.
bool AddressAtPoint(const uint8_t* record, MapFile* map, MapPoint p, AddressHit* hit);
// The middle of a street: the segment from point (count / 2 - 1), family 2.
AddressHit StreetMiddle(const uint8_t* record, MapFile* map);

// ---------------------------------------------------------------------------
// Free-text addresses.

enum { kMaxNameWords = 10, kMaxGroups = 10, kMaxCityIndices = 10 };
struct ParsedAddress {
  int32_t houseNumber = -1;  // -1 when none
  uint32_t postalCode = 0;   // 0 when none
  int32_t wordCount = 0;
  char words[kMaxNameWords][52];
  int32_t groupCount = 0;
  int32_t groups[kMaxGroups];
  MapString city;            // the command caller's city, else empty
};

// The group of a street-type or direction word (case ignored), or -1.
int32_t AddressWordGroup(const char* word);
// Normalises a street line: dots, double spaces, "#" apartment numbers, the
// tail after a comma beyond the tenth character.
MapString CleanStreetLine(const char* text);
// False when the line holds no word.
bool ParseAddress(const char* line, const char* postal, ParsedAddress& out);
// Reads a one-line address as people type it: street line, then optionally
// ", " town and postal code in either order ("Ring 12, 17033 Neubrandenburg").
bool ParseAddressLine(const char* text, ParsedAddress& out);
// Adds the best hits of one map to hits (at most 10 in all).
void SearchMapText(MapFile* map, const ParsedAddress& parsed, AddressHit* hits, int32_t& count);
// Every open map in turn.
int32_t SearchOpenMaps(const ParsedAddress& parsed, AddressHit* hits);
// The command interface's lookup: the open maps, then every other map of the
// catalogue in turn (the first with a hit stays open and becomes current). A
// postal code may stand before the town in `city`. Returns the hit count.
int32_t FindAddressHits(const char* street, const char* city, const char* postal, AddressHit* hits);
// "There are no matches for STREET CITY,POSTAL in maps available on device."
MapString NoMatchText(const char* street, const char* city, const char* postal);
// The place names of a hit ("" when unknown).
MapString HitPlaces(const AddressHit& hit);

// ---------------------------------------------------------------------------
// Crossings of streets.

struct CrossingHit {
  const uint8_t* first;   // the first street
  MapFile* firstMap;
  const uint8_t* other;   // the street that crosses it
  MapFile* otherMap;
  MapPoint at;            // where they cross
};
struct CrossingList {
  CrossingHit* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;   // grows by 64
  void Release();
};
// Adds the crossings of one first street with the other streets of its map
// (one per crossing street). `chosen` are all first streets (never listed).
void FindCrossings(const uint8_t* record, MapFile* map, const uint8_t* const* chosen,
                   int32_t chosenCount, CrossingList& list);

// ---------------------------------------------------------------------------
// Places.

// The category list: every place category of the open maps (sorted,
// capitalised, each once), "Any Category" first. Built on first use.
extern const char kAnyCategory[];  // "Any Category"
const StringList& PlaceCategories();
void ResetPlaceCategories();
// Whether a place record's name text is of the category (null / "Any
// Category": every place) and its name matches the pattern.
bool PlaceMatches(const char* nameText, const char* category, const char* pattern, bool anyPart);

// Quick find: the place counts of up to 12 categories within a radius of an
// origin, and the nearest places of one button.
enum { kQuickButtons = 12, kQuickNearest = 100 };
struct QuickFindResult {
  int32_t counts[kQuickButtons];
  int32_t nearestCount;
  SearchMatch nearest[kQuickNearest];
};
// The radius in map units of a choice 0..6, and its label.
int32_t QuickFindRadius(int32_t choice, bool metric);
MapString QuickFindRadiusLabel(int32_t choice, bool metric);
void CountNearby(const char* const* categories, int32_t categoryCount, MapPoint origin, int32_t radius,
                 int32_t button, QuickFindResult& result);

// ---------------------------------------------------------------------------
// Coordinates as text.

// Microdegrees of "N40.07.407" (degrees.minutes.thousandths) or "-74.123456"
// (decimal degrees); false when unreadable.
bool ParseCoordinate(const char* text, int32_t* microdegrees);
// Map units of microdegrees (rounded half away from zero).
int32_t LatitudeToY(int32_t microdegrees);
int32_t LongitudeToX(int32_t microdegrees);
// Microdegrees of degrees, minutes and thousandths of a minute.
int32_t DegreesMinutes(int32_t degrees, int32_t minutes, int32_t thousandths);
// The position of a longitude and latitude text; false with the message
// ("Check LON format", "Check LAT format") in *message.
bool ParsePosition(const char* lonText, const char* latText, MapPoint* at, const char** message);
