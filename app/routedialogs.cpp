// The route dialog (start, destination, via points, "Return to", Reverse,
// Save and Recall) and the "Select Route:" dialog of saved routes.
#include "app/routedialogs.h"

#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "app/finddialogs.h"
#include "app/routecommands.h"
#include "app/settingspages.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "gps/receiver.h"
#include "guidance/dirwindow.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "routing/route.h"
#include "routing/storage.h"

namespace {

// Buttons and menu entries arrive through the same WM_COMMAND switch, so their numbers must
// differ. The endpoint menu's numbers come back from TrackPopupMenu instead.
enum : int {
  IdStartButton = 1001,
  IdStartName = 1002,
  IdDestinationButton = 1003,
  IdDestinationName = 1004,
  IdThrough = 1005,
  IdReturnMap = 1006,
  IdReturnDirections = 1007,
  IdStatus = 1008,
  IdRouteList = 1010,
  // Menu commands of the route dialog.
  IdSettings = 40108,  // Routing Options
  IdReverse = 41001,
  IdSave = 41002,
  IdRecall = 41003,
  IdDelete = 41004,
  IdMoveToTop = 41005,
  // The endpoint pop-up menu.
  IdSelectAddress = 41101,
  IdSelectLandmark = 41102,
  IdSelectIntersection = 41103,
  IdSelectContact = 41104,
  IdFindOnMap = 41105,
  IdUseGps = 41106,
};

const DialogControl routeControls[] = {
    {CtlButton, IdStartButton, "Choose Starting Point", 0, 0, 0},
    {CtlStatic, IdStartName, "", 0, 0, 0},
    {CtlButton, IdDestinationButton, "Choose Destination", 0, 0, 0},
    {CtlStatic, IdDestinationName, "", 0, 0, 0},
    {CtlStatic, IdThrough, "", 0, 0, 0},
    {CtlStatic, -1, "Return to:", 0, 0, 0},
    {CtlRadio, IdReturnMap, "Map", kGroup, 0, 0},
    {CtlRadio, IdReturnDirections, "Directions", kSameRow, 0, 0},
    {CtlStretch, -1, "", 0, 0, 0},
    {CtlStatic, IdStatus, "", 0, 0, 0},
};

// Menus are passed without a length; the entry with id 0 and no text ends them.
const MenuItem routeMenuBar[] = {
    {IdSettings, "Settings", 0, nullptr}, {IdReverse, "Reverse", 0, nullptr}, {IdSave, "Save", 0, nullptr},
    {IdRecall, "Recall", 0, nullptr},     {0, nullptr, 0, nullptr},
};

const DialogTemplate routeDialog = {
    kRouteDialogResource, "Find Route", routeControls, int(sizeof routeControls / sizeof routeControls[0]), true,
    routeMenuBar,
};

const MenuItem endpointMenu[] = {
    {IdSelectAddress, "Select Address", 0, nullptr},
    {IdSelectLandmark, "Select Landmark", 0, nullptr},
    {IdSelectIntersection, "Select Intersection", 0, nullptr},
    {IdSelectContact, "Select Contact", 0, nullptr},
    {IdFindOnMap, "Find on Map", 0, nullptr},
    {IdUseGps, "Use GPS Position", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

// Set from WM_INITDIALOG to WM_DESTROY. ShowStatus needs it because it is handed to SaveRoute as a
// callback that takes text and no window.
Window* routeDialogWindow = nullptr;

// Copies the route globals into the labels, so it has to run after each change made from the
// dialog. With no via points the "Routing Through" line is emptied and hidden.
void ShowEndpoints(Window* dlg) {
  SetItemText(dlg, IdStartName, routeStart.name.text);
  SetItemText(dlg, IdDestinationName, routeDestination.name.text);
  if (viaCount > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Routing Through %d Point(s)", int(viaCount));
    SetItemText(dlg, IdThrough, text);
  } else {
    SetItemText(dlg, IdThrough, "");
  }
  ShowItem(dlg, IdThrough, viaCount > 0);
}

void ShowStatus(const char* text) {
  if (routeDialogWindow) SetItemText(routeDialogWindow, IdStatus, text);
}

// The endpoint button's menu; returns true when the dialog should close
// (a pick on the map follows).
bool ChooseEndpoint(Window* dlg, bool isStart) {
  UiPoint p = ClientToScreen(dlg, UiPoint{10, 10});
  const int chosen = TrackPopupMenu(dlg, endpointMenu, p.x, p.y);
  switch (chosen) {
    case IdFindOnMap:
      // The map has to be free for the tap, so true makes the caller end the dialog with IDCANCEL,
      // and ChooseRoute returns without computing a route.
      EnterTapMode(isStart ? 3 : 4);
      return true;
    case IdUseGps:
      SetCurrentPosition(isStart);
      break;
    case IdSelectAddress:
      // The find dialogs leave their answer in globals. The first hit is taken, and only after a
      // result of 1 and a count above 0 show that there is one.
      if (FindAddress(FindForCaller, nullptr) == 1 && findHitCount > 0) SetEndpointFromHit(isStart, RouteHitOfAddress(findHits[0]));
      break;
    case IdSelectContact:
      if (FindContact(FindForCaller) == 1 && findHitCount > 0) SetEndpointFromHit(isStart, RouteHitOfAddress(findHits[0]));
      break;
    case IdSelectLandmark:
      if (FindPlace(FindForCaller, false) == 1 && findPlace.record) SetEndpointFromPlace(isStart, findPlace.record, findPlace.map);
      break;
    case IdSelectIntersection:
      if (FindIntersection(true)) {
        // Builds a name such as "Main St & Oak Ave" for the endpoint from the two crossing
        // streets.
        MapString text = StreetDisplayName(findCrossing.first, false);
        text += " & ";
        text += StreetDisplayName(findCrossing.other, false);
        SetEndpointFromIntersection(isStart, findCrossing.firstMap, findCrossing.first, findCrossing.other, text.text);
      }
      break;
    default:
      break;
  }
  ShowEndpoints(dlg);
  return false;
}

intptr_t RouteDialogProc(Window* dlg, uint32_t message, uintptr_t wp, intptr_t) {
  switch (message) {
    case WM_INITDIALOG:
      routeDialogWindow = dlg;
      // Any stored value other than 1 selects Map, so one of the two radio buttons is set.
      SetCheck(dlg, settings.routeReturnTo == 1 ? IdReturnDirections : IdReturnMap, true);
      ShowEndpoints(dlg);
      return 1;
    case WM_COMMAND:
      switch (LowWord(wp)) {
        case IdStartButton:
        case IdDestinationButton:
          if (ChooseEndpoint(dlg, LowWord(wp) == IdStartButton)) EndDialog(dlg, IDCANCEL);
          return 1;
        case IdReturnMap:
        case IdReturnDirections:
          // The choice is stored on the click itself, so it stays even if the dialog is then
          // cancelled.
          settings.routeReturnTo = GetCheck(dlg, IdReturnDirections) ? 1 : 0;
          RequestDeferredSave(kSaveState);
          return 1;
        case IdSettings:
          RunSettings(CmdRoutingOptions);
          return 1;
        case IdReverse:
          Reverse();
          ShowEndpoints(dlg);
          return 1;
        case IdSave:
          // SaveRoute reports through ShowStatus while it works; the empty text then clears the
          // last report.
          SaveRoute(ShowStatus);
          ShowStatus("");
          return 1;
        case IdRecall:
          // kRouteRecalled lets ChooseRoute tell a recalled route from OK, so that it goes
          // straight to showing it without resolving endpoints.
          if (ChooseSavedRoute()) EndDialog(dlg, kRouteRecalled);
          ShowEndpoints(dlg);
          return 1;
        case IDOK:
          settings.routeReturnTo = GetCheck(dlg, IdReturnDirections) ? 1 : 0;
          EndDialog(dlg, IDOK);
          return 1;
        default:
          return 0;
      }
    case WM_DESTROY:
      routeDialogWindow = nullptr;
      return 0;
    default:
      return 0;
  }
}

// --- saved routes

const DialogControl savedControls[] = {
    {CtlStatic, -1, "Select Route:", 0, 0, 0},
    {CtlList, IdRouteList, "", kExpand, 0, 0},
};
const MenuItem savedMenuBar[] = {
    {IdDelete, "Delete", 0, nullptr}, {IdMoveToTop, "Move to Top", 0, nullptr}, {0, nullptr, 0, nullptr}};
const DialogTemplate savedDialog = {
    kSavedRoutesResource, "Select Route", savedControls, int(sizeof savedControls / sizeof savedControls[0]), true,
    savedMenuBar,
};

// Points at the list local to ChooseSavedRoute and is set only while that dialog runs; the
// functions below use it without a null test.
SavedRouteList* savedList = nullptr;

// Rows are added in the order of the list, so a row number is also the route's index for recall,
// delete and move. The list must therefore be refilled after each change.
void FillSavedList(Window* dlg, int32_t select) {
  ListClear(dlg, IdRouteList);
  for (int32_t i = 0; i < savedList->count; i++) {
    MapString lines[3];
    SavedRouteLines(*savedList, i, lines);
    MapString row = lines[0];
    row += "  ";
    row += lines[1];
    if (!lines[2].IsEmpty()) {
      row += "  ";
      row += lines[2];
    }
    ListAdd(dlg, IdRouteList, row.text);
  }
  // Keeps the selection inside the list: after deleting route 4 of 0 to 4, four remain and row 3
  // is selected. An empty list gets no selection.
  if (savedList->count > 0) ListSelect(dlg, IdRouteList, select < savedList->count ? select : savedList->count - 1);
}

intptr_t SavedDialogProc(Window* dlg, uint32_t message, uintptr_t wp, intptr_t) {
  switch (message) {
    case WM_INITDIALOG:
      FillSavedList(dlg, InitialSavedRouteSelection(*savedList));
      return 1;
    case WM_COMMAND: {
      const int32_t selected = ListSelection(dlg, IdRouteList);
      switch (LowWord(wp)) {
        case IDOK:
          // A recall that fails leaves the dialog open for another choice, while OK with nothing
          // selected closes it as a cancel.
          if (selected >= 0 && RecallSavedRoute(*savedList, selected)) EndDialog(dlg, IDOK);
          else if (selected < 0) EndDialog(dlg, IDCANCEL);
          return 1;
        case IdDelete:
          if (selected >= 0 && ConfirmDelete("Route")) {
            DeleteSavedRoute(*savedList, selected);
            FillSavedList(dlg, selected);
          }
          return 1;
        case IdMoveToTop:
          // Leaves out both a missing selection, which is negative, and row 0, which is at the top
          // already.
          if (selected > 0) {
            MoveSavedRouteToTop(*savedList, selected);
            FillSavedList(dlg, 0);
          }
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

}  // namespace

bool ChooseSavedRoute() {
  SavedRouteList list;
  LoadSavedRoutes(list);
  savedList = &list;
  // The dialog can be reached from the route dialog or from a hardware button. Owning it by the
  // open dialog, if any, ties it to the window the user came from.
  Window* owner = OpenDialog() ? OpenDialog() : mainWindow;
  const intptr_t result = DialogBox(owner, savedDialog, SavedDialogProc, 0);
  savedList = nullptr;
  return result == IDOK && RoutePresent();
}

void ChooseRoute() {
  // The current position fills in only a missing start; one the user has set is kept.
  if (routeStart.status == EndpointNotSet && gpsReceiver.running.load()) SetCurrentPosition(true);
  for (;;) {
    const intptr_t result = DialogBox(mainWindow, routeDialog, RouteDialogProc, 0);
    if (result == kRouteRecalled) break;
    if (result != IDOK) return;
    // A route still marked current is shown as it is, without resolving and computing again.
    if (route.current && RoutePresent()) break;
    // -1 gives up and 1 goes on to compute. Any other answer, or a computation that fails, opens
    // the dialog again with the endpoints as they now stand.
    const int32_t go = ResolveEndpoints();
    if (go == -1) return;  // cancelled
    if (go == 1 && ComputeRoute()) break;
  }
  if (!RoutePresent()) return;
  if (settings.routeReturnTo == 1) ShowDirections();
  else FitRouteInView();
}

void RecallRouteFromButton() {
  if (!ChooseSavedRoute()) return;
  if (settings.routeReturnTo == 1) ShowDirections();
  else FitRouteInView();
}
