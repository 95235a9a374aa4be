// The route: its endpoints and via points, the route search over the street
// network of the open maps, the found route as hops and as steps, and
// re-routing from the GPS position.
//
// Everything runs on the user-interface thread. The route owns its steps;
// maneuver analysis (routing/steps) fills them, the directions texts and
// guidance read them.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/network.h"

struct MapFile;

// ---------------------------------------------------------------------------
// Endpoints and via points.

enum : uint8_t {
  EndpointNotSet = 0,
  EndpointCurrentPosition = 1,  // resolved from the GPS when a route is computed
  EndpointSet = 2,
};
enum : uint8_t { SideRight = 0, SideLeft = 1, SideNone = 2 };

struct RouteEndpoint {
  const uint8_t* record;         // street record the endpoint lies on
  MapFile* map;                  // map holding the record
  MapPoint position;             // the point on the street routing uses
  MapPoint origin;               // the location as chosen, or equal to position
  uint16_t pointIndex;           // street point that begins the endpoint's stretch
  uint16_t pointIndex2;          // pointIndex + 1, or pointIndex at an intersection
  uint8_t side;                  // SideLeft, SideRight, SideNone
  uint8_t status;                // EndpointNotSet, EndpointCurrentPosition, EndpointSet
  uint8_t directionPreference;   // 0 none; 1 starting forward costs 280 more; 2 backward
  uint8_t atNode;                // 1 when exactly a node (an intersection)
  MapString name;                // display name
};

struct ViaPoint {
  const uint8_t* record;
  MapFile* map;
  MapPoint position;     // middle of the stretch by path length
  int16_t firstIndex;    // node at or before the chosen point
  int16_t secondIndex;   // the next node
};

enum { kMaxViaPoints = 32 };

extern RouteEndpoint routeStart;
extern RouteEndpoint routeDestination;
extern ViaPoint viaPoints[kMaxViaPoints];
extern int32_t viaCount;

// A street choice handed over by a tap or an address search.
struct RouteHit {
  const uint8_t* record;
  MapFile* map;
  int32_t pointIndex;   // segment start point index
  MapPoint end0, end1;  // the segment's two end points
  int32_t thousandths;  // position along the segment
  MapPoint resulting;   // the chosen location
  uint8_t side;         // family: 1 left, 0 right
  MapString text;       // display text
};

// The GPS fix as routing reads it (filled by the shell's hook).
struct RouteFix {
  bool valid;
  int32_t x, y;
  int32_t speedKmh;
  int32_t heading;  // compass degrees, -1 for none
};

// Services of later parts of the program; each may be left null.
struct RouteHooks {
  bool (*gpsRunning)() = nullptr;
  bool (*currentFix)(RouteFix* fix) = nullptr;
  // Waits for a valid fix (the GPS status dialog); false when none came.
  bool (*waitForFix)() = nullptr;
  // The current guidance step (for dropping passed via points), -1 when none.
  int32_t (*guidanceStep)() = nullptr;
  // A new route is ready (guidance switches on) / the route went (guidance off).
  void (*routeReady)() = nullptr;
  void (*routeCleared)() = nullptr;
  // Clear the found markers before a search; refresh the map.
  void (*clearFound)() = nullptr;
  void (*refresh)() = nullptr;
  // The "Please set both Start and Destination." question: true for OK.
  bool (*askBothEndpoints)() = nullptr;
  // The address search: the street hits of an address line in the open maps
  // (at most max), for places whose address names a street.
  int32_t (*lookupAddress)(const char* line, RouteHit* hits, int32_t max) = nullptr;
};
extern RouteHooks routeHooks;

extern const char textLocationUnusable[];    // "This location cannot be used."
extern const char textSetBothEndpoints[];    // "Please set both Start and Destination."
extern const char textCurrentPosition[];     // "Current Position"

// Nearest through street to a point: heading in compass degrees, or -1.
struct StreetSnap {
  bool found;
  const uint8_t* record;
  MapFile* map;
  int32_t pointIndex;
  MapPoint point;
  uint8_t side;
  int32_t distance;
};
StreetSnap NearestStreet(int32_t x, int32_t y, int32_t heading);

void ClearEndpoint(RouteEndpoint& e);
bool SetEndpointFromHit(bool isStart, const RouteHit& hit);
// A point on the map (a tap): snapped to the nearest street.
bool SetEndpointFromPoint(bool isStart, MapPoint at, const char* name);
bool SetEndpointFromPlace(bool isStart, const uint8_t* placeRecord, MapFile* placeMap);
bool SetEndpointFromIntersection(bool isStart, MapFile* map, const uint8_t* a, const uint8_t* b,
                                 const char* text);
bool SetEndpointFromGps(bool isStart, bool quiet);
void SetCurrentPosition(bool isStart);
int32_t ResolveEndpoints();  // 1 go, 0 stop, -1 cancelled

// The street hit nearest to a point (record null when none within 1000 units).
RouteHit HitAtPoint(MapPoint at);
// Appends a via point after the others, without the insertion search and
// without computing (command lines and tools that give vias in order).
bool AppendVia(const RouteHit& hit);

bool CanAddVia(const RouteHit& hit);
bool AddVia(const RouteHit& hit);
void RemoveVia(int32_t i);
void ReplaceVia(int32_t i, const RouteHit& hit);
void DropPassedVias();
void Reverse();

// ---------------------------------------------------------------------------
// Route search.

// One traversed stretch: two nodes of one record, consecutive in it; driven
// forward when `from` is earlier than `at`.
struct RouteHop {
  EntryRef from;
  EntryRef at;
};

// The options a search runs with (taken from the settings by ComputeRoute).
struct RouteOptions {
  uint8_t effort;      // 0..4 "Quick" .. "Exhaustive"
  uint8_t shortest;    // 0 Fastest, 1 Shortest
  uint8_t freeways;    // 0 Neutral, 1 Prefer, 2 Avoid
  uint8_t avoidTolls;  // 0 / 1
  bool exact;          // plain exact search: no pool limit
};
RouteOptions RouteOptionsFromSettings();

// Codes of the route computation.
enum {
  kRouteNoPath = 1,          // no path (not an internal error)
  kRouteOutOfMemory = 777,
  kRouteNoNodeAfter = 8210,
  kRouteLinkBackMissing = 8230,
  kRouteCostOverflow = 8235,
  kRouteStateBeyond = 8260,
  kRouteNoDestination = 8270,
  kRouteBackLinkMissing = 8280,
};

extern const char textNoMemoryForRoute[];   // "Insufficient Memory to find directions."
extern const char textUnableToFindRoute[];  // "Unable to Find Route."
extern const char textThroughStreet[];      // " Make sure point is on a through street"
extern const char textRouteError[];         // "Error encountered processing directions. Code: %s"
// The message of a failure code (via points decide the through-street part).
MapString RouteFailureText(int32_t code, bool withVias);

// Result of a search.
struct RouteSearchResult {
  RouteHop* hops;    // heap (FreeBlock), null when none
  int32_t count;
  int32_t code;      // 0 with a path, else kRouteNoPath or an internal code
  uint32_t cost;     // the path's cost in the search's units
};
// Searches start -> vias -> destination with the endpoints as they stand.
RouteSearchResult RunRouteSearch(const RouteOptions& options);
// The pool size the last search used, and the pool extension (grows once).
extern int32_t poolExtra;
int32_t PoolSize(int32_t effort);

// The user-level command: resolves the endpoints, searches, builds and
// analyses the steps; reports failures with the messages above.
bool ComputeRoute();
// The same with given options and no messages: 0 with a route, else the code.
int32_t ComputeRouteWith(const RouteOptions& options);
// Guidance: start from the GPS position quietly, dropping passed via points;
// on failure with via points, drop them and try once more.
bool RerouteFromPosition();

// ---------------------------------------------------------------------------
// Route steps (built from the hops by maneuver analysis).

enum : uint8_t {
  StepNoChoice = 0x01,
  StepOneWay = 0x02,
  StepSameName = 0x04,
  StepInRoundabout = 0x08,
  StepStaysOnRoad = 0x10,
  StepContinues = 0x20,
  StepFreeway = 0x40,
};

enum : uint8_t {
  ManeuverNone = 0,
  ManeuverRoundabout = 2,
  ManeuverContinueOnto = 3,
  ManeuverTurn = 4,
  ManeuverTake = 5,
  ManeuverMerge = 6,
  ManeuverBecomes = 7,
  ManeuverArrive = 8,
  ManeuverUnclassified = 10,
};

struct RouteStep {
  const uint8_t* record;  // street record of the stretch (null for a bare start step)
  MapFile* map;
  uint16_t fromIndex;     // entry index of the hop's from
  uint16_t atIndex;       // entry index of the hop's at
  MapPoint position;      // position of at (start / destination position at the ends)
  uint32_t length;        // map units
  uint32_t time;          // seconds
  uint8_t maneuver;
  uint8_t flags;
  uint8_t minOtherTurn;
  uint8_t turnCount;
  int16_t turns[6];       // turns[0] the turn taken (degrees, + left), others the other ways
  int16_t exitTaken;      // roundabout entry: the exit taken (1 = first), else 0
  int16_t exitCount;      // roundabout entry: exits counted
};

struct Route {
  RouteStep* steps;       // heap, stepCount entries; null when no route
  int32_t stepCount;
  int32_t maneuverCount;
  uint32_t totalLength;   // map units
  uint32_t totalTime;     // seconds
  uint32_t cost;          // the search's cost of the route
  bool current;           // routeCurrent: analysis complete, options unchanged
  int32_t firstLine;      // directions window's remembered first line
  // The distinct records the steps use, with their maps, sorted by record.
  const uint8_t** records;
  MapFile** recordMaps;
  int32_t recordCount;
  // The driven line: every point in driving order (for drawing and export).
  MapPoint* line;
  int32_t lineCount;
};
extern Route route;

bool RoutePresent();
void ClearRoute();
// Builds and analyses the steps of a found path; false when no step results.
bool BuildSteps(const RouteHop* hops, int32_t hopCount);
void AnalyseRoute();

// Steps whose maneuver is not 0.
const RouteStep* ManeuverStep(int32_t n);             // n from 1; null past the last
int32_t NextManeuver(int32_t step);                   // the index, -1 when none
int32_t ManeuverNumber(int32_t step);                 // maneuvers up to and including it
uint32_t DistanceToNextManeuver(int32_t step);

// The street's display name: primary name title-cased; an unnamed street
// reads "Roundabout" or "Unnamed Street". With slashes, every | is shown as /.
MapString StreetDisplayName(const uint8_t* record, bool allNames);
// "1.2 km" / ".5 miles": tenths rounded, at least one.
MapString DirectionDistanceText(uint32_t d, bool metric);
// "1 hr 5 minutes", "45 minutes", "2 hr ".
MapString TimeText(uint32_t seconds);
// "Left" when turns[0] > 0, else "Right".
const char* LeftRight(const RouteStep& step);

// The "Show Speed Data" line of the map pop-up for the stretch at
// NodeAtOrBefore(street, pointIndex): "One Way (NE) " when one-way, then the
// speed range of its road class ("40-54 mph", "64 km/h - 88 km/h").
MapString SpeedDataText(const uint8_t* street, int32_t pointIndex);
// The same at the street's point nearest to a map point.
MapString SpeedDataTextAt(const uint8_t* street, MapFile* map, MapPoint at);

// Closing a map drops the route and endpoints that use it (installed by
// InitRouting, called once at start).
void InitRouting();
