// The navigation pane: a band across the bottom of the map with the next
// maneuver (turn arrow, distance, label and road), the street being driven,
// the distance and time to go and the arrival time, drawn into the map
// picture with the program's fonts and palette.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

struct PaneState {
  int32_t page = 0;  // 0 navigation, 1 pilot data, 2 route step
  bool requested = false;
  int32_t stepShown = 1;  // the maneuver number on the route step page
};
extern PaneState pane;

// The label and the road of a maneuver step: "Turn Left On" + road, ...
void ManeuverLabel(int32_t step, MapString& label, MapString& road);
// The pane's height for a picture of `height` rows in the current state.
int32_t PaneHeight(int32_t pictureHeight);
// Shows or hides the pane (the map area shrinks or grows), then redraws.
void ShowPane(bool show);
// Redraws the pane when it is shown, or shows it when asked and there is
// something to show (a route, or the receiver running); hides it otherwise.
void RefreshPane(bool showIfHidden);
// Draws the pane into the front picture below the map area.
void DrawPane();
// The route step page: the maneuver `stepShown` moved by `direction` (+1
// next, -1 previous, 0 the same), clamped to the route's maneuvers; the map
// goes to zoom 1 at the maneuver, turned to the route's direction there
// unless `noAnimation`. False without a route.
bool StepPage(int32_t direction, bool noAnimation);
// Fills the renderer's and guidance's hooks of the pane.
void InstallNavPane();
