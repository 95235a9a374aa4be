// The landmark and favorites commands of the navigator: the location dialog
// (new and edited landmarks), the locations list, the map pop-up's landmark
// commands, the favorites menu with Organize, the favorites in the Find
// drop-down, and importing and exporting landmarks.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

enum : int {
  kDialogLocation = 120,
  kDialogLocations = 121,
  CmdImportLandmarks = 40171,
  CmdExportLandmarks = 40172,
};

// Controls of the location dialog.
enum : int {
  IdcLocCategoryList = 1201,
  IdcLocCategory = 1202,
  IdcLocName = 1203,
  IdcLocInfo1 = 1204,
  IdcLocInfo2 = 1205,
  IdcLocInfo3 = 1206,
  IdcLocIconDown = 1207,
  IdcLocIcon = 1208,
  IdcLocIconUp = 1209,
  IdcLocAllZooms = 1210,
};
// Controls of the locations list.
enum : int {
  IdcLocsCategory = 1211,
  IdcLocsList = 1212,
  IdcLocsEdit = 1213,
  IdcLocsDelete = 1214,
  IdcLocsGoTo = 1215,
};

// Fills the hooks of the landmarks and favorites with the shell's services
// and takes the pop-up's landmark commands and the landmark tap modes.
void InstallLandmarkCommands();
// The main window's landmark and favorites commands; false for others.
bool HandleLandmarkCommand(int command);

// The location dialog for a new landmark at a position (firstInfo goes into
// the first information line), or for editing the landmark record `editing`.
// True when a landmark was stored.
bool RunLocationDialog(MapPoint at, const uint8_t* editing, const char* firstInfo);
void ShowLocations();

// The favorites menu at the main window's top left; with forRoute the chosen
// favorite becomes the route's destination.
void FavoritesMenu(bool forRoute);
// The Find drop-down with the favorites after a separator, and the Tools
// menu's "Favorites" enabled only when there are favorites.
void RebuildFavoritesMenu();

// Makes favorite i the route's destination; with a usable GPS position the
// start becomes "Current Position"; with a start the route is computed.
// True when a route was computed.
bool RouteToFavorite(int32_t i);
// After a route to a favorite was computed: the view fits the route (the
// navigation pane may take this over).
extern void (*routeComputedHook)();

// The last category used in the location dialog.
extern MapString lastLandmarkCategory;
