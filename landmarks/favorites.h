// Favorites: up to eight remembered places, most recent first (a found
// address, a landmark or a street intersection). Each is a reference into a
// map file, kept in the state file (item 7 the names, item 8 the 24-byte
// records), so that it survives closing the map and restarting; going to a
// favorite opens its map again when needed.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/mapfile.h"

enum : int {
  kFavoriteAddress = 1,
  kFavoriteLandmark = 2,
  kFavoriteIntersection = 3,
  kCmdFavoriteFirst = 40136,   // favorite i is command 40136 + i
  kCmdOrganize = 40114,
  kCmdMoveUp = 40115,
  kCmdMoveDown = 40116,
  kCmdFavoriteDelete = 1036,
  kCmdFavoriteDone = 40102,
  kCmdFavoriteHelp = 40022,
};

// One record as stored (little-endian, 24 bytes).
struct FavoriteRecord {
  uint8_t kind;
  uint16_t mapFlags;
  uint32_t mapDate;
  int32_t mapMinX, mapMinY;
  uint32_t offset;   // record address minus the map's dataStart
  uint32_t extra;    // kind 1: position on the street; kind 3: the second street's offset
};

extern const char textFavoritesEmpty[];     // "Favorites List Empty"
extern const char textNoOriginalMap[];      // "Unable to access original map for '%s'"

// Hooks of the shell and of search (null does nothing).
struct FavoriteHooks {
  void (*menuChanged)() = nullptr;             // rebuild the Find drop-down and enable 40098
  void (*requestSave)(uint8_t bits) = nullptr; // the deferred save
  void (*clearSelection)() = nullptr;          // empty the selection set and found markers
  void (*selectRecords)(const uint8_t* const* records, int32_t count) = nullptr;
  // Kind 1: the found marker on the street from the stored position; its point.
  bool (*showFoundAddress)(const uint8_t* street, uint32_t extra, MapPoint* at) = nullptr;
  // Kind 3: the crossing point of two streets.
  bool (*crossing)(const uint8_t* a, const uint8_t* b, MapPoint* at) = nullptr;
  // Centre the map at a point at zoom step 3.
  void (*centreAt)(MapPoint at) = nullptr;
};
extern FavoriteHooks favoriteHooks;

int32_t FavoriteCount();
const char* FavoriteName(int32_t i);
FavoriteRecord FavoriteAt(int32_t i);
void StoreFavorite(int32_t i, const FavoriteRecord& r);

// The name a favorite shows: capitalised, with a lone "&" doubled for menus.
MapString FavoriteMenuName(const char* name);

// Adds a favorite (first place). kind 1: record a street, extra its position,
// addressText the found address; kind 2: a landmark; kind 3: two streets.
// Nothing happens when the record's map has no catalogue entry.
void AddFavorite(int32_t kind, const uint8_t* record, uint32_t extra, const uint8_t* second,
                 const char* addressText);
void RemoveFavorite(int32_t i);
void MoveFavorite(int32_t i, int32_t by);  // exchange with a neighbour; nothing at the ends

// What a favorite resolved to.
struct FavoriteTarget {
  int32_t kind;
  MapFile* map;
  const uint8_t* record;
  const uint8_t* second;  // kind 3
  uint32_t extra;
};
// Finds the favorite's map (opening it when needed) and checks the record.
// With report, a map that cannot be had says "Unable to access original map
// for '%s'". Empties the selection first.
bool ResolveFavorite(int32_t i, bool report, FavoriteTarget* target);
bool FavoritePosition(int32_t i, MapPoint* at);
bool GoToFavorite(int32_t i);

// Favorites that point into map at address (all of the map's favorites when
// address is null): delta 0 removes them, else their offset moves by delta.
// True when any matched.
bool AdjustFavorites(const MapFile* map, const uint8_t* address, int32_t delta);
// Whether a favorite points to the record; the index of the first that does
// (-1 when none).
bool IsFavoriteRecord(const uint8_t* record);
int32_t FavoriteIndexOf(const uint8_t* record);
// Puts a landmark favorite back at place i (after its landmark was edited or
// moved and so re-added), keeping the list's order.
void InsertLandmarkFavorite(int32_t i, const char* name, const uint8_t* record);

// The Organize loop over a pop-up menu (choices from popup: a command, 0 for
// outside). Ends with the menu rebuilt and a deferred save requested.
typedef int (*FavoritesPopup)(const int* ids, const char* const* texts, const uint32_t* flags, int32_t count);
// Returns the choice that ended it (Done, Help or 0).
int OrganizeFavorites(FavoritesPopup popup);
