// Icons of places and landmarks: the category icon table, the icon of a
// place record (a Pinset's own icon byte, else its category's icon), and the
// map file of its own that a county or region place of a long-haul map has.
//
// The renderer, the map pop-up and the place lists reach these through
// `renderHooks` (InstallPlaceIcons) or call them directly.
#pragma once

#include <cstdint>

struct MapFile;

// The icon of a category nobody gave an icon.
constexpr int32_t kIconUnknownCategory = 9;

// The icon number of a category text (upper- or lower-case; the text may go
// on past the category, as a record's name text does after its first "|").
int32_t CategoryIcon(const char* text);

// The icon number of a place (kind 2) record of `map`: in a Pinset, the
// record's icon byte (the byte before its name text) when it is not 0;
// otherwise the icon of the category its name text begins with.
int32_t PlaceIcon(const uint8_t* record, const MapFile* map);

// Whether a county or region place of a long-haul map has a map file of its
// own in the catalogue.
enum : int32_t {
  kOwnMapNoCandidate = 0,  // not a long-haul map's county or region place
  kOwnMapOpen = 1,
  kOwnMapClosed = 2,
  kOwnMapAbsent = 3,
};
// The status above; *index (when given) receives the catalogue index of the
// map found (statuses 1 and 2), else -1.
int32_t PlaceOwnMap(const uint8_t* record, const MapFile* map, int32_t* index = nullptr);

// Fills the renderer's place hooks (icon of a place record, own-map status
// of a place with icon 20). Call once at start.
void InstallPlaceIcons();
