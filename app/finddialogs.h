// The find dialogs: Find Address (with searching while typing), its
// first-street form, Find Intersection, Find Place (by name and by type),
// Find Contact, Find Latitude/Longitude, the command line's find request, and
// the found markers they leave on the map.
#pragma once

#include <cstdint>

#include "search/search.h"

struct Window;

// The dialog modes: 0 show on the map, 1 first street of an intersection,
// 2 pick one location for the caller.
enum : int32_t { FindForMap = 0, FindFirstStreet = 1, FindForCaller = 2 };

// Find Address; presetText ("123 Main St") fills number and street and starts
// a scan at once. Mode 0: true when something was shown; mode 1: the number
// of streets chosen; mode 2: 1 when exactly one address was chosen.
int32_t FindAddress(int32_t mode, const char* presetText);
// The results of the last FindAddress: hits (with a number, or mode 2) and
// streets (mode 1, and mode 0 without a number).
extern AddressHit findHits[kMaxAddressHits];
extern int32_t findHitCount;
extern SearchMatch findStreets[kMaxStreets];
extern int32_t findStreetCount;

// Find Intersection; true when a crossing was chosen (forRoute: kept in
// findCrossing; otherwise the map is centred on it).
bool FindIntersection(bool forRoute);
extern CrossingHit findCrossing;

// Find Place; byType opens it with the category list in front ("Places by
// Type"). Mode 2 picks exactly one place (findPlace).
int32_t FindPlace(int32_t mode, bool byType);
extern SearchMatch findPlace;

// Find Contact (the vCard address books).
int32_t FindContact(int32_t mode);
// The contact lookup of one address: found on the maps, else the address
// dialog with the street line.
int32_t ContactFind(int32_t mode, const char* street, const char* city, const char* postal);

// Find Latitude/Longitude.
bool FindLatLon();

// The command line's find request (A, C, Z, LAT, LON, ZL, and OPT with the
// start SA, SC, SZ for a route); true when it ran.
struct FindRequest {
  const char* address = "";
  const char* city = "";
  const char* postal = "";
  const char* lat = "";
  const char* lon = "";
  const char* options = "";  // "RT" route, "GPS" start the receiver
  const char* startAddress = "";
  const char* startCity = "";
  const char* startPostal = "";
  const char* file = "";  // with a route: the saved-routes file it goes to
  int32_t zoom = 3;
};
bool RunFindRequest(const FindRequest& request);
// "Set Search Origin": distance-ordered searches measure from here, under
// this name, from now on (kept in the state).
void SetSearchOriginAt(const char* name, MapPoint at);
bool RunFindRequestValues(const char* address, const char* city, const char* postal, const char* lat,
                          const char* lon, int32_t zoom);

// The found markers drawn on the map (installed into the renderer's hooks).
void SetFoundHits(const AddressHit* hits, int32_t count);
void ClearFoundMarkers();
int32_t FoundMarkerCount();
void InstallFindHooks();

// Called after each finished scan of a find dialog (tests drive the dialogs
// from it; null: nothing).
extern void (*findResultsHook)(Window* dialog, int resource);
// Called once a search dialog is shown, before its first scan.
extern void (*findOpenedHook)(Window* dialog, int resource);
