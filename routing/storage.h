// Saved routes: "maproute.bin" in the program folder, a record stream whose
// records are saved routes (newest first), each a record stream of its own:
// title, options and endpoints, via points and the street references that
// find the route's records again in the maps on the device.
#pragma once

#include <cstdint>

#include "core/files.h"
#include "core/mapstring.h"

extern const char textSavedRouteUnreadable[];  // "Saved Route Unreadable"
extern const char textUnableToLoadMaps[];      // "Unable to load Original Maps"
extern const char textSavingRoute[];           // "Saving Route"

enum { kFatalNoRouteReference = 8312, kSavedBlockSize = 72, kSavedViaSize = 24, kSavedRefSize = 32 };

// The file's path.
MapString SavedRoutesPath();

// The title: "start|destination|" (each word capitalised), followed by the
// length and time when a route is present.
MapString SavedRouteTitle();

// One saved route of the current definition (computing the route first
// unless it is current); false after the failure's message.
bool BuildSavedRoute(RecordStream& saved);
// "Save": the route goes to the top of the file, replacing one of the same
// title. The status hook shows "Saving Route" (may be null).
bool SaveRoute(void (*status)(const char* text));
// The same into another saved-routes file (the command line's F=).
bool SaveRouteTo(const char* path, void (*status)(const char* text));

// Restores one saved route and computes it; false after "Saved Route
// Unreadable", "Unable to load Original Maps" or the route's failure.
bool RecallRoute(RecordStream& saved);

// The saved-routes list.
struct SavedRouteList {
  RecordStream file;
  int32_t count;
};
void LoadSavedRoutes(SavedRouteList& list);
// Three lines: start, "To: " destination, the summary.
bool SavedRouteLines(SavedRouteList& list, int32_t i, MapString lines[3]);
bool RecallSavedRoute(SavedRouteList& list, int32_t i);
void DeleteSavedRoute(SavedRouteList& list, int32_t i);
void MoveSavedRouteToTop(SavedRouteList& list, int32_t i);
// The first selection: the first route starting within 200 units of the fix
// (when there is one), else the remembered index when in range, else 0.
int32_t InitialSavedRouteSelection(SavedRouteList& list);
extern int32_t savedRouteSelection;
