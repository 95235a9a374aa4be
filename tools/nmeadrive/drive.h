// A simulated drive along a route on our maps, written as the NMEA a
// receiver in the car sends once a second: RMC, GGA, GSA and a GSV cycle,
// with satellites that rise and set, position noise, fix dropouts, and a
// wrong turn at a chosen maneuver followed by driving on until a new route
// from there is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mapstring.h"

struct DriveOptions {
  std::vector<MapPoint> points;  // from, vias..., to (map units)
  int wrongTurn = 0;             // at this maneuver (1 = first) drive on instead; 0 none
  double noiseMetres = 0;        // standard deviation of the position noise
  int dropoutSeconds = 0;        // no fix for this long ...
  int dropoutAt = -1;            // ... from this second of the drive on
  uint32_t seed = 1;
  int lead = 5;                  // seconds without a fix before the drive
  int park = 10;                 // seconds standing at the destination
  long startSecond = 10 * 3600;  // UTC time of day of the first sentence
};

struct DriveResult {
  std::string nmea;          // the log
  std::string error;         // why there is no drive
  double metres = 0;         // driven
  int seconds = 0;           // of the whole log
  int stops = 0;             // junction stops of the drive
  int maneuvers = 0;         // of the first route
  bool wrongTurnMade = false;
  int reroutes = 0;          // routes computed after a wrong turn
  uint32_t routeLength = 0;  // of the first route
};

// Computes the route through the points with the maps that are open and
// drives it. The route of the last leg driven stays in place.
bool SimulateDrive(const DriveOptions& options, DriveResult& result);

// "lat,lon" in degrees to map units; false when malformed.
bool ParseLatLon(const char* text, MapPoint& p);
