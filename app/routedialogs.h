// The route dialog and the saved-routes dialog.
#pragma once

enum : int {
  kRouteDialogResource = 130,
  kSavedRoutesResource = 131,
  kRouteRecalled = 3,  // the route dialog's result when a saved route was recalled
};

// "Find Route": the route dialog; OK resolves the endpoints and computes the
// route (again until one results or the user gives up), then "Return to"
// shows the map with the route or the directions.
void ChooseRoute();
// "Recall": the "Select Route:" dialog; true when a recalled route is present.
bool ChooseSavedRoute();
// "Recall Route" of the hardware buttons: the saved routes, and a recalled
// route shown as "Return to" says.
void RecallRouteFromButton();
