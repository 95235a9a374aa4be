// Pinsets: the user's landmark files. A Pinset is a map file of kind 4 whose
// data is the block directory and pages of exactly 1024 bytes holding
// landmark records (kind 2, the record format of street maps' places), so
// that drawing, the pop-up box and search treat it like any other map.
// Pinsets are always held in memory, edited in place and written back whole.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/mapfile.h"

enum : int32_t {
  kPinsetPageSize = 1024,
  kPinsetHalfSpan = 0x3FFFFF,     // bounds: the first landmark +- this, in x and in y
  kPinsetVersion = 96,
  kPinsetFlags = 0x204,           // kind 4 and 0x200
  kLandmarkFrame = 28,            // record bytes besides the two texts
  kLandmarkCategoryMax = 25,
  kLandmarkFieldMax = 40,         // name and the three information lines
  kLandmarkAddressMax = 100,      // the nearest street's address text
  kLandmarkClassNormal = 3,
  kLandmarkClassAllZooms = 1,     // "Show Icon at all Zoom Levels"
};

// Internal-error codes.
enum {
  kFatalNoPinsetName = 3525,
  kFatalNotInPinset = 3540,
  kFatalBadPinsetPage = 3545,
  kFatalPinsetLayout = 3718,
  kFatalPinsetNoEntry = 3719,
};

extern const char textEnterLocationName[];  // "Please enter a location name"
extern const char textFileExists[];         // "The file: '%s' already exists."
extern const char textUnableToConvert[];    // "Unable to convert: %s"
extern const char textPinsetsFull[];        // all of Landmarks1 to Landmarks9 exist

// Hooks of later modules (null does nothing or gives nothing).
struct PinsetHooks {
  // The address text of the street nearest to a position (search), written
  // into new landmarks after their text; empty when there is none.
  MapString (*nearestAddress)(int32_t x, int32_t y) = nullptr;
  // A Pinset's data changed (landmarks added, moved or removed): redraw.
  void (*changed)(MapFile* map) = nullptr;
};
extern PinsetHooks pinsetHooks;

// Installs the conversion of older Pinsets into the map set.
void InstallPinsets();

// The open Pinset whose bounds hold the point strictly inside; else a
// catalogued Pinset whose bounds hold it, opened; else a new "Landmarks<n>.mlp"
// (n from 1 to 9) in the program folder. Null (after a message) when all nine
// names are taken or the file cannot be created.
MapFile* FindPinsetFor(int32_t x, int32_t y);
// Creates the Pinset file at path centred on (x, y), catalogues it (flags
// 0x204, now as its date) and opens it. "The file: '%s' already exists." and
// null when the file exists; null when it cannot be written.
MapFile* CreatePinset(const char* path, int32_t x, int32_t y);

// A landmark record for map at (x, y): text "category|name|info1|info2|info3"
// (fields cut to their lengths), the address text (may be null), detail class
// and icon number. A heap block from Allocate; free with FreeBlock.
uint8_t* MakeLandmark(const MapFile* map, int32_t x, int32_t y, const char* text, const char* address,
                      int32_t detailClass, int32_t icon);
// Copies the record into the first page with room (a new page when none has
// room); returns its address in the map's data.
const uint8_t* AddLandmark(MapFile* map, const uint8_t* record);
// Removes the landmark record at address from its page, with the favorites
// that point to it; records after it move down.
void RemoveLandmark(const uint8_t* address);

// Writes the whole file (temporary file and rename) and clears `modified`;
// false after "Unable to write file: %s" (the map then stays `modified`).
// Internal error 3719 for a map without a catalogue entry.
bool SavePinset(MapFile* map);
void SaveModifiedPinsets();

// Converts an older Pinset file at path (after the user agreed): the old file
// is kept as ".bak" and a new Pinset takes its name. Null after "Unable to
// convert: %s".
MapFile* ConvertOldPinset(const char* path);

// The categories of the landmarks of open Pinsets (all open maps when
// forSearch, under the busy box), capitalised, sorted and unique.
void CategoryList(StringList& list, bool forSearch);

// Reading landmark records.
struct LandmarkFields {
  MapString category, name, info[3], address;
};
LandmarkFields FieldsOfLandmark(const uint8_t* record);  // record of a checked map
MapPoint LandmarkPosition(const uint8_t* record);        // record of an open map
uint8_t LandmarkIcon(const uint8_t* record);             // byte 25 of a Pinset record
bool IsPinset(const MapFile* map);

// Whether a Pinset's data is in the page layout the editing needs (the
// directory, then pages of exactly 1024 bytes whose counted records fit,
// landmark records only); the first fault in *reason. Reads without ending
// in the internal-error path.
bool CheckPinsetLayout(const MapFile* map, MapString* reason);

// Every landmark record of the open Pinsets, in map and page order.
typedef bool (*LandmarkVisitor)(MapFile* map, const uint8_t* record, void* context);
void ForEachLandmark(LandmarkVisitor visit, void* context);

// The file image of a Pinset: header, record list, header record and the
// data area as it stands (block offsets from the map's block table). A heap
// block from Allocate.
uint8_t* BuildPinsetImage(const MapFile* map, const char* path, uint32_t created, uint32_t* size);
