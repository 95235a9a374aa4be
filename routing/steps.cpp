// Route steps and maneuver analysis: one step per traversed stretch, the
// turns at its end, the classification of each step's end as a maneuver, the
// lengths at the route's ends, the times and the totals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "display/view.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "routing/route.h"
#include "routing/search_internal.h"

// Turns the hops of a finished search into the one global route and answers questions about it.
// BuildSteps replaces the old route with steps and a line for drawing, and marks the steps as
// unclassified. AnalyseRoute must follow it once: FirstPass settles the steps that need no
// instruction and the roundabouts, SecondPass names the rest, and lengths, times, totals and the
// record list come after. The navigation functions then only read the steps. A step describes the
// arrival at the end of its stretch, so its length leads up to its maneuver.
Route route;

bool RoutePresent() { return route.steps != nullptr && route.stepCount > 0; }

void ClearRoute() {
  // Remembered before the fields are emptied. The hooks run last, so they see a route that is
  // already gone, and they are not called when there was none.
  const bool had = RoutePresent();
  FreeAndClear(route.steps);
  FreeAndClear(route.records);
  FreeAndClear(route.recordMaps);
  FreeAndClear(route.line);
  route.stepCount = route.maneuverCount = route.recordCount = route.lineCount = 0;
  route.totalLength = route.totalTime = route.cost = 0;
  route.current = false;
  route.firstLine = 0;
  if (had && routeHooks.routeCleared) routeHooks.routeCleared();
  if (had && routeHooks.refresh) routeHooks.refresh();
}

// ---------------------------------------------------------------------------
// Angles.

static int32_t Normalise180(int32_t a) {
  // The remainder keeps the sign of a, so both sides need a correction. The result lies in
  // -179..180: 350 becomes -10 and -180 becomes 180.
  a %= 360;
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

// Mathematical direction (degrees counter-clockwise from east) of a -> b,
// truncated and brought into 0..359.
static int32_t MathDirection(MapPoint a, MapPoint b) {
  // The angle comes out in -180..180. A point straight below gives -90, which the next step turns
  // into 270.
  int32_t d = int32_t(std::atan2(double(b.y) - a.y, double(b.x) - a.x) * 180.0 / M_PI);
  if (d < 0) d += 360;
  return d % 360;
}

// Direction of the stretch at a node toward later (or earlier) points; -1
// when every point that way has the node's position.
static int32_t DirectionAt(EntryRef node, bool forward) {
  // Looks past points that repeat the node's own position, as they have no direction.
  const uint8_t* rec = RecordOf(node);
  int32_t count = 0;
  const MapPoint* p = DecodeRecordPoints(node.map, rec, &count);
  const int32_t i = EntryIndex(node);
  if (i < 0 || i >= count) return -1;
  if (forward) {
    for (int32_t k = i + 1; k < count; k++)
      if (p[k].x != p[i].x || p[k].y != p[i].y) return MathDirection(p[i], p[k]);
  } else {
    for (int32_t k = i - 1; k >= 0; k--)
      if (p[k].x != p[i].x || p[k].y != p[i].y) return MathDirection(p[i], p[k]);
  }
  return -1;
}

// Adds one way out of a junction as a turn from heading h; positive is to the left. Heading 90 and
// a way toward 180 give a turn of 90. Near reversals, above 175, are left out. An illegal way is
// still listed among the turns but does not count for minOtherTurn.
static void AddWay(RouteStep& s, int32_t h, EntryRef node, bool forward) {
  if (!node) return;
  const int32_t a = DirectionAt(node, forward);
  if (a < 0) return;
  const int32_t t = Normalise180(a - h);
  if (std::abs(t) > 175) return;
  const bool legal = forward ? (NextNode(node) && ForwardOpen(node)) : BackwardOpenFrom(node);
  // Done before the search for duplicates, so a legal way at the same angle as an earlier one
  // still counts as near.
  if (legal && std::abs(t) < s.minOtherTurn) s.minOtherTurn = uint8_t(std::abs(t));
  for (int32_t i = 0; i < s.turnCount; i++)
    if (s.turns[i] == t) return;
  if (s.turnCount < 6) s.turns[s.turnCount++] = int16_t(t);
}

// Ground length of a record's path between two point indexes.
static uint32_t PathLength(MapFile* map, const uint8_t* record, int32_t from, int32_t to) {
  // The indexes may come in either order and are clamped to the record. An empty range has length
  // 0.
  if (from > to) std::swap(from, to);
  int32_t count = 0;
  const MapPoint* p = DecodeRecordPoints(map, record, &count);
  if (from < 0) from = 0;
  if (to >= count) to = count - 1;
  if (from >= to) return 0;
  // One factor, taken at the middle point, serves the whole path. It scales x in units of 1/1024,
  // with 512 added for rounding: factor 512 turns 100 into 50.
  const int32_t factor = LatitudeFactor(p[(from + to) / 2].y);
  uint64_t total = 0;
  for (int32_t i = from; i < to; i++) {
    const int64_t sx = (int64_t(p[i + 1].x - p[i].x) * factor + 512) >> 10;
    total += uint32_t(IntHypot(int32_t(sx), p[i + 1].y - p[i].y));
  }
  return uint32_t(total);
}

static uint32_t GroundHypot(MapPoint a, MapPoint b) {
  // The halves are taken before adding so that the sum of two large coordinates cannot overflow.
  const int32_t factor = LatitudeFactor((a.y >> 1) + (b.y >> 1));
  const int64_t sx = (int64_t(b.x - a.x) * factor + 512) >> 10;
  return uint32_t(IntHypot(int32_t(sx), b.y - a.y));
}

// ---------------------------------------------------------------------------
// Building the steps.

static bool hopForward(const RouteHop& h) { return h.from.at < h.at.at; }

// Skips a point equal to the last one, so the node shared by two hops appears once. The array may
// move when it grows, so pointers into it must not be kept across calls.
static void AppendLine(MapPoint p, int32_t& capacity) {
  if (route.lineCount > 0) {
    const MapPoint& q = route.line[route.lineCount - 1];
    if (q.x == p.x && q.y == p.y) return;
  }
  if (route.lineCount == capacity) {
    capacity = capacity ? capacity * 2 : 256;
    route.line = static_cast<MapPoint*>(Reallocate(route.line, size_t(capacity) * sizeof(MapPoint)));
  }
  route.line[route.lineCount++] = p;
}

// Fills the global route from the hops. The old route is cleared even when there are no hops and
// the result is false. A start between nodes gets a step of its own in front, so hop k becomes
// step k + 1, and three hops give four steps.
bool BuildSteps(const RouteHop* hops, int32_t hopCount) {
  ClearRoute();
  if (!hops || hopCount <= 0) return false;
  const bool pseudo = !routeStart.atNode;
  const int32_t offset = pseudo ? 1 : 0;
  route.stepCount = hopCount + offset;
  route.steps = AllocateZeroedArray<RouteStep>(size_t(route.stepCount));
  for (int32_t i = 0; i < route.stepCount; i++) route.steps[i].maneuver = ManeuverUnclassified;

  if (pseudo) {
    RouteStep& s = route.steps[0];
    s.record = routeStart.record;
    s.map = routeStart.map;
    s.position = routeStart.position;
    s.fromIndex = routeStart.pointIndex;
    s.atIndex = routeStart.pointIndex2;
    if (routeStart.side != SideNone) {
      const bool fwd = hopForward(hops[0]);
      // The side is given relative to the record, so driving it backward swaps left and right:
      // left is 90 when driving forward and -90 when driving backward.
      s.turns[0] = int16_t(((fwd && routeStart.side == SideLeft) || (!fwd && routeStart.side == SideRight)) ? 90 : -90);
      s.turns[1] = int16_t(-s.turns[0]);
      s.turnCount = 2;
    } else {
      s.turns[0] = 0;
      s.turnCount = 1;
    }
    s.minOtherTurn = 180;
  }

  for (int32_t k = 0; k < hopCount; k++) {
    const RouteHop& hop = hops[k];
    RouteStep& s = route.steps[k + offset];
    const bool last = k + 1 == hopCount;
    const bool arrivedForward = hopForward(hop);
    // The earlier node holds the length and flags of the stretch, whichever way it was driven.
    const EntryRef earlier = arrivedForward ? hop.from : hop.at;
    s.map = hop.at.map;
    s.record = RecordOf(hop.at);
    s.position = Position(hop.at);
    s.fromIndex = uint16_t(EntryIndex(hop.from));
    s.atIndex = uint16_t(EntryIndex(hop.at));
    s.length = uint32_t(SegmentLength(earlier));
    // Looks back from the node along the stretch just driven and turns round: if the way back
    // points to 270, the heading on arrival is 90. Without a usable direction the heading is taken
    // as 0.
    const int32_t back = DirectionAt(hop.at, !arrivedForward);
    const int32_t h = back < 0 ? 0 : (back + 180) % 360;

    EntryRef takenNode = NoEntry();
    bool takenForward = false;
    s.minOtherTurn = 180;
    s.turnCount = 0;
    if (!last) {
      takenNode = hops[k + 1].from;
      takenForward = hopForward(hops[k + 1]);
      // The way taken goes in first, because turns[0] is read as the driver's own turn from here
      // on.
      AddWay(s, h, takenNode, takenForward);
      // AddWay adds nothing for a reversal or a way without direction; slot 0 must be filled all
      // the same.
      if (s.turnCount == 0) s.turns[s.turnCount++] = 0;
    } else {
      s.turns[0] = 0;
      s.turnCount = 1;
    }
    // The call for the way taken may have lowered this. It is set back so that the value speaks of
    // the other ways alone.
    s.minOtherTurn = 180;
    if (!last) {
      // Offers the way straight on along the record, then both directions at each link, leaving
      // out the one taken.
      if (!(takenNode == hop.at && takenForward == arrivedForward)) AddWay(s, h, hop.at, arrivedForward);
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      const int32_t n = DecodeLinks(hop.at, targets, permissions);
      for (int32_t i = 0; i < n; i++) {
        if (!(targets[i] == takenNode && takenForward)) AddWay(s, h, targets[i], true);
        if (!(targets[i] == takenNode && !takenForward)) AddWay(s, h, targets[i], false);
      }
    }
    // Legal ways on.
    {
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      const int32_t n = DecodeLinks(hop.at, targets, permissions);
      int32_t ways = 0;
      for (int32_t i = 0; i < n; i++) {
        // Two bits apply to the direction of arrival, one for each way of leaving. Permission 0x90
        // is 2 when arriving forward and 1 when arriving backward, so one way in both cases.
        const uint8_t p = arrivedForward ? uint8_t(permissions[i] >> 6) : uint8_t((permissions[i] >> 4) & 3);
        if (p & 2) ways++;
        if (p & 1) ways++;
      }
      if (arrivedForward ? bool(NextNode(hop.at)) : bool(PrevNode(hop.at))) {
        ways++;
        s.flags |= StepContinues;
      }
      const NetworkNode nd = NodeOf(earlier);
      if (nd.segmentFlags & StretchRoundabout) s.flags |= StepInRoundabout;
      if ((nd.segmentFlags & 0x30) != 0x30) {
        s.flags |= StepOneWay;
        if ((nd.roadClass & 7) < 3) s.flags |= StepFreeway;
      }
      // With fewer than two ways on, the driver has nothing to decide. The last step is left out,
      // as no way follows it.
      if (ways < 2 && !last) s.flags |= StepNoChoice;
    }
  }

  if (!routeDestination.atNode) {
    RouteStep& s = route.steps[route.stepCount - 1];
    // The hop ends at a node beyond the destination, so the last step is moved back to the point
    // itself.
    s.position = routeDestination.position;
    if (routeDestination.side == SideNone) {
      s.turns[0] = 0;
      s.turnCount = 1;
    } else {
      const bool fwd = hopForward(hops[hopCount - 1]);
      s.turns[0] = int16_t(((fwd && routeDestination.side == SideLeft) || (!fwd && routeDestination.side == SideRight)) ? 90 : -90);
      s.turns[1] = 0;
      s.turnCount = 2;
    }
    s.minOtherTurn = 180;
  }

  // The driven line, for drawing and export.
  int32_t capacity = 0;
  AppendLine(routeStart.position, capacity);
  for (int32_t k = 0; k < hopCount; k++) {
    const RouteHop& hop = hops[k];
    int32_t count = 0;
    DecodeRecordPoints(hop.at.map, RecordOf(hop.at), &count);
    const int32_t a = EntryIndex(hop.from), b = EntryIndex(hop.at);
    if (a < 0 || b < 0 || a >= count || b >= count) Fatal(kFatalBadEntry);
    const int32_t step = a < b ? 1 : -1;
    // On the first stretch the line must leave out points behind the start. With the start between
    // points 5 and 6, driving forward begins at 6 and driving backward at 5.
    int32_t i = a;
    // The start's and the destination's own stretches begin and end at the endpoints.
    if (k == 0 && !routeStart.atNode) i = step > 0 ? std::max<int32_t>(routeStart.pointIndex2, a) : std::min<int32_t>(routeStart.pointIndex, a);
    // The mirror image at the other end: a destination between points 5 and 6 ends the line at 5
    // when driving forward and at 6 when driving backward.
    int32_t end = b;
    if (k + 1 == hopCount && !routeDestination.atNode)
      end = step > 0 ? std::min<int32_t>(routeDestination.pointIndex, b) : std::max<int32_t>(routeDestination.pointIndex2, b);
    for (;; i += step) {
      // If start and destination share one piece of the street, i is already past the end. No
      // record point is added, and the line joins the two endpoints directly.
      if ((step > 0 && i > end) || (step < 0 && i < end)) break;
      const MapPoint* q = DecodeRecordPoints(hop.at.map, RecordOf(hop.at), &count);
      AppendLine(q[i], capacity);
      if (i == end) break;
    }
  }
  AppendLine(routeDestination.position, capacity);
  return route.stepCount > 0;
}

// ---------------------------------------------------------------------------
// Classification.

static bool NameIs(const uint8_t* record, const char* name) {
  if (!record) return false;
  return CompareNames(RecordName(record), name) == 0;
}

// A missing record, the name "Z" and an empty name count alike. The test for a missing record
// comes first because the others read the name.
static bool Unnamed(const RouteStep& s) { return !s.record || NameIs(s.record, "Z") || RecordName(s.record)[0] == 0; }
static bool IsRamp(const RouteStep& s) { return s.record && NameIs(s.record, "RAMP"); }

// Whether any |-separated name of a equals any of b.
static bool NamesShared(const uint8_t* a, const uint8_t* b) {
  if (!a || !b) return false;
  // Both pointers jump from name to name past each bar, so every pairing is tried. Empty names do
  // not match anything.
  for (const char* p = RecordName(a); p;) {
    for (const char* q = RecordName(b); q;) {
      if (*p && *q && CompareNames(p, q) == 0) return true;
      q = std::strchr(q, '|');
      if (q) q++;
    }
    p = std::strchr(p, '|');
    if (p) p++;
  }
  return false;
}

// The turn must be slight and well apart from the nearest other legal way. A turn of 10 passes
// with the other way at 30 but not at 29; a turn of 5 needs 20.
static bool PlainlyStraight(const RouteStep& s) {
  const int32_t a = std::abs(s.turns[0]);
  return a <= 18 && s.minOtherTurn >= 20 && s.minOtherTurn >= 3 * a;
}

// Tells whether the junction offers another road that could be mistaken for the way on. It must be
// open from this arrival, be of the same class as the next step's road or a lower class number,
// have four nodes or more, and bear a different name.
static bool CompetingRoad(const RouteStep& s, const RouteStep& n) {
  const EntryRef at = EntryAt(s.map, s.record, s.atIndex);
  if (!at) return false;
  const bool arrivedForward = s.fromIndex < s.atIndex;
  EntryRef targets[kMaxLinks];
  uint8_t permissions[kMaxLinks];
  const int32_t count = DecodeLinks(at, targets, permissions);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t bits = arrivedForward ? (permissions[i] & 0xC0) : (permissions[i] & 0x30);
    if (!bits) continue;
    const uint8_t* r = RecordOf(targets[i]);
    if (r == n.record) continue;
    if (RecordClass(r) > RecordClass(n.record)) continue;
    if (NodeCount(targets[i].map, r) < 4) continue;
    if (CompareNames(RecordName(r), RecordName(n.record)) == 0) continue;
    return true;
  }
  return false;
}

// Roundabout analysis for the entry step S (index si) and the last
// roundabout step R (index ri): the exit taken, false on failure.
static bool AnalyseRoundabout(int32_t si, int32_t ri) {
  // Goes round the circle from the entry node in the driven direction and counts the nodes where a
  // road leaves. The entry itself has number 0, so the first exit after it is 1. Leaving at the
  // second such node gives exitTaken 2, while exitCount includes the entry.
  RouteStep& s = route.steps[si];
  const RouteStep& n = route.steps[si + 1];
  const RouteStep& r = route.steps[ri];
  const EntryRef e = EntryAt(n.map, n.record, n.fromIndex);
  const EntryRef x = EntryAt(r.map, r.record, r.atIndex);
  if (!e || !x) return false;
  bool forward = n.fromIndex < n.atIndex;
  int32_t exits = 0, changes = 3, turning = 0, prev = -1000, taken = -1;
  uint64_t distance = 0;
  EntryRef c = e;
  for (int32_t guard = 0; guard < 10000; guard++) {
    EntryRef targets[kMaxLinks];
    uint8_t permissions[kMaxLinks];
    const int32_t count = DecodeLinks(c, targets, permissions);
    EntryRef continuation = NoEntry();
    bool hasExit = false;
    for (int32_t i = 0; i < count; i++) {
      const EntryRef t = targets[i];
      const EntryRef tp = PrevNode(t);
      const bool roundabout = (SegmentFlags(t) & StretchRoundabout) || (tp && (SegmentFlags(tp) & StretchRoundabout));
      if (roundabout) {
        // At the entry the ring is already chosen by the next step's record, so a link to another
        // ring record is not followed there.
        if (c != e) continuation = t;
      } else if ((permissions[i] & 0xF0) || c == e) {
        hasExit = true;
      }
    }
    // The ring has closed through a link. Stopping before the count keeps the entry from being
    // counted twice.
    if (continuation && continuation == e) break;
    int32_t d = DirectionAt(c, forward);
    if (d < 0) {
      d = DirectionAt(c, !forward);
      d = d < 0 ? 0 : (d + 180) % 360;
    }
    if (prev != -1000) {
      const int32_t change = Normalise180(d - prev);
      if (std::abs(change) < 120) turning += change;
    }
    prev = d;
    if (hasExit) {
      if (c == x) taken = exits;
      exits++;
    }
    if (continuation) {
      // A ring may be made of several records, but the fourth change of record makes the analysis
      // fail.
      if (--changes < 0) return false;
      // A record joined at its first node is followed forward, otherwise backward.
      forward = !PrevNode(continuation);
      c = continuation;
    }
    const EntryRef next = forward ? NextNode(c) : PrevNode(c);
    if (!next) break;
    distance += PathLength(c.map, RecordOf(c), EntryIndex(c), EntryIndex(next));
    if (next == e) break;
    if (exits >= 12) return false;
    c = next;
  }
  if (distance == 0 || taken < 0) return false;
  (void)turning;
  s.exitTaken = int16_t(taken);
  s.exitCount = int16_t(exits);
  return true;
}

static void Sidestep(RouteStep& s) {
  if (s.turnCount < 2 || std::abs(s.turns[0]) > 18) return;
  for (int32_t i = 1; i < s.turnCount; i++)
    if (!Within(0, s.turns[0], s.turns[i])) return;
  // Gives a nearly straight turn a definite side, away from the first other way. If turns of -4
  // and -30 get this far, they become 1 and -28, which LeftRight reads as left.
  const int32_t v = s.turns[1] < 0 ? 1 : -1;
  // The shift uses the old turns[0], so that value must be replaced after the loop.
  for (int32_t i = 1; i < s.turnCount; i++) s.turns[i] = int16_t(s.turns[i] + (v - s.turns[0]) / 2);
  s.turns[0] = int16_t(v);
}

static bool StartsWithExit(const RouteStep& s) {
  if (!s.record) return false;
  const char* name = RecordName(s.record);
  // The letters are tested one after another and the first mismatch stops the test, so a shorter
  // name is not read past its end.
  return (name[0] == 'E' || name[0] == 'e') && (name[1] == 'X' || name[1] == 'x') &&
         (name[2] == 'I' || name[2] == 'i') && (name[3] == 'T' || name[3] == 't') && name[4] == ' ';
}

static void FirstPass() {
  const int32_t count = route.stepCount;
  // The first and last steps are left to the second pass; the step after the current one is read
  // here, so it must exist.
  for (int32_t i = 1; i <= count - 2;) {
    RouteStep& s = route.steps[i];
    RouteStep& n = route.steps[i + 1];
    if (n.flags & StepInRoundabout) {
      int32_t r = i + 1;
      while (r + 1 < count && (route.steps[r + 1].flags & StepInRoundabout)) r++;
      // Steps inside the circle need no instruction. The last one is silenced only when the
      // analysis succeeds, and a route that ends in the circle is not analysed.
      for (int32_t k = i + 1; k < r; k++) route.steps[k].maneuver = ManeuverNone;
      if (r != count - 1 && AnalyseRoundabout(i, r)) {
        s.maneuver = ManeuverRoundabout;
        if (r + 1 < count && s.record && route.steps[r + 1].record &&
            CompareNames(RecordName(s.record), RecordName(route.steps[r + 1].record)) == 0)
          s.flags |= StepStaysOnRoad;
        route.steps[r].maneuver = ManeuverNone;
      }
      i = r + 1;
      continue;
    }
    if (!Unnamed(n) && !IsRamp(n)) {
      if (n.record == s.record || (s.record && CompareNames(RecordName(n.record), RecordName(s.record)) == 0))
        s.flags |= StepSameName;
      if ((s.flags & StepSameName) || NamesShared(s.record, n.record)) {
        if (s.flags & StepNoChoice) {
          // On a road that keeps its name there is nothing to say without a choice.
          s.maneuver = ManeuverNone;
        } else if (!(s.minOtherTurn <= 18 && CompetingRoad(s, n))) {
          const int32_t a = std::abs(s.turns[0]);
          // Even a sharp bend is passed over when the other ways are much sharper: 50 against 160
          // needs no maneuver, since 150 < 160, but 50 against 150 does.
          if (a < 40 || 3 * a < s.minOtherTurn) s.maneuver = ManeuverNone;
        }
      }
    } else if (PlainlyStraight(s)) {
      s.maneuver = ManeuverNone;
    }
    if (IsRamp(s) && (s.flags & StepNoChoice)) s.maneuver = ManeuverNone;
    // A short unnamed connector leading straight into a named road is not worth an instruction.
    if (Unnamed(s) && !Unnamed(n) && s.length < 100 && PlainlyStraight(s)) s.maneuver = ManeuverNone;
    i++;
  }
}

// Names the steps still unclassified. The tests run from special to general, and the first that
// fits decides, so their order matters.
static void SecondPass() {
  const int32_t count = route.stepCount;
  int32_t lastManeuver = -1;
  for (int32_t i = 0; i < count; i++)
    if (route.steps[i].maneuver != ManeuverNone) lastManeuver = i;
  for (int32_t i = 0; i < count; i++) {
    RouteStep& s = route.steps[i];
    if (s.maneuver != ManeuverUnclassified) continue;
    if (i == lastManeuver) {
      s.maneuver = ManeuverArrive;
      continue;
    }
    if (i + 1 >= count) continue;
    const RouteStep& n = route.steps[i + 1];
    const int32_t a = std::abs(s.turns[0]);
    const bool shared = (s.flags & StepSameName) || NamesShared(s.record, n.record);
    if (StartsWithExit(n)) {
      s.maneuver = ManeuverTake;
      Sidestep(s);
    } else if (s.turnCount == 2 && std::abs(s.turns[1]) < a && a < 25 && (s.flags & 0x26) == 0x22 &&
               ((s.flags & StepFreeway) || (s.record && n.record && RecordClass(s.record) < RecordClass(n.record)))) {
      // A gentle turn at a fork where the other way is straighter, off a freeway or onto a road
      // with a higher class number, is announced as an exit to take.
      s.maneuver = ManeuverTake;
      Sidestep(s);
    } else if (a < 20 && shared && !Unnamed(n) && !IsRamp(n)) {
      s.maneuver = ManeuverBecomes;
    } else if (s.turnCount == 1) {
      s.maneuver = ManeuverBecomes;
    } else if ((s.flags & StepNoChoice) && a < 45) {
      const int32_t entries = RecordPointCount(n.record);
      // Joining the next record at its first or last point means that the street simply goes on
      // under another name; joining it in between is a merge. With 10 points, indexes 0 and 9
      // become and index 4 merges.
      s.maneuver = (n.fromIndex <= 0 || n.fromIndex >= entries - 1) ? ManeuverBecomes : ManeuverMerge;
    } else if (PlainlyStraight(s)) {
      s.maneuver = ManeuverContinueOnto;
    } else {
      s.maneuver = ManeuverTurn;
      // LeftRight needs a side even where the turn is almost nothing.
      if (a <= 18) Sidestep(s);
    }
  }
}

static int CompareRecordPointers(const void* a, const void* b) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Needs the fresh, unclassified steps of BuildSteps. The lengths at both ends are corrected before
// the totals are added up, because times are computed from them.
void AnalyseRoute() {
  if (!RoutePresent()) return;
  FirstPass();
  SecondPass();
  const int32_t count = route.stepCount;
  route.steps[count - 1].maneuver = ManeuverArrive;
  // The first step is the arrival at the start, either the point itself or the made-up hop onto
  // the start node, so nothing has been driven yet.
  route.steps[0].length = 0;
  const bool pseudo = !routeStart.atNode;
  if (pseudo && count >= 2) {
    RouteStep& s1 = route.steps[1];
    const bool forward = s1.fromIndex < s1.atIndex;
    // The first record point ahead of the start in the driving direction.
    const int32_t p = forward ? routeStart.pointIndex2 : routeStart.pointIndex;
    if (count == 2 && !routeDestination.atNode && routeDestination.record == routeStart.record &&
        (forward ? p > routeDestination.pointIndex : p < routeDestination.pointIndex2)) {
      // Start and destination on one piece of the street.
      s1.length = GroundHypot(routeStart.position, routeDestination.position);
    } else {
      const MapPoint* pts;
      int32_t n = 0;
      pts = DecodeRecordPoints(s1.map, s1.record, &n);
      const MapPoint pp = (p >= 0 && p < n) ? pts[p] : routeStart.position;
      // The first stretch is the piece from the start to that point plus the path along the
      // record. On a route of a single hop the path stops at the last point before the
      // destination, and the rest is added as a straight piece.
      uint32_t len = GroundHypot(routeStart.position, pp);
      if (count == 2 && !routeDestination.atNode) {
        const int32_t q = forward ? routeDestination.pointIndex : routeDestination.pointIndex2;
        pts = DecodeRecordPoints(s1.map, s1.record, &n);
        const MapPoint qq = (q >= 0 && q < n) ? pts[q] : routeDestination.position;
        len += PathLength(s1.map, s1.record, p, q) + GroundHypot(qq, routeDestination.position);
      } else {
        len += PathLength(s1.map, s1.record, p, s1.atIndex);
      }
      s1.length = len;
    }
  }
  // Shortens the last stretch to the destination. The single hop from a start between nodes has
  // already been cut at both ends above.
  if (!routeDestination.atNode && !(pseudo && count == 2) && count >= 1) {
    RouteStep& l = route.steps[count - 1];
    if (l.record) {
      const bool forward = l.fromIndex < l.atIndex;
      const int32_t q = forward ? routeDestination.pointIndex : routeDestination.pointIndex2;
      int32_t n = 0;
      const MapPoint* pts = DecodeRecordPoints(l.map, l.record, &n);
      const MapPoint qq = (q >= 0 && q < n) ? pts[q] : routeDestination.position;
      l.length = PathLength(l.map, l.record, l.fromIndex, q) + GroundHypot(qq, routeDestination.position);
    }
  }
  route.maneuverCount = 0;
  route.totalLength = 0;
  route.totalTime = 0;
  for (int32_t i = 0; i < count; i++) {
    RouteStep& s = route.steps[i];
    if (s.maneuver != ManeuverNone) route.maneuverCount++;
    route.totalLength += s.length;
    if (s.record && s.length > 0) {
      // The smaller index is the earlier node, which holds the class and delay of the stretch.
      const EntryRef node = NodeAtOrBefore(s.map, s.record, std::min(s.fromIndex, s.atIndex));
      const NetworkNode nd = NodeOf(node);
      // The driving time as in the search, but with 30 for a sharp turn in place of the junction
      // costs. Length 1700 on class 3 gives 80, with a delay 92, and with a turn of 75 or more
      // 122.
      s.time = s.length * 4 / RouteSpeed(nd.roadClass);
      if (nd.delay) s.time += 12;
      if (std::abs(s.turns[0]) >= 75) s.time += 30;
      route.totalTime += s.time;
    }
  }
  // The distinct records, sorted.
  route.records = AllocateArray<const uint8_t*>(size_t(count));
  route.recordMaps = AllocateArray<MapFile*>(size_t(count));
  int32_t k = 0;
  for (int32_t i = 0; i < count; i++)
    if (route.steps[i].record) route.records[k++] = route.steps[i].record;
  // Sorting by address puts equal records side by side, so the loop below can drop repeats by
  // comparing with the last one kept.
  SortPointers(reinterpret_cast<void**>(const_cast<uint8_t**>(route.records)), k, CompareRecordPointers);
  int32_t distinct = 0;
  for (int32_t i = 0; i < k; i++)
    if (distinct == 0 || route.records[distinct - 1] != route.records[i]) route.records[distinct++] = route.records[i];
  for (int32_t i = 0; i < distinct; i++) {
    route.recordMaps[i] = nullptr;
    // Keeps the maps parallel to the sorted records; the first step on a record supplies its map.
    for (int32_t j = 0; j < count; j++)
      if (route.steps[j].record == route.records[i]) { route.recordMaps[i] = route.steps[j].map; break; }
  }
  route.recordCount = distinct;
  route.current = true;
}

// ---------------------------------------------------------------------------
// Maneuver navigation.

const RouteStep* ManeuverStep(int32_t n) {
  // Maneuvers are numbered from 1, and n is counted down at steps that have one. Null means that
  // there are fewer than n.
  for (int32_t i = 0; i < route.stepCount; i++)
    if (route.steps[i].maneuver != ManeuverNone && --n == 0) return &route.steps[i];
  return nullptr;
}

int32_t NextManeuver(int32_t step) {
  // Looks strictly after the given step, so -1 finds the first maneuver of the route.
  for (int32_t i = step + 1; i < route.stepCount; i++)
    if (route.steps[i].maneuver != ManeuverNone) return i;
  return -1;
}

int32_t ManeuverNumber(int32_t step) {
  int32_t n = 0;
  // Counts the given step too, which makes this the reverse of ManeuverStep for a step that has a
  // maneuver.
  for (int32_t i = 0; i <= step && i < route.stepCount; i++)
    if (route.steps[i].maneuver != ManeuverNone) n++;
  return n;
}

uint32_t DistanceToNextManeuver(int32_t step) {
  uint32_t d = 0;
  // The given step's own length is already behind the driver. If steps of 300 and 200 follow and
  // the second has the maneuver, the result is 500. With no maneuver ahead the sum runs to the end
  // of the route.
  for (int32_t i = step + 1; i < route.stepCount; i++) {
    d += route.steps[i].length;
    if (route.steps[i].maneuver != ManeuverNone) break;
  }
  return d;
}

// Positive turns are to the left; a turn of exactly 0 comes out as "Right".
const char* LeftRight(const RouteStep& step) { return step.turns[0] > 0 ? "Left" : "Right"; }

// ---------------------------------------------------------------------------
// Distances and times as the directions write them.

MapString DirectionDistanceText(uint32_t d, bool metric) {
  // Rounds to tenths of a kilometre, or of a mile at 161 to the tenth, with one tenth as the
  // least. In metric form 1250 gives 13 and is written "1.3 km", while 249 gives ".2 km".
  uint32_t tenths = metric ? (d + 50) / 100 : (d + 80) / 161;
  if (tenths < 1) tenths = 1;
  char buffer[32];
  if (tenths < 10)
    std::snprintf(buffer, sizeof buffer, ".%u %s", unsigned(tenths), metric ? "km" : "miles");
  else
    std::snprintf(buffer, sizeof buffer, "%u.%u %s", unsigned(tenths / 10), unsigned(tenths % 10),
                  metric ? "km" : "miles");
  return MapString(buffer);
}

MapString TimeText(uint32_t seconds) {
  // Rounds up to whole minutes: 3725 seconds give 63, written "1 hr 3 minutes". Zero seconds give
  // an empty text.
  uint32_t minutes = (seconds + 59) / 60;
  MapString s;
  if (minutes >= 60) {
    s.AppendNumber(int32_t(minutes / 60));
    s += " hr ";
    minutes %= 60;
  }
  if (minutes > 0) {
    s.AppendNumber(int32_t(minutes));
    s += " minutes";
  }
  return s;
}

