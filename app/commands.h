// Commands: their numbers, the Tools menu, the command bar, the Find menu, the
// dialog menu bars, the pop-up label table, the command line and its parser.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mapstring.h"
#include "platform/ui/dialog.h"

enum : int {
  CmdTools = 40001,
  CmdPlacesByType = 40002,
  CmdRunCommandLine = 40003,
  CmdZoomIn = 40007,
  CmdZoomOut2 = 40008,
  CmdZoomBox = 40009,
  CmdZoomOut4 = 40010,
  CmdOrientation = 40011,
  CmdLessDetail = 40014,
  CmdMoreDetail = 40015,
  CmdChooseMap = 40016,
  CmdQuickMenu = 40017,
  CmdShowMap = 40018,
  CmdGps = 40019,
  CmdExit = 40021,
  CmdHelp = 40022,
  CmdFindPlace = 40023,
  CmdFindAddress = 40024,
  CmdFindIntersection = 40025,
  CmdShowLocations = 40028,
  CmdAddLocation = 40033,
  CmdMapFeatures = 40035,
  CmdMapColors = 40036,
  CmdOpenMap = 40037,
  CmdCloseMap = 40038,
  CmdDeleteMap = 40040,
  CmdLoadInMemory = 40041,
  CmdFind = 40047,
  CmdDistanceDirect = 40049,
  CmdDistanceStreet = 40050,
  CmdFindRoute = 40051,
  CmdRouteThrough = 40054,
  CmdRemoveRoutePoint = 40055,
  CmdViewDates = 40059,
  CmdViewSizes = 40061,
  CmdViewNone = 40062,
  CmdViewFolders = 40063,
  CmdGpsOptions = 40065,
  CmdFindContact = 40068,
  CmdFindLatLon = 40069,
  CmdProgramOptions = 40070,
  CmdSingleSelect = 40081,
  CmdMultipleSelect = 40082,
  CmdGuideStep1 = 40096,
  CmdGuideStep2 = 40097,
  CmdFavorites = 40098,
  CmdGuidance = 40103,
  CmdNavPane = 40104,
  CmdPilotPane = 40105,
  CmdStepPane = 40106,
  CmdRoutingOptions = 40108,
  CmdNavigationOptions = 40109,
  CmdShowRoute = 40110,
  CmdDirections = 40111,
  CmdHardwareButtons = 40112,
  CmdDeleteRoute = 40113,
  CmdGpsPosition = 40120,
  CmdAddLandmark = 40134,
  CmdAddFavorite = 40135,
  CmdFavorite0 = 40136,
  CmdFavorite7 = 40143,
  CmdUnselectAll = 40146,
  CmdSetSearchOrigin = 40149,
  CmdSetStart = 40132,
  CmdSetDestination = 40133,
  CmdRouteTo = 40153,
  CmdDefaults = 40158,
  CmdSounds = 40161,
  CmdEdit = 1035,
  CmdDelete = 1036,
  CmdMove = 1037,
};

// Tables of the menus.
extern const MenuItem toolsMenu[];
extern const MenuItem findMenuFixed[];  // the Find drop-down without favorites
extern const CommandBarButton commandBarButtons[];
extern const int commandBarButtonCount;
// The Find drop-down with one item per favorite (commands 40136 and up).
std::vector<MenuItem> FindMenuWith(const char* const* favoriteNames, int count);

// The pop-up label table.
const char* PopupLabelText(int command);  // "" when not in the table
// A pop-up menu from words: command in the low 16 bits, flags in the high 16
// (1 grayed, 8 checked). The result ends with the end item.
std::vector<MenuItem> BuildPopupMenu(const uint32_t* items, int count);

// The command line.
enum CommandKeyword : int {
  KwF, KwA, KwC, KwZ, KwSA, KwSC, KwSZ, KwOPT, KwZL, KwBTN, KwLAT, KwLON, KwS, KwV, KwE, KwCount,
};
extern const char* const commandKeywords[KwCount];
struct CommandLineValues {
  MapString value[KwCount];
};
extern CommandLineValues commandValues;

enum ParseResult { ParseOk = 0, ParseUnknownKeyword = 1, ParseNoEquals = 2 };
// Parses without reporting: the values, or the error with the keyword.
ParseResult ParseCommandLineText(const char* text, CommandLineValues& values, MapString& keyword);
// Parses into commandValues; an error shows the warning and gives false.
bool ParseCommandLine(const char* text);
// Runs the pending command line; true when it replaced the normal start.
bool RunCommandLine();

// The main window's command handling; false for commands it does not know.
bool HandleCommand(int command);
// Pop-up box and tap modes close or cancel before a command.
void BeforeCommand(int command);
