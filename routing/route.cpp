// Endpoints and via points, the route computation with its failure path, and
// re-routing from the GPS position.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/fatal.h"
#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "routing/search_internal.h"

// Keeps the start, the destination and an ordered list of via points, each tied to a street
// record, its map and point indexes, and turns them into the global route. Most setters drop the
// old route and via points, snap their input to a street and fill one endpoint. ComputeRoute first
// resolves endpoints marked as current position, then searches leg by leg through the via points
// and builds the steps from the joined hops. Failures inside the search and map decoding travel as
// RouteFailure exceptions while routeFailureMode is set, and are turned into codes or false here.
// Closing a map that any of this refers to resets the lot.
const char textLocationUnusable[] = "This location cannot be used.";
const char textSetBothEndpoints[] = "Please set both Start and Destination.";
const char textCurrentPosition[] = "Current Position";
const char textNoMemoryForRoute[] = "Insufficient Memory to find directions.";
const char textUnableToFindRoute[] = "Unable to Find Route.";
const char textThroughStreet[] = " Make sure point is on a through street";
// The %s is replaced by hand in RouteFailureText, not by a printf call.
const char textRouteError[] = "Error encountered processing directions. Code: %s";

// Hooks are optional: each is tested for null before it is called in this code.
RouteHooks routeHooks;
RouteEndpoint routeStart;
RouteEndpoint routeDestination;
// Entries 0 to viaCount - 1 are in use, in travel order; inserting and removing shift the rest so
// that no gap remains.
ViaPoint viaPoints[kMaxViaPoints];
int32_t viaCount = 0;

// ---------------------------------------------------------------------------
// Geometry helpers.

// Compass bearing (degrees clockwise from north) of the vector a -> b.
int32_t CompassBearing(MapPoint a, MapPoint b) {
  // Converted to double before subtracting, so distant coordinates cannot overflow.
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  if (dx == 0 && dy == 0) return 0;
  // With x as the first argument the angle counts clockwise from north: (1, 0) gives 90, east, and
  // (-1, 0) gives -90, made 270 below.
  int32_t d = int32_t(std::lround(std::atan2(dx, dy) * 180.0 / M_PI));
  d %= 360;
  if (d < 0) d += 360;
  return d;
}

static const char* const compassAbbreviations[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
const char* CompassAbbreviation(int32_t bearing) {
  bearing %= 360;
  if (bearing < 0) bearing += 360;
  // Adding 22 centres each 45 degree sector on its direction: 22 is still N, 23 is NE, and 350
  // gives 372 / 45 = 8, which wraps to N.
  return compassAbbreviations[((bearing + 22) / 45) % 8];
}

static bool RoutableMap(const MapFile* m) {
  return (m->flags & (MapKindRoutable64 | MapKindRoutable128)) && !(m->flags & MapFlagNotRoutable);
}

// Gives the primary name, or all names joined by '/'. A record whose primary name is empty or "Z"
// is shown as a roundabout or unnamed street, with its other names kept behind that when allNames
// is set.
MapString StreetDisplayName(const uint8_t* record, bool allNames) {
  MapString s = allNames ? MapString(RecordName(record)) : PrimaryName(record);
  MapString first = PrimaryName(record);
  if (first.IsEmpty() || first.Equals("Z")) {
    bool roundabout = false;
    MapFile* m = MapOfAddress(record);
    if (m) {
      EntryRef e = FirstEntry(m, record);
      // Only the record's first entry is looked at, and only if it is a node.
      roundabout = e && IsNode(e) && (SegmentFlags(e) & StretchRoundabout);
    }
    MapString unnamed(roundabout ? "Roundabout" : "Unnamed Street");
    if (!allNames) return unnamed;
    MapString rest = OtherNames(record);
    if (!rest.IsEmpty()) {
      // The map's own separator is used here so that the replacement at the end treats this name
      // like the others.
      unnamed += "|";
      unnamed += rest;
    }
    s = unnamed;
  }
  TitleCaseWords(s);
  if (allNames) ReplaceChar(s, '|', '/');
  return s;
}

// ---------------------------------------------------------------------------
// Nearest street.

StreetSnap NearestStreet(int32_t x, int32_t y, int32_t heading) {
  // Finds the street stretch with the lowest score around (x, y) in the open routable maps. The
  // score is the distance plus small penalties; a negative heading switches the direction penalty
  // off. A score of 1000 or more is not accepted, and found then stays false.
  StreetSnap r{};
  int32_t best = 1000;
  int32_t bestDedup = 0;
  for (MapFile* m = openMaps; m; m = m->next) {
    if (!RoutableMap(m)) continue;
    if (!(m->minX <= x + 10 && m->minY <= y + 10 && x - 10 < m->maxX && y - 10 < m->maxY)) continue;
    // A handicap of 10 units lets the same street from a map without this flag win when both lie
    // about equally near.
    const int32_t dedup = (m->flags & MapFlagJoinDedup) ? 10 : 0;
    for (int32_t k = 1; k <= SpatialBlockCount(m); k++) {
      // The cell boxes round down to 256 units: widen by a cell.
      if (!BlockContains(m, BlockEntryOf(m, k), x, y, best + 10 + 256)) continue;
      RecordWalk w;
      StartRecords(w, m, k);
      while (const uint8_t* rec = NextRecord(w)) {
        if (RecordKind(rec) != 8) continue;
        // The margin follows best, so the search box shrinks as nearer streets turn up.
        if (!RecordContains(m, rec, x, y, best + 10 + 256)) continue;
        int32_t count = 0;
        const MapPoint* pts = DecodeRecordPoints(m, rec, &count);
        if (count < 2) continue;
        // Copy: NodeAtOrBefore below may decode another record.
        for (int32_t i = 0; i + 1 < count; i++) {
          const MapPoint a = pts[i], b = pts[i + 1];
          MapPoint foot;
          const int32_t d = NearestOnSegment(a, b, MapPoint{x, y}, &foot) + dedup;
          // The heading penalty below is never negative, so a piece that loses on distance alone
          // can be dropped before the costlier node lookup.
          if (d >= best) continue;
          int32_t dd = d;
          if (heading >= 0) {
            const EntryRef node = NodeAtOrBefore(m, rec, i);
            const uint8_t f = SegmentFlags(node);
            int32_t bearing = CompassBearing(a, b);
            // In the 0x30 bits, 0x10 means travel against the point order, 0x20 along it and 0x30
            // both ways.
            if ((f & 0x30) == 0x10) bearing += 180;
            // 24 when the street runs along the heading, 0 when it crosses it, -24 when it runs
            // opposite. A two-way street takes the absolute value, so either direction suits it.
            int32_t a24 = int32_t(std::lround(24.0 * std::cos((heading - bearing) * M_PI / 180.0)));
            if ((f & 0x30) == 0x30) a24 = std::abs(a24);
            // Adds 0 for a matching direction, 24 for a crossing street and 48 for a one-way
            // street against the heading. A wrong-way carriageway 5 units off scores 53 and loses
            // to a matching one at 40.
            dd = d - a24 + 24;
            // a and b are copies, but the loop reads pts again for the next piece, so it is
            // fetched anew.
            pts = DecodeRecordPoints(m, rec, &count);
            if (dd >= best) continue;
          }
          best = dd;
          bestDedup = dedup;
          r.found = true;
          r.record = rec;
          r.map = m;
          r.pointIndex = i;
          r.point = foot;
          // The side is relative to the record's point order, not to the direction of travel.
          r.side = LeftOrOn(a, b, MapPoint{x, y}) ? SideLeft : SideRight;
          // Reports the real distance without either penalty; SetEndpointFromGps compares it with
          // a limit.
          r.distance = d - dedup;
        }
      }
    }
  }
  (void)bestDedup;
  return r;
}

// ---------------------------------------------------------------------------
// Setters.

void ClearEndpoint(RouteEndpoint& e) {
  MapString name;
  e.name = name;
  e.record = nullptr;
  e.map = nullptr;
  e.position = e.origin = MapPoint{0, 0};
  e.pointIndex = e.pointIndex2 = 0;
  e.side = e.status = e.directionPreference = e.atNode = 0;
}

static void ClearVias() { viaCount = 0; }

// Only setting the destination refreshes the display.
static void AfterSet(bool isStart) {
  if (!isStart && routeHooks.refresh) routeHooks.refresh();
}

static RouteEndpoint& EndpointOf(bool isStart) { return isStart ? routeStart : routeDestination; }

// Leaves the endpoint empty instead of restoring what it held before; quiet suppresses just the
// message.
static void Unusable(bool isStart, bool quiet) {
  ClearEndpoint(EndpointOf(isStart));
  if (!quiet) ShowInfo(textLocationUnusable);
}

// The old route and via points go before the hit is checked, so a rejected hit loses them too.
bool SetEndpointFromHit(bool isStart, const RouteHit& hit) {
  ClearRoute();
  ClearVias();
  RouteEndpoint& e = EndpointOf(isStart);
  ClearEndpoint(e);
  if (!hit.record || !hit.map || RecordKind(hit.record) != 8) {
    Unusable(isStart, false);
    return false;
  }
  const int32_t t = hit.thousandths;
  e.record = hit.record;
  e.map = hit.map;
  // Interpolates along the piece in thousandths, rounding by the added 500: from 100 to 300 at t =
  // 250 gives 100 + 50500 / 1000 = 150. The 64-bit product keeps long pieces from overflowing.
  e.position.x = hit.end0.x + int32_t((int64_t(hit.end1.x - hit.end0.x) * t + 500) / 1000);
  e.position.y = hit.end0.y + int32_t((int64_t(hit.end1.y - hit.end0.y) * t + 500) / 1000);
  // origin is the place that was meant, position the matching point on the street.
  e.origin = hit.resulting;
  e.pointIndex = uint16_t(hit.pointIndex);
  e.pointIndex2 = uint16_t(hit.pointIndex + 1);
  e.side = hit.side;
  e.status = EndpointSet;
  e.name = hit.text;
  AfterSet(isStart);
  return true;
}

bool SetEndpointFromPoint(bool isStart, MapPoint at, const char* name) {
  ClearRoute();
  ClearVias();
  RouteEndpoint& e = EndpointOf(isStart);
  ClearEndpoint(e);
  const StreetSnap s = NearestStreet(at.x, at.y, -1);
  if (!s.found) {
    Unusable(isStart, false);
    return false;
  }
  e.record = s.record;
  e.map = s.map;
  e.position = s.point;
  e.origin = at;
  e.pointIndex = uint16_t(s.pointIndex);
  e.pointIndex2 = uint16_t(s.pointIndex + 1);
  e.side = s.side;
  e.status = EndpointSet;
  // A missing or empty name is replaced by "On " and the street's name.
  if (name && *name) {
    e.name = name;
  } else {
    e.name = "On ";
    e.name += StreetDisplayName(s.record, false);
  }
  AfterSet(isStart);
  return true;
}

// Prefers a street found through the place's address over the street that merely lies nearest,
// which can be the wrong one. Without a usable address it snaps the place's point like
// SetEndpointFromPoint.
bool SetEndpointFromPlace(bool isStart, const uint8_t* placeRecord, MapFile* placeMap) {
  if (!placeRecord || !placeMap) {
    Unusable(isStart, false);
    return false;
  }
  // The place's position is its first point.
  int32_t count = 0;
  const MapPoint* p = DecodeRecordPoints(placeMap, placeRecord, &count);
  if (count < 1) {
    Unusable(isStart, false);
    return false;
  }
  // Copied because the lookups below may decode other records.
  const MapPoint at = p[0];
  MapString name = FieldOf(RecordName(placeRecord), 1);
  const MapString address = FieldOf(RecordName(placeRecord), 2);
  if (!address.IsEmpty()) {
    name += " ";
    name += address;
  }
  TitleCaseWords(name);
  // A place whose address names a street lies on that street, when the
  // street is near enough.
  if (!address.IsEmpty() && routeHooks.lookupAddress) {
    RouteHit hits[16];
    const int32_t n = routeHooks.lookupAddress(address.text, hits, 16);
    // Takes the hit closest to the place, and only one nearer than 2000 units, so an address of
    // the same name elsewhere is ignored.
    int32_t best = -1, bestDistance = 2000;
    for (int32_t i = 0; i < n; i++) {
      const MapFile* m = hits[i].map;
      if (!m || !RoutableMap(m) || !hits[i].record) continue;
      if (!(m->minX - 10 <= at.x && at.x <= m->maxX + 10 && m->minY - 10 <= at.y && at.y <= m->maxY + 10)) continue;
      const int32_t d = IntHypot(hits[i].resulting.x - at.x, hits[i].resulting.y - at.y);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    if (best >= 0) {
      RouteHit hit = hits[best];
      // The endpoint shows the place's name, not the address text the lookup returned.
      hit.text = name;
      return SetEndpointFromHit(isStart, hit);
    }
  }
  return SetEndpointFromPoint(isStart, at, name.text);
}

// Sets the endpoint at the point of street a that comes closest to a point of street b; both
// records must belong to map.
bool SetEndpointFromIntersection(bool isStart, MapFile* map, const uint8_t* a, const uint8_t* b,
                                 const char* text) {
  ClearRoute();
  ClearVias();
  RouteEndpoint& e = EndpointOf(isStart);
  ClearEndpoint(e);
  if (!map || !a || !b) {
    Unusable(isStart, false);
    return false;
  }
  int32_t nb = 0;
  const MapPoint* pb = DecodeRecordPoints(map, b, &nb);
  // Street b's points are copied because decoding a next may reuse the same buffer. At least one
  // element is allocated even for an empty record.
  MapPoint* bs = AllocateArray<MapPoint>(size_t(nb > 0 ? nb : 1));
  std::memcpy(bs, pb, size_t(nb) * sizeof(MapPoint));
  int32_t na = 0;
  const MapPoint* pa = DecodeRecordPoints(map, a, &na);
  int32_t bestSum = INT32_MAX, bestIndex = -1;
  for (int32_t i = 0; i < na; i++)
    for (int32_t j = 0; j < nb; j++) {
      // Compares every pair by |dx| + |dy|, so a crossing need not share an identical point; a
      // smallest sum of 1000 or more is refused below.
      const int32_t s = std::abs(pa[i].x - bs[j].x) + std::abs(pa[i].y - bs[j].y);
      if (s < bestSum) { bestSum = s; bestIndex = i; }
    }
  const MapPoint found = bestIndex >= 0 ? pa[bestIndex] : MapPoint{0, 0};
  FreeBlock(bs);
  if (na < 2 || bestIndex < 0 || bestSum >= 1000) {
    Unusable(isStart, false);
    return false;
  }
  e.record = a;
  e.map = map;
  e.position = e.origin = found;
  // Both indexes name the same point: with atNode set the endpoint is a point, not a stretch
  // between two.
  e.pointIndex = e.pointIndex2 = uint16_t(bestIndex);
  e.side = SideNone;
  e.atNode = 1;
  e.status = EndpointSet;
  e.name = text ? text : "";
  AfterSet(isStart);
  return true;
}

// The name of a GPS endpoint: the street, and the nearest cross street.
static MapString GpsEndpointName(const StreetSnap& s) {
  MapString name = StreetDisplayName(s.record, false);
  const EntryRef n1 = NodeAtOrBefore(s.map, s.record, s.pointIndex);
  const EntryRef n2 = NextNode(n1);
  EntryRef node = n1;
  MapPoint p1 = Position(n1);
  if (n2) {
    const MapPoint p2 = Position(n2);
    // Describes the position from the nearer end of its stretch; n2 is missing at the end of the
    // street.
    if (IntHypot(p2.x - s.point.x, p2.y - s.point.y) < IntHypot(p1.x - s.point.x, p1.y - s.point.y)) {
      node = n2;
      p1 = p2;
    }
  }
  EntryRef targets[kMaxLinks];
  uint8_t permissions[kMaxLinks];
  const int32_t n = DecodeLinks(node, targets, permissions);
  for (int32_t i = 0; i < n; i++) {
    if (!(permissions[i] & 0xF0)) continue;
    const MapString cross = StreetDisplayName(RecordOf(targets[i]), false);
    // A link to the same name is the street going on, not a cross street. The first link with
    // another name is used.
    if (CompareNames(cross.text, name.text) == 0) continue;
    const int32_t d = IntHypot(s.point.x - p1.x, s.point.y - p1.y);
    // Within 200 units the name reads "Main St at Oak St", farther off "Main St NE of Oak St",
    // with the direction seen from the crossing.
    if (d <= 200) {
      name += " at ";
    } else {
      name += " ";
      name += CompassAbbreviation(CompassBearing(p1, s.point));
      name += " of ";
    }
    name += cross;
    break;
  }
  return name;
}

// Snaps an endpoint to the GPS position. With quiet set, as in re-routing, no message is shown and
// the via points still ahead survive. Without a valid fix or a street nearby nothing is changed.
bool SetEndpointFromGps(bool isStart, bool quiet) {
  RouteFix fix{};
  if (!routeHooks.currentFix || !routeHooks.currentFix(&fix) || !fix.valid) {
    if (!quiet) ShowInfo(textLocationUnusable);
    return false;
  }
  // The heading counts only for the start and from 20 km/h up; otherwise the nearest street wins
  // on distance alone.
  const bool useHeading = isStart && fix.speedKmh >= 20 && fix.heading >= 0;
  const StreetSnap s = NearestStreet(fix.x, fix.y, useHeading ? fix.heading : -1);
  if (!s.found) {
    if (!quiet) ShowInfo(textLocationUnusable);
    return false;
  }
  // Has to come before ClearRoute: DropPassedVias reads the steps of the route being replaced.
  if (quiet) DropPassedVias();
  else ClearVias();
  ClearRoute();
  RouteEndpoint& e = EndpointOf(isStart);
  ClearEndpoint(e);
  // A moving vehicle, or one within 20 units of a street, counts as being on it. Otherwise the
  // real position and the side of the street are kept.
  const bool onStreet = isStart && (fix.speedKmh >= 20 || s.distance < 21);
  e.name = GpsEndpointName(s);
  e.record = s.record;
  e.map = s.map;
  e.position = s.point;
  e.pointIndex = uint16_t(s.pointIndex);
  e.pointIndex2 = uint16_t(s.pointIndex + 1);
  e.status = EndpointSet;
  if (onStreet) {
    e.origin = s.point;
    e.side = SideNone;
    if (fix.speedKmh >= 10 && fix.heading >= 0) {
      int32_t count = 0;
      const MapPoint* pts = DecodeRecordPoints(s.map, s.record, &count);
      const int32_t bearing = CompassBearing(pts[s.pointIndex], pts[s.pointIndex + 1]);
      // Brings the angle between heading and street into -180 to 180: heading 10 on bearing 350
      // gives -340, then 20. Less than 90 either way means travel along the point order (2), the
      // rest against it (1).
      int32_t diff = (fix.heading - bearing) % 360;
      if (diff > 180) diff -= 360;
      if (diff <= -180) diff += 360;
      e.directionPreference = std::abs(diff) < 90 ? 2 : 1;
    }
  } else {
    e.origin = MapPoint{fix.x, fix.y};
    e.side = s.side;
  }
  AfterSet(isStart);
  return true;
}

// Only marks the endpoint; the fix itself is taken in ResolveEndpoints when a route is computed.
void SetCurrentPosition(bool isStart) {
  ClearRoute();
  ClearVias();
  RouteEndpoint& e = EndpointOf(isStart);
  ClearEndpoint(e);
  e.status = EndpointCurrentPosition;
  e.name = textCurrentPosition;
}

// Returns 1 when both endpoints are set. Otherwise it returns 0, or -1 when the askBothEndpoints
// hook returns false; ComputeRoute stops on either.
int32_t ResolveEndpoints() {
  const bool gps = routeHooks.gpsRunning && routeHooks.gpsRunning();
  // A start the user left open becomes the current position while the GPS runs.
  if (routeStart.status == EndpointNotSet && gps) {
    routeStart.status = EndpointCurrentPosition;
    routeStart.name = textCurrentPosition;
  }
  if (routeStart.status == EndpointCurrentPosition || routeDestination.status == EndpointCurrentPosition) {
    if (routeHooks.waitForFix && !routeHooks.waitForFix()) return 0;
    // Keep the via points of the user's route.
    ViaPoint saved[kMaxViaPoints];
    const int32_t savedCount = viaCount;
    // SetEndpointFromGps clears the via points when not quiet, so they are put back once both
    // endpoints are resolved.
    std::memcpy(saved, viaPoints, sizeof(saved));
    if (routeStart.status == EndpointCurrentPosition && !SetEndpointFromGps(true, false)) return 0;
    if (routeDestination.status == EndpointCurrentPosition && !SetEndpointFromGps(false, false)) return 0;
    std::memcpy(viaPoints, saved, sizeof(saved));
    viaCount = savedCount;
  }
  if (routeStart.status == EndpointSet && routeDestination.status == EndpointSet) return 1;
  if (routeHooks.askBothEndpoints) return routeHooks.askBothEndpoints() ? 0 : -1;
  ShowInfo(textSetBothEndpoints);
  return 0;
}

// ---------------------------------------------------------------------------
// Via points.

static bool ViaNodes(const RouteHit& hit, EntryRef* n1, EntryRef* n2) {
  *n1 = NodeAtOrBefore(hit.map, hit.record, hit.pointIndex);
  *n2 = NextNode(*n1);
  // False at the end of a street, where no stretch follows the node.
  return bool(*n2);
}

// Runs f so that a Fatal raised inside arrives as RouteFailure and counts as false. The previous
// mode is restored, which lets calls nest. f is a plain function pointer, so the lambdas passed in
// cannot capture and get their arguments through arg.
static bool FatalSafe(bool (*f)(const void*), const void* arg) {
  const bool saved = routeFailureMode;
  routeFailureMode = true;
  bool ok = false;
  try {
    ok = f(arg);
  } catch (const RouteFailure&) {
    ok = false;
  }
  routeFailureMode = saved;
  return ok;
}

bool CanAddVia(const RouteHit& hit) {
  if (routeStart.status == EndpointNotSet || routeDestination.status == EndpointNotSet) return false;
  if (!hit.record || !hit.map || RecordKind(hit.record) != 8) return false;
  if (viaCount >= kMaxViaPoints) return false;
  return FatalSafe(
      [](const void* p) {
        const RouteHit& h = *static_cast<const RouteHit*>(p);
        EntryRef n1, n2;
        if (!ViaNodes(h, &n1, &n2)) return false;
        const int32_t first = EntryIndex(n1), second = EntryIndex(n2);
        // Refuses a stretch that already holds an endpoint. The range is half-open: with nodes at
        // 3 and 7 an endpoint at index 5 blocks it, one at 7 does not.
        for (const RouteEndpoint* e : {&routeStart, &routeDestination})
          if (e->record == h.record && e->pointIndex >= first && e->pointIndex < second) return false;
        for (int32_t i = 0; i < viaCount; i++)
          if (viaPoints[i].record == h.record && viaPoints[i].firstIndex == first) return false;
        return true;
      },
      &hit);
}

// Fills a via point from a hit: the middle of its stretch by path length.
static bool FillVia(ViaPoint& v, const RouteHit& hit) {
  EntryRef n1, n2;
  if (!ViaNodes(hit, &n1, &n2)) return false;
  const int32_t first = EntryIndex(n1), second = EntryIndex(n2);
  int32_t count = 0;
  const MapPoint* pts = DecodeRecordPoints(hit.map, hit.record, &count);
  // Both nodes must be real points of the record, because the loops below read up to index second.
  if (second >= count) return false;
  int64_t total = 0;
  for (int32_t i = first; i < second; i++) total += IntHypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
  int64_t half = total / 2;
  MapPoint mid = pts[first];
  for (int32_t i = first; i < second; i++) {
    const int32_t piece = IntHypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
    // Uses up half the length piece by piece: with pieces of 30 and 70, half is 50, so 20 remains
    // and the middle lies 20/70 along the second piece.
    if (half <= piece) {
      // A piece of no length would divide by zero; its own point serves as the middle.
      if (piece > 0) {
        mid.x = pts[i].x + int32_t(int64_t(pts[i + 1].x - pts[i].x) * half / piece);
        mid.y = pts[i].y + int32_t(int64_t(pts[i + 1].y - pts[i].y) * half / piece);
      } else {
        mid = pts[i];
      }
      break;
    }
    half -= piece;
  }
  v.record = hit.record;
  v.map = hit.map;
  v.position = mid;
  v.firstIndex = int16_t(first);
  v.secondIndex = int16_t(second);
  return true;
}

static int32_t Dist(MapPoint a, MapPoint b) { return IntHypot(a.x - b.x, a.y - b.y); }

// Builds a hit as if the user had picked the street nearest to at. When there is none, the hit
// comes back with a null record, which the setters and via functions refuse.
RouteHit HitAtPoint(MapPoint at) {
  RouteHit hit{};
  const StreetSnap s = NearestStreet(at.x, at.y, -1);
  if (!s.found) return hit;
  int32_t count = 0;
  const MapPoint* pts = DecodeRecordPoints(s.map, s.record, &count);
  hit.record = s.record;
  hit.map = s.map;
  hit.pointIndex = s.pointIndex;
  hit.end0 = pts[s.pointIndex];
  hit.end1 = pts[s.pointIndex + 1];
  const int32_t len = Dist(hit.end0, hit.end1);
  // The share of the piece before the foot point: 30 of 120 units gives 250. SetEndpointFromHit
  // turns it back into a position.
  hit.thousandths = len > 0 ? int32_t(int64_t(Dist(hit.end0, s.point)) * 1000 / len) : 0;
  hit.resulting = at;
  hit.side = s.side;
  hit.text = "On ";
  hit.text += StreetDisplayName(s.record, false);
  return hit;
}

// Adds at the end without the checks of CanAddVia and without computing a route, unlike AddVia.
bool AppendVia(const RouteHit& hit) {
  if (!hit.record || !hit.map || viaCount >= kMaxViaPoints) return false;
  ViaPoint v{};
  struct Args { ViaPoint* v; const RouteHit* h; } args{&v, &hit};
  if (!FatalSafe([](const void* p) {
        const Args& a = *static_cast<const Args*>(p);
        return FillVia(*a.v, *a.h);
      }, &args))
    return false;
  viaPoints[viaCount++] = v;
  return true;
}

// Inserts the via point where it lengthens the way least, then recomputes. If no route results, it
// is taken out again and the former route is computed anew.
bool AddVia(const RouteHit& hit) {
  if (!CanAddVia(hit)) return false;
  ViaPoint v{};
  struct Args { ViaPoint* v; const RouteHit* h; } args{&v, &hit};
  if (!FatalSafe([](const void* p) {
        const Args& a = *static_cast<const Args*>(p);
        return FillVia(*a.v, *a.h);
      }, &args))
    return false;
  int32_t bestSlot = 0;
  int64_t bestDetour = INT64_MAX;
  for (int32_t s = 0; s <= viaCount; s++) {
    const MapPoint p = s == 0 ? routeStart.position : viaPoints[s - 1].position;
    const MapPoint q = s == viaCount ? routeDestination.position : viaPoints[s].position;
    // The extra way of going p, via, q instead of p, q, in straight lines: 60 + 70 - 100 = 30. On
    // a tie the earlier slot stays.
    const int64_t detour = int64_t(Dist(q, v.position)) - Dist(q, p) + Dist(v.position, p);
    if (detour < bestDetour) { bestDetour = detour; bestSlot = s; }
  }
  // Moves the tail from the back so that no entry is overwritten before it is copied; CanAddVia
  // has made sure there is room for one more.
  for (int32_t i = viaCount; i > bestSlot; i--) viaPoints[i] = viaPoints[i - 1];
  viaPoints[bestSlot] = v;
  viaCount++;
  if (!ComputeRoute()) {
    for (int32_t i = bestSlot; i + 1 < viaCount; i++) viaPoints[i] = viaPoints[i + 1];
    viaCount--;
    ComputeRoute();
    return false;
  }
  return true;
}

void RemoveVia(int32_t i) {
  if (i < 0 || i >= viaCount) return;
  for (int32_t k = i; k + 1 < viaCount; k++) viaPoints[k] = viaPoints[k + 1];
  viaCount--;
  ComputeRoute();
}

// Does not recompute the route; if the hit yields no stretch, the old via point stays.
void ReplaceVia(int32_t i, const RouteHit& hit) {
  if (i < 0 || i >= viaCount) return;
  ViaPoint v{};
  struct Args { ViaPoint* v; const RouteHit* h; } args{&v, &hit};
  if (FatalSafe([](const void* p) {
        const Args& a = *static_cast<const Args*>(p);
        return FillVia(*a.v, *a.h);
      }, &args))
    viaPoints[i] = v;
}

// Distance from p to the piece a-b.
static int32_t DistanceToPiece(MapPoint a, MapPoint b, MapPoint p) {
  MapPoint q;
  return NearestOnSegment(a, b, p, &q);
}

// Removes the via points already behind the vehicle, in two passes: first by the route steps still
// ahead, then by where the GPS position lies between the remaining ones. It needs the old route,
// so call it before ClearRoute.
void DropPassedVias() {
  if (viaCount == 0 || !RoutePresent()) return;
  const int32_t current = routeHooks.guidanceStep ? routeHooks.guidanceStep() : 0;
  // scan is shared by all via points and only moves towards the start, so they must be found in
  // route order.
  int32_t scan = route.stepCount - 1;
  int32_t keep = viaCount;  // via points [viaCount - keep, viaCount) are still ahead
  keep = 0;
  for (int32_t v = viaCount - 1; v >= 0; v--) {
    const ViaPoint& via = viaPoints[v];
    bool found = false;
    for (; scan >= current && scan >= 0; scan--) {
      const RouteStep& s = route.steps[scan];
      // Either direction counts, since a stretch may be driven against its point order.
      if (s.record == via.record &&
          ((s.fromIndex == via.firstIndex && s.atIndex == via.secondIndex) ||
           (s.fromIndex == via.secondIndex && s.atIndex == via.firstIndex))) {
        found = true;
        break;
      }
    }
    // Going backwards, the first via point not found ahead has been passed, and so have all before
    // it. With three via points and the last two found, keep is 2 and one is dropped.
    if (!found) break;
    keep++;
  }
  const int32_t drop = viaCount - keep;
  for (int32_t i = 0; i < keep; i++) viaPoints[i] = viaPoints[i + drop];
  viaCount = keep;
  RouteFix fix{};
  if (viaCount > 0 && routeHooks.currentFix && routeHooks.currentFix(&fix) && fix.valid) {
    const MapPoint f{fix.x, fix.y};
    // The via points are dropped only if a later piece is nearer to the vehicle than the first via
    // point by more than 1 unit.
    int32_t best = Dist(viaPoints[0].position, f) - 1;
    int32_t winner = 0;
    for (int32_t k = 1; k <= viaCount; k++) {
      const MapPoint a = viaPoints[k - 1].position;
      const MapPoint b = k == viaCount ? routeDestination.position : viaPoints[k].position;
      const int32_t d = DistanceToPiece(a, b, f);
      // Piece k runs from via point k - 1 to the next one or the destination. Being nearest to it
      // means the k via points up to its start are passed.
      if (d < best) { best = d; winner = k; }
    }
    for (int32_t i = 0; i + winner < viaCount; i++) viaPoints[i] = viaPoints[i + winner];
    viaCount -= winner;
  }
}

// Swaps the endpoints and turns the order of the via points round, then adapts those on one-way
// streets. It does not compute the new route.
void Reverse() {
  ClearRoute();
  RouteEndpoint t = routeStart;
  routeStart = routeDestination;
  routeDestination = t;
  for (int32_t i = 0, j = viaCount - 1; i < j; i++, j--) {
    ViaPoint v = viaPoints[i];
    viaPoints[i] = viaPoints[j];
    viaPoints[j] = v;
  }
  // A via point on a one-way stretch moves to a matching carriageway nearby.
  for (int32_t i = 0; i < viaCount; i++) {
    struct Args { int32_t i; } args{i};
    FatalSafe([](const void* p) {
      const int32_t i = static_cast<const Args*>(p)->i;
      ViaPoint& v = viaPoints[i];
      MapFile* m = v.map;
      const EntryRef n1 = NodeAtOrBefore(m, v.record, v.firstIndex);
      const uint8_t f = SegmentFlags(n1);
      // A two-way stretch can be driven in reverse as it is.
      if ((f & 0x30) == 0x30) return false;
      int32_t count = 0;
      const MapPoint* pts = DecodeRecordPoints(m, v.record, &count);
      if (v.secondIndex >= count) return false;
      // The wanted direction is opposite to the traffic on the old stretch. Traffic against the
      // points (0x10) makes that the bearing itself; traffic along them (0x20) needs the half
      // turn.
      int32_t travel = CompassBearing(pts[v.firstIndex], pts[v.secondIndex]);
      if ((f & 0x30) == 0x20) travel += 180;  // reversed travel direction wanted
      const MapPoint at = v.position;
      // Accepts a carriageway at most 200 units away, and from then on only a nearer one.
      int32_t best = 201;
      RouteHit hit{};
      for (int32_t k = 1; k <= SpatialBlockCount(m); k++) {
        if (!BlockContains(m, BlockEntryOf(m, k), at.x, at.y, 200 + 256)) continue;
        RecordWalk w;
        StartRecords(w, m, k);
        while (const uint8_t* rec = NextRecord(w)) {
          if (RecordKind(rec) != 8 || rec == v.record) continue;
          if (!RecordContains(m, rec, at.x, at.y, 200 + 256)) continue;
          int32_t n = 0;
          DecodeRecordPoints(m, rec, &n);
          for (int32_t j = 0; j + 1 < n; j++) {
            // Decoded again for each piece, because the NodeAtOrBefore call below may have
            // replaced the points.
            const MapPoint* q = DecodeRecordPoints(m, rec, &n);
            const MapPoint a = q[j], b = q[j + 1];
            MapPoint foot;
            const int32_t d = NearestOnSegment(a, b, at, &foot);
            if (d >= best) continue;
            const uint8_t g = SegmentFlags(NodeAtOrBefore(m, rec, j));
            // Only one-way stretches qualify as the other carriageway.
            if ((g & 0x30) == 0x30 || (g & 0x30) == 0) continue;
            int32_t dir = CompassBearing(a, b);
            if ((g & 0x30) == 0x10) dir += 180;
            int32_t diff = (dir - travel) % 360;
            if (diff > 180) diff -= 360;
            if (diff <= -180) diff += 360;
            // The traffic there must run within 45 degrees of the wanted direction, which rules
            // out cross streets and ramps turning away.
            if (std::abs(diff) > 45) continue;
            best = d;
            hit.record = rec;
            hit.map = m;
            hit.pointIndex = j;
          }
        }
      }
      if (!hit.record) return false;
      // Record, map and point index are all FillVia needs from the hit. Without a match the via
      // point keeps its old stretch.
      ReplaceVia(i, hit);
      return true;
    }, &args);
  }
}

// ---------------------------------------------------------------------------
// The computation.

RouteOptions RouteOptionsFromSettings() {
  RouteOptions o{};
  // Settings out of range fall back to a valid choice: an effort above 4 becomes 2, a freeway
  // setting above 2 becomes 0.
  o.effort = settings.routeEffort <= 4 ? settings.routeEffort : 2;
  o.shortest = settings.routeShortest ? 1 : 0;
  o.freeways = settings.freeways <= 2 ? settings.freeways : 0;
  o.avoidTolls = settings.avoidTolls ? 1 : 0;
  o.exact = false;
  return o;
}

MapString RouteFailureText(int32_t code, bool withVias) {
  if (code == kRouteOutOfMemory) return MapString(textNoMemoryForRoute);
  if (code == kRouteNoPath) {
    MapString s(textUnableToFindRoute);
    if (withVias) s += textThroughStreet;
    return s;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", int(code));
  MapString s(textRouteError);
  // Puts the number in place of the two characters "%s", so code 12 ends the text with "Code: 12".
  // The hint about through streets above is given only when via points are in use.
  const char* at = std::strstr(s.text, "%s");
  MapString out;
  out.Assign(s.text, int32_t(at - s.text));
  out += number;
  out += at + 2;
  return out;
}

static LegStart StartOf(const RouteEndpoint& e) {
  LegStart s{};
  s.record = e.record;
  s.map = e.map;
  s.pointIndex = e.pointIndex;
  s.position = e.position;
  s.atNode = e.atNode != 0;
  s.directionPreference = e.directionPreference;
  return s;
}

static LegTarget TargetOf(const RouteEndpoint& e) {
  return LegTarget{e.record, e.map, e.pointIndex, e.position, e.atNode != 0};
}

// All legs; the hops go to *out (heap). Raises codes through Fatal.
static bool FindPathThroughVias(const RouteOptions& options, RouteSearchResult& out) {
  if (!routeStart.record || !routeStart.map || !routeDestination.record || !routeDestination.map) return false;
  RouteHop* all = nullptr;
  int32_t total = 0;
  uint32_t cost = 0;
  // Frees the hops gathered so far when a leg fails or throws. It holds the address of all, so it
  // follows each new block; clearing all at the end hands the hops to the caller.
  struct Guard {
    RouteHop** p;
    ~Guard() { if (*p) FreeBlock(*p); }
  } guard{&all};
  // One leg per via point and a last one to the destination, so there is at least one.
  for (int32_t j = 0; j <= viaCount; j++) {
    LegTarget target;
    if (j < viaCount) {
      const ViaPoint& v = viaPoints[j];
      const EntryRef n1 = NodeAtOrBefore(v.map, v.record, v.firstIndex);
      const EntryRef n2 = NextNode(n1);
      if (!n2) Fatal(kRouteNoNodeAfter);
      const MapPoint p1 = Position(n1), p2 = Position(n2);
      const MapPoint t = j + 1 < viaCount ? viaPoints[j + 1].position : routeDestination.position;
      MapPoint pos = v.position;
      const int32_t dA = Dist(p2, t), dB = Dist(p1, t), L = Dist(p2, p1);
      if (L > 0) {
        // Moves the target along its stretch towards the end farther from the next goal, so that
        // the leg tends to enter there and drive through. With p1 = (0, 0), p2 = (100, 0) and the
        // goal at (300, 0), tt is (200 - 300) / 2 = -50, and the middle at x = 50 moves to 1.
        const int64_t tt = (int64_t(dA) - dB) / 2;
        pos.x += int32_t((int64_t(p2.x - p1.x) * tt + L / 2) / L);
        pos.y += int32_t((int64_t(p2.y - p1.y) * tt + L / 2) / L);
      }
      target = LegTarget{v.record, v.map, v.firstIndex, pos, false};
    } else {
      target = TargetOf(routeDestination);
    }
    LegStart start{};
    RouteHop startHop{};
    const RouteHop* blocked = nullptr;
    int32_t blockedCount = 0;
    if (j == 0) {
      start = StartOf(routeStart);
    } else {
      // A later leg starts from the last hop of the one before, not from a position, so the route
      // runs on through the via point.
      startHop = all[total - 1];
      start.hop = &startHop;
      // Hands over up to 32 hops before that last one as blocked: with total 50 they are hops 17
      // to 48.
      blockedCount = std::min<int32_t>(total - 1, 32);
      blocked = all + (total - 1 - blockedCount);
    }
    LegResult leg{};
    if (!FindLeg(options, start, target, blocked, blockedCount, leg)) return false;
    // A later leg begins with the hop the previous one ended on, so the two are laid over each
    // other: 10 hops and a leg of 5 make 14.
    const int32_t skip = j == 0 ? 0 : 1;
    RouteHop* grown = static_cast<RouteHop*>(Allocate(size_t(total + leg.count - skip) * sizeof(RouteHop)));
    if (total) std::memcpy(grown, all, size_t(total) * sizeof(RouteHop));
    std::memcpy(grown + total - skip, leg.hops, size_t(leg.count) * sizeof(RouteHop));
    FreeBlock(leg.hops);
    FreeAndClear(all);
    all = grown;
    total += leg.count - skip;
    cost += leg.cost;
  }
  out.hops = all;
  out.count = total;
  out.cost = cost;
  all = nullptr;
  return true;
}

RouteSearchResult RunRouteSearch(const RouteOptions& options) {
  RouteSearchResult r{};
  const RouteEndpoint savedDestination = routeDestination;
  Wait(1);
  const bool savedMode = routeFailureMode;
  routeFailureMode = true;
  try {
    if (!FindPathThroughVias(options, r)) {
      r.code = kRouteNoPath;
    } else if (!EnsureMemoryReserve()) {
      // Thrown inside the try, so a route that used up the memory reserve fails like any other.
      Fatal(kRouteOutOfMemory);
    }
  } catch (const RouteFailure& f) {
    r.code = f.code;
  } catch (const std::bad_alloc&) {
    r.code = kRouteOutOfMemory;
  }
  if (r.code != 0) {
    FreeAndClear(r.hops);
    r.count = 0;
  }
  // Done after success and failure alike; the returned hops are separate heap blocks and outlive
  // the arena.
  ArenaReleaseAll(workArena);
  routeFailureMode = savedMode;
  routeDestination = savedDestination;
  Wait(0);
  return r;
}

// Replaces the global route and returns 0 or a failure code; no message is shown, so callers
// choose whether to report it. After a failure the route is empty.
int32_t ComputeRouteWith(const RouteOptions& options) {
  if (routeHooks.clearFound) routeHooks.clearFound();
  ClearRoute();
  RouteSearchResult r = RunRouteSearch(options);
  if (r.code != 0) return r.code;
  int32_t code = 0;
  // Building and analysing steps can raise failures too, after RunRouteSearch has already restored
  // the mode.
  const bool savedMode = routeFailureMode;
  routeFailureMode = true;
  try {
    if (!BuildSteps(r.hops, r.count)) code = kRouteNoPath;
    else AnalyseRoute();
  } catch (const RouteFailure& f) {
    code = f.code;
  }
  routeFailureMode = savedMode;
  // Reached after a caught failure as well, so the hops are freed on both paths.
  FreeBlock(r.hops);
  if (code == 0 && route.stepCount == 0) code = kRouteNoPath;
  // Steps may be partly built by now, so they are removed before the code is returned.
  if (code != 0) {
    ClearRoute();
    return code;
  }
  route.cost = r.cost;
  // The hooks run only once the steps and the cost are complete.
  if (routeHooks.routeReady) routeHooks.routeReady();
  if (routeHooks.refresh) routeHooks.refresh();
  return 0;
}

// Reports only search failures; ResolveEndpoints has dealt with missing endpoints itself.
bool ComputeRoute() {
  const int32_t go = ResolveEndpoints();
  if (go != 1) return false;
  const int32_t code = ComputeRouteWith(RouteOptionsFromSettings());
  if (code != 0) {
    ShowInfo(RouteFailureText(code, viaCount > 0).text);
    return false;
  }
  return true;
}

// Works without messages, as it runs while driving. The start is the GPS position, and passed via
// points are dropped on the way.
bool RerouteFromPosition() {
  if (!SetEndpointFromGps(true, true)) return false;
  if (routeDestination.status != EndpointSet) return false;
  const RouteOptions o = RouteOptionsFromSettings();
  if (ComputeRouteWith(o) == 0) return true;
  // A via point may have become unreachable from here, so a second attempt goes straight to the
  // destination. The via points stay dropped even if that fails too.
  if (viaCount > 0) {
    viaCount = 0;
    return ComputeRouteWith(o) == 0;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Closing a map.

static void OnMapClose(MapFile* map) {
  // Endpoints, via points and route steps hold pointers into their maps, so everything is reset if
  // any of them belongs to the closing map.
  bool uses = false;
  if (RoutePresent()) {
    for (int32_t i = 0; i < route.stepCount; i++)
      if (route.steps[i].map == map) uses = true;
  } else {
    // Without a route, any via point counts as a use, whichever map it lies in.
    uses = routeStart.map == map || routeDestination.map == map || viaCount > 0;
  }
  if (routeStart.map == map || routeDestination.map == map) uses = true;
  for (int32_t i = 0; i < viaCount; i++)
    if (viaPoints[i].map == map) uses = true;
  if (!uses) return;
  ClearRoute();
  ClearEndpoint(routeStart);
  ClearEndpoint(routeDestination);
  viaCount = 0;
}

void InitRouting() {
  // Removing first keeps a repeated call from registering the hook twice.
  RemoveMapCloseHook(OnMapClose);
  AddMapCloseHook(OnMapClose);
}

// ---------------------------------------------------------------------------
// Speed data.

static const uint8_t displaySpeed[8] = {143, 116, 98, 72, 54, 36, 11, 0};

// Fixed-point scaling, with 2048 as one, that rounds down: 143 becomes 128 km/h or 80 mph.
static int32_t SpeedNumber(int32_t v, bool metric) { return metric ? (v * 1843) >> 11 : (v * 1146) >> 11; }

// Describes the stretch containing pointIndex: the compass direction if it is one-way, then a
// speed range from its class up to the next faster one.
MapString SpeedDataText(const uint8_t* street, int32_t pointIndex) {
  MapString s;
  const bool metric = settings.useMetric != 0;
  const char* unit = metric ? " km/h" : " mph";
  const EntryRef node = NodeAtOrBefore(street, pointIndex);
  const NetworkNode nd = NodeOf(node);
  const bool oneWay = (nd.segmentFlags & 0x30) != 0x30;
  if (oneWay) {
    int32_t count = 0;
    MapFile* m = node.map;
    const MapPoint* pts = DecodeRecordPoints(m, street, &count);
    const int32_t i = EntryIndex(node);
    int32_t bearing = 0;
    if (i + 1 < count) bearing = CompassBearing(pts[i], pts[i + 1]);
    if ((nd.segmentFlags & 0x30) == 0x10) bearing += 180;
    s += "One Way (";
    s += CompassAbbreviation(bearing);
    s += ") ";
  }
  // Three bits keep the index within the table's eight entries.
  const int32_t c = nd.roadClass & 7;
  auto full = [&](int32_t v) {
    MapString t;
    t.AppendNumber(SpeedNumber(v, metric));
    t += unit;
    return t;
  };
  // Class 0 has no faster neighbour at c - 1, so it shows a single speed. Class 3 gives "64 - 88",
  // from the values 72 and 98 in metric.
  if (c == 0) {
    s += full(displaySpeed[0]);
  } else if (oneWay) {
    s.AppendNumber(SpeedNumber(displaySpeed[c], metric));
    s += "-";
    s += full(displaySpeed[c - 1]);
  } else {
    s += full(displaySpeed[c]);
    s += " - ";
    s += full(displaySpeed[c - 1]);
  }
  return s;
}

// Picks the piece of the street nearest to at and describes it. A decoding failure or a record of
// fewer than two points gives an empty text.
MapString SpeedDataTextAt(const uint8_t* street, MapFile* map, MapPoint at) {
  MapString s;
  const bool saved = routeFailureMode;
  routeFailureMode = true;
  try {
    int32_t count = 0;
    const MapPoint* pts = DecodeRecordPoints(map, street, &count);
    int32_t best = INT32_MAX, index = 0;
    for (int32_t i = 0; i + 1 < count; i++) {
      MapPoint foot;
      const int32_t d = NearestOnSegment(pts[i], pts[i + 1], at, &foot);
      if (d < best) {
        best = d;
        index = i;
      }
    }
    if (count >= 2) s = SpeedDataText(street, index);
  } catch (const RouteFailure&) {
    s = MapString();
  }
  routeFailureMode = saved;
  return s;
}
