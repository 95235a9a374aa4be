// The command table, the menus, the pop-up labels and the command line.
#include "app/commands.h"
#include "app/finddialogs.h"
#include "app/gpsviews.h"
#include "guidance/guide.h"
#include "guidance/navpane.h"
#include "routing/route.h"
#include "app/quickfind.h"

#include <cstring>

#include "app/buttons.h"
#include "app/gpsnotice.h"
#include "app/routecommands.h"
#include "app/landmarkdialogs.h"
#include "app/settingspages.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/render.h"
#include "display/view.h"
#include "mapdata/mapset.h"
#include "gps/receiver.h"
#include "platform/ui/window.h"

// ---------------------------------------------------------------------------
// Menus.

static const MenuItem navigationMenu[] = {
    {40051, "Find Route", 0, nullptr},
    {40113, "Delete Route", 0, nullptr},
    {40111, "Show Directions", 0, nullptr},
    {40110, "Show Route on Map", 0, nullptr},
    {40103, "Active Route Guidance", 0, nullptr},
    {0, "-", 0, nullptr},
    {40104, "Show Navigation Pane", 0, nullptr},
    {40106, "Show Route Step Pane", 0, nullptr},
    {40105, "Show Pilot Data Pane", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
static const MenuItem findSubMenu[] = {
    {40024, "Address or Street", 0, nullptr},
    {40025, "Street Intersection", 0, nullptr},
    {40023, "Place or Business", 0, nullptr},
    {40002, "All Places by Type", 0, nullptr},
    {40068, "Contact Address", 0, nullptr},
    {40120, "GPS Position", 0, nullptr},
    {40069, "Latitude/Longitude", 0, nullptr},
    {40098, "Favorites", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
static const MenuItem distanceMenu[] = {
    {40049, "Direct", 0, nullptr},
    {40050, "By Street", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
static const MenuItem pinsetsMenu[] = {
    {40033, "Add Location", 0, nullptr},
    {40028, "Show Locations", 0, nullptr},
    {0, "-", 0, nullptr},
    {40171, "Import Landmarks", 0, nullptr},
    {40172, "Export Landmarks", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
static const MenuItem settingsMenu[] = {
    {40035, "Map Features", 0, nullptr},
    {40070, "Program Options", 0, nullptr},
    {40065, "GPS Options", 0, nullptr},
    {40108, "Routing Options", 0, nullptr},
    {40109, "Navigation Options", 0, nullptr},
    {0, "-", 0, nullptr},
    {40036, "Map Colors", 0, nullptr},
    {40112, "Hardware Buttons", 0, nullptr},
    {40161, "Sounds", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

// Separators have id 0 as well, so the end is marked by id 0 together with a null text; a loop
// testing the id alone would stop at the first separator. Entries that open a submenu carry 1 in
// place of a command.
const MenuItem toolsMenu[] = {
    {40017, "Quick Menu", 0, nullptr},
    {0, "-", 0, nullptr},
    {40016, "Choose Map", 0, nullptr},
    {40019, "GPS", 0, nullptr},
    {1, "Navigation", 0, navigationMenu},
    {1, "Find", 0, findSubMenu},
    {1, "Distance", 0, distanceMenu},
    {1, "Pinsets", 0, pinsetsMenu},
    {1, "Settings", 0, settingsMenu},
    {0, "-", 0, nullptr},
    {40022, "Help", 0, nullptr},
    {40021, "Exit", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

// Holds no separators, and FindMenuWith copies up to the null text.
const MenuItem findMenuFixed[] = {
    {40024, "Find Address", 0, nullptr},
    {40023, "Find Place", 0, nullptr},
    {40025, "Find Intersection", 0, nullptr},
    {40068, "Find Contact", 0, nullptr},
    {40120, "Find GPS Position", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

const CommandBarButton commandBarButtons[] = {
    {-1, 40001, "Tools", toolsMenu, false},
    {0, 40007, "Zoom In", nullptr, false},
    {4, 40009, "Select Zoom Area", nullptr, false},
    {1, 40008, "Zoom Out (x 2)", nullptr, false},
    {3, 40010, "Zoom Out (x 4)", nullptr, false},
    {2, 40011, "Change Map Orientation", nullptr, false},
    {8, 40015, "More Detail", nullptr, false},
    {9, 40014, "Less Detail", nullptr, false},
    {5, 40047, "Find", findMenuFixed, false},
    {7, 40096, "Next Step", nullptr, true},
    {10, 40097, "Previous Step", nullptr, true},
};
const int commandBarButtonCount = int(sizeof commandBarButtons / sizeof commandBarButtons[0]);

// The returned items keep the pointers from names, not copies, so those strings must live as long
// as the menu is in use.
std::vector<MenuItem> FindMenuWith(const char* const* names, int count) {
  std::vector<MenuItem> items;
  for (const MenuItem* it = findMenuFixed; it->text; ++it)
    items.push_back(*it);
  // The limit of 8 matches the range CmdFavorite0 to CmdFavorite7 that HandleCommand accepts;
  // names beyond it are left out. The name at index 3 gets the command CmdFavorite0 + 3.
  for (int i = 0; i < count && i < 8; i++)
    items.push_back(MenuItem{CmdFavorite0 + i, names[i], 0, nullptr});
  items.push_back(MenuItem{0, nullptr, 0, nullptr});
  return items;
}

// ---------------------------------------------------------------------------
// Pop-up labels.

namespace {
struct PopupLabel {
  int command;
  const char* text;
};
// Searched from the front by command, so the order of the rows has no meaning. A command used in a
// pop-up menu needs a row here, or its item has an empty label.
const PopupLabel popupLabels[] = {
    {40114, "Organize"},        {40122, "Select Address"},   {40115, "Move Up"},
    {40118, "Select Intersection"}, {40116, "Move Down"},    {40128, "Find on Map"},
    {40102, "Done"},            {40124, "Select Landmark"},  {40022, "Help"},
    {40126, "Select Contact"},  {1035, "Edit"},              {40132, "Set Start"},
    {1037, "Move"},             {40133, "Set Destination"},  {1036, "Delete"},
    {40134, "Add Landmark"},    {40040, "Delete Map"},       {40153, "Route To"},
    {40041, "Load in Memory"},  {40135, "Add to Favorites"}, {40037, "Open Map"},
    {40149, "Set Search Origin"}, {40038, "Close Map"},      {40054, "Route Through"},
    {40120, "Use GPS Position"}, {40055, "Remove Route Point"}, {40151, "Change Category"},
    {40154, "Route to Nearest"},
};
}  // namespace

const char* PopupLabelText(int command) {
  for (const PopupLabel& l : popupLabels)
    if (l.command == command)
      return l.text;
  // An empty string and not null, because menus use a null text to mark their end.
  return "";
}

// Unpacks words that hold the command in the low 16 bits and the menu flags in the high 16: 105577
// is command 40041 with flag 1. A word whose command is 0 becomes a separator, its flags dropped.
std::vector<MenuItem> BuildPopupMenu(const uint32_t* items, int count) {
  std::vector<MenuItem> menu;
  for (int i = 0; i < count; i++) {
    const int command = int(items[i] & 0xFFFF);
    const uint32_t flags = items[i] >> 16;
    if (command == 0)
      menu.push_back(MenuItem{0, "-", 0, nullptr});
    else
      menu.push_back(MenuItem{command, PopupLabelText(command), flags, nullptr});
  }
  // The end mark is part of the vector, so callers can pass menu.data() on without a count.
  menu.push_back(MenuItem{0, nullptr, 0, nullptr});
  return menu;
}

// ---------------------------------------------------------------------------
// The command line.

CommandLineValues commandValues;

// Fills commandValues, which is shared with RunCommandLine and RunFindRequestOfLine. After a
// failure it still holds the pairs read before the error, so the caller must stop on false.
bool ParseCommandLine(const char* text) {
  MapString keyword;
  const ParseResult r = ParseCommandLineText(text, commandValues, keyword);
  if (r == ParseOk)
    return true;
  MapString message("Invalid Command Line: '%s' ");
  message.ReplacePercentS(text);
  // The parser sets keyword for this error alone. "Q=5" warns with "Invalid Command Line: 'Q=5'
  // Unknown Keyword: 'Q'"; a missing "=" gives just the first part.
  if (r == ParseUnknownKeyword) {
    MapString second("Unknown Keyword: '%s'");
    second.ReplacePercentS(keyword.text);
    message += second;
  }
  ShowWarning(message.text);
  return false;
}

// Accepts plain digits up to 100000, without sign or spaces. On false n may already be changed:
// "12x" leaves 12 in it, so callers must not read it then.
static bool IsNumber(const MapString& s, int32_t& n) {
  if (s.IsEmpty())
    return false;
  n = 0;
  for (const char* p = s.text; *p; p++) {
    if (*p < '0' || *p > '9')
      return false;
    n = n * 10 + (*p - '0');
    // Tested after every digit, so n is at most 100000 before the next multiplication and cannot
    // overflow: the largest value reached is 1000009.
    if (n > 100000)
      return false;
  }
  return true;
}

// The find request: an address or a position from the command line.
static bool RunFindRequestOfLine() {
  const CommandLineValues& v = commandValues;
  int32_t zl = 0;
  int32_t zoom = 3;
  // ZL counts from 1 and the request's zoom from 0, so ZL=5 gives 4. A missing, unreadable or
  // out-of-range ZL keeps the default of 3.
  if (IsNumber(v.value[KwZL], zl) && zl >= 1 && zl <= 14)
    zoom = zl - 1;
  FindRequest r;
  r.address = v.value[KwA].text;
  r.city = v.value[KwC].text;
  r.postal = v.value[KwZ].text;
  r.lat = v.value[KwLAT].text;
  r.lon = v.value[KwLON].text;
  r.options = v.value[KwOPT].text;
  r.startAddress = v.value[KwSA].text;
  r.startCity = v.value[KwSC].text;
  r.startPostal = v.value[KwSZ].text;
  r.file = v.value[KwF].text;
  r.zoom = zoom;
  return RunFindRequest(r);
}

// Returns the result of the find request; opening a map or running a button function gives false
// even when it worked. OnHotKey also comes through here, with a "BTN=" line.
bool RunCommandLine() {
  // Without a main window the text stays in commandLine.
  if (commandLine.IsEmpty() || !IsWindowAlive(mainWindow))
    return false;
  // Returns before commandLine is cleared, so the text is still there for the later run.
  if (foregroundWindow != mainWindow || OpenDialog()) {
    // A dialog or the quick menu is open: cancel it first; the command line
    // runs when it has closed.
    BringToFront(IDCANCEL);
    return false;
  }
  BringToFront(0);
  // Taken out before anything runs: a command below can open a dialog with its own message loop,
  // and a run request arriving there must not find the same line again.
  MapString text = commandLine;
  commandLine.Clear();
  if (!ParseCommandLine(text.text))
    return false;
  const CommandLineValues& v = commandValues;
  // An address or a position makes the line a find request, and F is then handed over with it.
  // Otherwise F opens that map and BTN is ignored, and BTN counts only when F is empty.
  if (v.value[KwA].IsEmpty() && v.value[KwLAT].IsEmpty() && v.value[KwLON].IsEmpty()) {
    if (!v.value[KwF].IsEmpty()) {
      if (OpenSelection(false, v.value[KwF].text) && currentMap)
        RestoreMapView(currentMap, true);
      return false;
    }
    // Button functions from the line need an open map.
    if (!currentMap || v.value[KwBTN].IsEmpty())
      return false;
    int32_t n = 0;
    int function = -1;
    // A number from 0 to 18 is taken as it is, anything else is looked up as a name: "Zoom In"
    // gives 1, while "19" matches no name and ends in the warning. Number 0 passes here, but
    // RunButtonFunction ignores it.
    if (IsNumber(v.value[KwBTN], n) && n <= 18)
      function = n;
    else
      function = ButtonFunctionByName(v.value[KwBTN].text);
    if (function < 0) {
      ShowWarning(v.value[KwBTN].text);
      return false;
    }
    RunButtonFunction(function);
    return false;
  }
  return RunFindRequestOfLine();
}

// ---------------------------------------------------------------------------
// The main window's commands.

void BeforeCommand(int command) {
  // A pop-up on the map is taken away before the command acts.
  if (interaction.popupLevel != 0)
    RemovePopup(kRedrawGps);
  // The first four commands enter a tap mode themselves in HandleCommand; with adding a location
  // and running the command line they leave the current mode alone. Other commands cancel it.
  if (command != CmdZoomBox && command != CmdOrientation && command != CmdDistanceDirect &&
      command != CmdDistanceStreet && command != CmdAddLocation && command != CmdRunCommandLine)
    CancelTapMode(command);
}

// Looks up the command's menu text in toolsMenu and one level of submenus, so the message uses the
// words the user tapped. A command found in neither is called "This function".
static void NotYet(int command) {
  const char* name = "This function";
  // Both fields are tested so that the walk passes over separators.
  for (const MenuItem* m = toolsMenu; m->id || m->text; ++m) {
    if (m->sub) {
      for (const MenuItem* s = m->sub; s->id || s->text; ++s)
        if (s->id == command)
          name = s->text;
    } else if (m->id == command) {
      name = m->text;
    }
  }
  ShowNotAvailable(name);
}

// Has to be called after the zoom command, since it copies the scale the view has at that moment.
static void RecordUserZoom() { userZoom = theView.zoomShift; }

// The step buttons of the command bar go with the route step page.
static void ShowStepButtons() {
  // The pane must be up, on page 2, and with a route present. The result depends on the pane's
  // state, so this is called again after each command here that may change it.
  const bool shown = theView.paneShown && pane.page == 2 && RoutePresent();
  ShowCommandBarButton(mainWindow, CmdGuideStep1, shown);
  ShowCommandBarButton(mainWindow, CmdGuideStep2, shown);
}

// Offers the command to the route and landmark handlers first; the switch sees what they decline.
// True means the command was dealt with, even if that was just a message or a beep; false means it
// is unknown here.
bool HandleCommand(int command) {
  if (HandleRouteCommand(command))
    return true;
  if (HandleLandmarkCommand(command))
    return true;
  switch (command) {
    case CmdRunCommandLine:
      RunCommandLine();
      return true;
    case CmdZoomIn:
      CommandZoomIn();
      RecordUserZoom();
      return true;
    case CmdZoomOut2:
      // The argument counts doublings: 1 for x 2, 2 for x 4.
      CommandZoomOut(1);
      RecordUserZoom();
      return true;
    case CmdZoomOut4:
      CommandZoomOut(2);
      RecordUserZoom();
      return true;
    case CmdZoomBox:
      EnterTapMode(10);
      RecordUserZoom();
      return true;
    case CmdOrientation:
      EnterTapMode(5);
      return true;
    case CmdLessDetail:
      LessDetail();
      return true;
    case CmdMoreDetail:
      MoreDetail();
      return true;
    case CmdChooseMap:
      // Three outcomes: a map is open after a successful choice and its view is restored; no map
      // is open and the main window closes, as there is nothing to show; or the choice was not
      // carried out and the current map stays.
      if (OpenSelection(true, nullptr) && currentMap) {
        RestoreMapView(currentMap, true);
      } else if (!currentMap) {
        SendMessage(mainWindow, WM_CLOSE, 0, 0);
      }
      return true;
    case CmdQuickMenu: {
      const int chosen = RunQuickMenu();
      // The choice is sent as a WM_COMMAND, so it takes the same way as one from the menus.
      // CmdShowMap means just going back to the map. The window is tested because it may have gone
      // while the menu ran its own loop.
      if (chosen != CmdShowMap && IsWindowAlive(mainWindow))
        SendMessage(mainWindow, WM_COMMAND, uintptr_t(chosen), 0);
      return true;
    }
    case CmdShowMap:
      return true;
    case CmdExit:
      // Comes before WM_CLOSE so that a quick menu still up ends its nested loop with CmdExit. The
      // flag it sets stays on, so a quick menu started later would end at once as well.
      QuickMenuChooseExit();
      SendMessage(mainWindow, WM_ACTIVATE, 0, 0);
      SendMessage(mainWindow, WM_CLOSE, 0, 0);
      return true;
    case CmdHelp:
      ShowHelp();
      return true;
    case CmdDistanceDirect:
      EnterTapMode(8);
      return true;
    case CmdDistanceStreet:
      EnterTapMode(9);
      return true;
    case CmdMapFeatures:
    case CmdMapColors:
    case CmdGpsOptions:
    case CmdProgramOptions:
    case CmdRoutingOptions:
    case CmdNavigationOptions:
    case CmdHardwareButtons:
    case CmdSounds:
      RunSettings(command);
      return true;
    case CmdGuidance:
      // Without a route there is nothing to guide along (a beep).
      ToggleGuidance();
      return true;
    case CmdNavPane:
    case CmdPilotPane:
    case CmdStepPane: {
      // The page chosen: shown, or hidden when it is the page shown.
      const int page = command == CmdNavPane ? 0 : command == CmdPilotPane ? 1 : 2;
      // Choosing the page already on show hides the pane; choosing another switches to it.
      if (theView.paneShown && pane.page == page) {
        ShowPane(false);
      } else if (page == 2) {
        // The route step page opens at the maneuver being approached.
        if (guidance.active && guidance.maneuverNumber > 0)
          pane.stepShown = int32_t(guidance.maneuverNumber);
        if (!StepPage(0, true))
          Beep();
      } else {
        // The page is set before ShowPane, so the pane comes up with the chosen one.
        pane.page = page;
        ShowPane(true);
      }
      // Runs after all the branches above, as the pane may have been hidden or changed its page.
      ShowStepButtons();
      return true;
    }
    case CmdGuideStep1:
    case CmdGuideStep2:
      // Next and previous step of the route step page.
      if (!StepPage(command == CmdGuideStep1 ? 1 : -1, false))
        Beep();
      ShowStepButtons();
      return true;
    case CmdPlacesByType:
      QuickFind();
      return true;
    case CmdFindPlace:
      FindPlace(FindForMap, false);
      return true;
    case CmdFindAddress:
      FindAddress(FindForMap, nullptr);
      return true;
    case CmdFindIntersection:
      FindIntersection(false);
      return true;
    case CmdFindContact:
      FindContact(FindForMap);
      return true;
    case CmdFindLatLon:
      FindLatLon();
      return true;
    // These commands come here only when the route and landmark handlers have returned false for
    // them.
    case CmdShowLocations:
    case CmdAddLocation:
    case CmdFindRoute:
    case CmdFavorites:
    case CmdShowRoute:
    case CmdDirections:
    case CmdDeleteRoute:
      NotYet(command);
      return true;
    case CmdGps:
      ShowGpsStatus(false, mainWindow);
      // Once the window is gone the notice box shows the receiver's state.
      if (gpsReceiver.running)
        ShowGpsStateNotice();
      return true;
    case CmdGpsPosition:
      // Centre on the receiver's fix as the map follows it; a receiver that
      // is not running is started by the GPS window waiting for a fix.
      if (!(gpsReceiver.running && uiFix.valid) && !ShowGpsStatus(true, mainWindow))
        return true;
      // The hook may be unset, and it returns true when it has moved the map itself; in the other
      // cases the map is centred here. The fix is tested again because the GPS window may have run
      // in between.
      if (uiFix.valid && !(interactionHooks.followGpsOnce && interactionHooks.followGpsOnce()))
        SetCentre(MapPoint{uiFix.x, uiFix.y}, kRedrawFull);
      return true;
    default:
      break;
  }
  // The ids FindMenuWith gives to favourite names, tested as one range.
  if (command >= CmdFavorite0 && command <= CmdFavorite7) {
    ShowNotAvailable("Favorites");
    return true;
  }
  return false;
}
