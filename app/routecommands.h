// The route's commands in the shell: the main window's route commands, the
// map pop-up's route choices, the route on the map and the hooks routing
// asks of the program.
#pragma once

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

// The command line's route request: the destination is the address A (postal
// code Z), the start the address SA (SZ) when given, else "Current Position";
// with F the route is saved to that saved-routes file and the request ends,
// else the route is shown and then the directions. False when any step fails.
bool RunRouteRequest(const char* a, const char* z, const char* sa, const char* sz, bool gps, const char* file);
