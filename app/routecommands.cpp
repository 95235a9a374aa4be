// The route in the shell: commands, pop-up choices, the route drawn on the
// map and the services routing asks of the program.
#include "app/routecommands.h"

#include <algorithm>
#include <vector>

#include "app/commands.h"
#include "app/routedialogs.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/render.h"
#include "display/view.h"
#include "gps/receiver.h"
#include "guidance/dirwindow.h"
#include "mapdata/mapfile.h"
#include "platform/ui/window.h"
#include "routing/route.h"
#include "search/search.h"

// ---------------------------------------------------------------------------
// The route as the renderer draws it.

static std::vector<RouteLegDraw> legs;
// These vectors own the storage behind the pointers in routeDraw and behind the record lists
// handed to the renderer. They are static so that the pointers outlive the call that returned
// them.
static std::vector<MapPoint> viaDraw;
static std::vector<const uint8_t*> mapRecords;
static RouteDraw routeDraw;

// Picks out the route's records that lie in one map, in route order. Each call refills the shared
// mapRecords, so a returned list holds until the next call; with no match the count is 0 and the
// pointer must not be read.
static const uint8_t* const* RecordsOfMap(const MapFile* map, int32_t* count) {
  mapRecords.clear();
  for (int32_t i = 0; i < route.recordCount; i++)
    if (route.recordMaps[i] == map) mapRecords.push_back(route.records[i]);
  *count = int32_t(mapRecords.size());
  return mapRecords.data();
}

// Rebuilds the drawing data from the route globals on each call, so it follows any change to them
// without being told. The result points into the static vectors and holds until the next call;
// null means there is no route.
static const RouteDraw* CurrentRoute() {
  if (!RoutePresent()) return nullptr;
  // One entry per step keeps leg i beside step i. The loop starts at 1, so with 3 steps entries 1
  // and 2 are filled and entry 0 stays blank.
  legs.assign(size_t(route.stepCount), RouteLegDraw{});
  for (int32_t i = 1; i < route.stepCount; i++) {
    const RouteStep& s = route.steps[i];
    legs[size_t(i)] = RouteLegDraw{s.record, s.map, s.fromIndex, s.atIndex};
  }
  viaDraw.clear();
  for (int32_t i = 0; i < viaCount; i++) viaDraw.push_back(viaPoints[i].position);
  routeDraw.legs = legs.data();
  routeDraw.legCount = route.stepCount;
  routeDraw.start = RouteEndDraw{routeStart.position, routeStart.origin, routeStart.atNode != 0,
                                 routeStart.pointIndex, routeStart.pointIndex2};
  routeDraw.destination = RouteEndDraw{routeDestination.position, routeDestination.origin,
                                       routeDestination.atNode != 0, routeDestination.pointIndex,
                                       routeDestination.pointIndex2};
  routeDraw.vias = viaDraw.data();
  routeDraw.viaCount = int32_t(viaDraw.size());
  routeDraw.linksOfMap = RecordsOfMap;
  return &routeDraw;
}

void FitRouteInView() {
  if (!RoutePresent()) return;
  // The box starts as the single point of the start's origin rather than as zeros, which would
  // stretch it to the map's zero point.
  MapRect box{routeStart.origin.x, routeStart.origin.y, routeStart.origin.x, routeStart.origin.y};
  auto grow = [&](MapPoint p) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  };
  grow(routeDestination.origin);
  for (int32_t i = 0; i < route.stepCount; i++) grow(route.steps[i].position);
  // The sums are made in 64 bits because two large coordinates can overflow 32: 2,000,000,000 +
  // 1,000,000,000 does not fit, but its half, 1,500,000,000, does.
  const MapPoint centre{int32_t((int64_t(box.minX) + box.maxX) / 2), int32_t((int64_t(box.minY) + box.maxY) / 2)};
  const int64_t w = int64_t(box.maxX) - box.minX, h = int64_t(box.maxY) - box.minY;
  // Each zoom step halves the extent on screen. A width of 1000 in a view 240 wide gives 1000,
  // 500, 250, 125, so z ends at 3. The search stops at 13 even if the route is still larger.
  int32_t z = 0;
  while (z < 13 && ((w >> z) > theView.width || (h >> z) > theView.mapHeight)) z++;
  // Width and height were measured along the map's own axes, so the chosen zoom fits only an
  // unrotated view.
  SetAngle(0);
  SetView(centre, z);
  Redraw(kRedrawFull);
}

// ---------------------------------------------------------------------------
// Hooks.

static bool FixForRouting(RouteFix* fix) {
  fix->valid = uiFix.valid != 0;
  fix->x = uiFix.x;
  fix->y = uiFix.y;
  fix->speedKmh = uiFix.speedKmh;
  // Routing gets -1 for a missing heading in place of the kNoHeading marker. A missing position is
  // told by fix->valid, not by the return value.
  fix->heading = uiFix.heading == kNoHeading ? -1 : int32_t(uiFix.heading);
  return true;
}

// A search's address hit as a route endpoint's street choice.
RouteHit RouteHitOfAddress(const AddressHit& a) {
  RouteHit h{};
  h.record = a.record;
  h.map = a.map;
  h.pointIndex = a.segmentStart;
  h.end0 = a.end0;
  h.end1 = a.end1;
  h.thousandths = a.fraction;
  h.resulting = a.position;
  h.side = uint8_t(a.family == 0 ? SideRight : a.family == 1 ? SideLeft : SideNone);
  // A house number of 12 gives "12 " before the street name; without a number of at least 1 the
  // text begins with "On ". With no record the prefix stands alone.
  if (a.houseNumber >= 1) {
    h.text.AppendNumber(a.houseNumber);
    h.text += " ";
  } else {
    h.text = "On ";
  }
  if (a.record) h.text += StreetDisplayName(a.record, false);
  return h;
}

static int32_t LookUpAddress(const char* line, RouteHit* hits, int32_t max) {
  ParsedAddress parsed;
  if (!ParseAddressLine(line, parsed)) return 0;
  AddressHit found[kMaxAddressHits];
  // The count is cut to the size of the array, so the loop below cannot read past found. The loop
  // also stops at max, the room in the caller's array.
  const int32_t n = std::min<int32_t>(SearchOpenMaps(parsed, found), kMaxAddressHits);
  int32_t k = 0;
  for (int32_t i = 0; i < n && k < max; i++) hits[k++] = RouteHitOfAddress(found[i]);
  return k;
}

static bool AskBothEndpoints() {
  // OK and Cancel with the information icon: OK stops here, Cancel too; the
  // caller's answer tells them apart.
  ShowInfo(textSetBothEndpoints);
  return true;
}

void InstallRouting() {
  InitRouting();
  // The flag is read at each call, so routing sees whether the receiver runs at that moment, not
  // at installation.
  routeHooks.gpsRunning = [] { return gpsReceiver.running.load(); };
  routeHooks.currentFix = FixForRouting;
  routeHooks.refresh = [] { Redraw(kRedrawFull); };
  routeHooks.askBothEndpoints = AskBothEndpoints;
  routeHooks.lookupAddress = LookUpAddress;
  renderHooks.route = CurrentRoute;
  interactionHooks.speedData = [](const uint8_t* street, const MapFile* map, MapPoint at) {
    return SpeedDataTextAt(street, const_cast<MapFile*>(map), at);
  };
  interactionHooks.routeStart = [](MapPoint at) { SetEndpointFromPoint(true, at, nullptr); };
  interactionHooks.routeDestination = [](MapPoint at) { SetEndpointFromPoint(false, at, nullptr); };
}

// ---------------------------------------------------------------------------
// Commands.

static void DeleteRoute() {
  ClearRoute();
  ClearEndpoint(routeStart);
  ClearEndpoint(routeDestination);
  viaCount = 0;
  Redraw(kRedrawFull);
}

bool HandleRouteCommand(int command) {
  switch (command) {
    case CmdFindRoute:
      ChooseRoute();
      return true;
    case CmdShowRoute:
      if (RoutePresent()) FitRouteInView();
      else Beep();
      return true;
    case CmdDirections:
      if (RoutePresent()) ShowDirections();
      else Beep();
      return true;
    case CmdDeleteRoute:
      DeleteRoute();
      return true;
    default:
      return false;
  }
}

// The map point under the pop-up.
static MapPoint PopupPoint() {
  // ScreenToMap converts in place. Working on a copy leaves the stored hit point in screen
  // coordinates, so a later command can convert it again.
  MapPoint p = interaction.hitPoint;
  ScreenToMap(p);
  return p;
}

// Sets an endpoint from the pop-up's object: a place by its own rules, else
// the street nearest the tapped point.
static bool SetFromPopup(bool isStart) {
  const uint8_t* r = interaction.hitObject;
  MapFile* m = const_cast<MapFile*>(interaction.hitMap);
  // The record and map are tested before RecordKind reads the record. If either is missing, the
  // tapped point decides instead.
  if (interaction.hitKind == kHitIcon && r && m && RecordKind(r) == 2) return SetEndpointFromPlace(isStart, r, m);
  return SetEndpointFromPoint(isStart, PopupPoint(), nullptr);
}

bool HandleRouteContextCommand(int command) {
  switch (command) {
    case CmdSetStart:
      SetFromPopup(true);
      Redraw(kRedrawFull);
      return true;
    case CmdSetDestination:
      SetFromPopup(false);
      return true;
    case CmdRouteTo: {
      // Without a destination nothing further is done, so a failed pick does not replace the start
      // or compute a route.
      if (!SetFromPopup(false)) return true;
      const bool gps = gpsReceiver.running.load();
      // A running receiver replaces a start chosen earlier with the current position. Without it,
      // the earlier start is used, and if there is none no route is computed.
      if (gps) SetCurrentPosition(true);
      if ((routeStart.status != EndpointNotSet || gps) && ComputeRoute()) FitRouteInView();
      return true;
    }
    case CmdRouteThrough: {
      const RouteHit hit = HitAtPoint(PopupPoint());
      if (CanAddVia(hit)) AddVia(hit);
      else Beep();
      return true;
    }
    case CmdRemoveRoutePoint:
      RemoveVia(interaction.hitIndex);
      return true;
    default:
      return false;
  }
}
