// The route's commands in the shell: the main window's route commands, the
// map pop-up's route choices, the route on the map and the hooks routing
// asks of the program.
#pragma once

struct AddressHit;
struct RouteHit;

// A search's address hit as a route endpoint's street choice.
RouteHit RouteHitOfAddress(const AddressHit& hit);
// Points routing's hooks at the program and the renderer's route hook at
// the route; once at start.
void InstallRouting();
// The main window's route commands; false when the command is not one.
bool HandleRouteCommand(int command);
// The pop-up's route choices for the object under the pop-up; false when
// the command is not one.
bool HandleRouteContextCommand(int command);
// Fits the route into the view (rotation 0) and redraws.
void FitRouteInView();

