/*
 * Turns position fixes into guidance. OnFix is the entry for a fix: with guidance on,
 * GuidanceUpdate lets LocateOnRoute match the position to the route, then re-routes, ends at the
 * destination or chooses a prompt; with it off, the fix is snapped to the nearest street. Results
 * stay in the global guidance state, which AutoZoomLevel and RemainingToDestination read later and
 * which carries the announcements already made from one fix to the next. Step geometry is cached
 * and must be forgotten when the route changes. InstallGuidance connects all this to the receiver
 * and the route.
 */
#include "guidance/guide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/view.h"
#include "gps/navtexts.h"
#include "gps/receiver.h"
#include "mapdata/mapset.h"
#include "platform/base/clock.h"
#include "routing/route.h"
#include "speech/speech.h"

GuidanceState guidance;
GuidanceHooks guidanceHooks;

namespace {

constexpr int32_t kStepRangeError = 2540;
// How far the vehicle may overshoot a destination within a street before LocateOnRoute reports it
// as off the route.
constexpr int32_t kPastDestination = 61;

uint32_t Ticks() { return guidanceHooks.ticks ? guidanceHooks.ticks() : platform::TickCount(); }

// Set while guidance re-routes: the old route goes, guidance stays on.
bool rerouting = false;

// The points of each step's range in driving order, with the path length
// from each point to the step's end and the box of the range. Built once per
// route: a fix is matched against every step.
struct StepGeometry {
  std::vector<MapPoint> points;
  std::vector<int32_t> toEnd;  // ground length from points[k] to the last point
  MapRect box;
  int32_t factor;              // latitude factor of the step
  // False for steps without a record or with fewer than two points; matching passes over these.
  bool usable;
};
std::vector<StepGeometry> geometry;
// The cache is recognised by the array's address and step count alone. A new route could have both
// in common with the old one, so ForgetRouteGeometry must be called when the route changes.
const RouteStep* geometrySteps = nullptr;
int32_t geometryCount = -1;

// Metres of a map vector with a latitude factor (the step lengths' measure).
int32_t Ground(int32_t dx, int32_t dy, int32_t factor) {
  // East-west distance shrinks with latitude, where 1024 is full scale: a factor of 512 turns 100
  // into 50. The product needs 64 bits, and the clamp below keeps the result within 32.
  const int64_t gx = (int64_t(dx) * factor + 512) >> 10;
  return IntHypot(int32_t(std::clamp<int64_t>(gx, -(1 << 30), 1 << 30)), dy);
}

void BuildGeometry() {
  if (geometrySteps == route.steps && geometryCount == route.stepCount) return;
  geometry.assign(size_t(std::max(route.stepCount, 0)), StepGeometry{});
  geometrySteps = route.steps;
  geometryCount = route.stepCount;
  for (int32_t i = 0; i < route.stepCount; ++i) {
    const RouteStep& s = route.steps[i];
    StepGeometry& g = geometry[size_t(i)];
    g.usable = false;
    if (!s.record) continue;
    int32_t count = 0;
    const MapPoint* pts = DecodeRecordPoints(s.map, s.record, &count);
    const int32_t lo = std::min(s.fromIndex, s.atIndex), hi = std::max(s.fromIndex, s.atIndex);
    if (!pts || hi >= count) Fatal(kStepRangeError);
    // A step driven against the record's point order is stored reversed: from 5 to 2 gives points
    // 5, 4, 3, 2.
    if (s.fromIndex <= s.atIndex)
      for (int32_t k = lo; k <= hi; ++k) g.points.push_back(pts[k]);
    else
      for (int32_t k = hi; k >= lo; --k) g.points.push_back(pts[k]);
    if (g.points.size() < 2) continue;
    g.toEnd.assign(g.points.size(), 0);
    g.factor = LatitudeFactor(g.points[0].y);
    // Sums backwards from the last point, whose value stays 0: segments of 30 and 40 give 70, 40,
    // 0.
    for (size_t k = g.points.size() - 1; k-- > 0;)
      g.toEnd[k] = g.toEnd[k + 1] + Ground(g.points[k + 1].x - g.points[k].x,
                                            g.points[k + 1].y - g.points[k].y, g.factor);
    g.box = MapRect{g.points[0].x, g.points[0].y, g.points[0].x, g.points[0].y};
    for (const MapPoint& p : g.points) {
      g.box.minX = std::min(g.box.minX, p.x);
      g.box.minY = std::min(g.box.minY, p.y);
      g.box.maxX = std::max(g.box.maxX, p.x);
      g.box.maxY = std::max(g.box.maxY, p.y);
    }
    g.usable = true;
  }
}

// Compass bearing of a map vector, degrees clockwise from north.
int32_t Bearing(int32_t dx, int32_t dy, int32_t factor) {
  const double gx = double(dx) * factor / 1024.0;
  // East comes first and north second, which makes the angle run clockwise from north: due west
  // gives -90, then 270. The final remainder turns a rounded 360 into 0.
  double a = std::atan2(gx, double(dy)) * 180.0 / M_PI;
  if (a < 0) a += 360.0;
  return int32_t(a + 0.5) % 360;
}

int32_t BoxDistance(const MapRect& r, MapPoint p) {
  int32_t dx = p.x < r.minX ? r.minX - p.x : p.x > r.maxX ? p.x - r.maxX : 0;
  int32_t dy = p.y < r.minY ? r.minY - p.y : p.y > r.maxY ? p.y - r.maxY : 0;
  return std::max(dx, dy);
}

bool HeadingKnown() { return uiFix.heading != kNoHeading && uiFix.heading < 360; }

// Sounds and words through the prompt queue, each noted in the trace.
void PlaySound(int32_t code) {
  QueueSound(code);
  char n[16];
  std::snprintf(n, sizeof n, "%d", code);
  Trace("sound", n);
}

void SwitchOff() {
  guidance.active = 0;
  guidance.paneDirty = 1;
  Trace("guidance off", "");
}

}  // namespace

// ---------------------------------------------------------------------------
// The trace.

namespace {
MapString tracePath;
bool tracePathSet = false;
}  // namespace

void SetTracePath(const char* path) {
  tracePath = path ? path : "";
  // Null clears the flag, so the next Trace reads the environment again; an empty path turns the
  // trace off.
  tracePathSet = path != nullptr;
}

void Trace(const char* event, const char* detail) {
  if (!tracePathSet) {
    const char* env = std::getenv("QUILLMERE_TRACE");
    tracePath = env ? env : "";
    tracePathSet = true;
  }
  if (tracePath.IsEmpty()) return;
  // Opened and closed for each event, so earlier lines are already in the file if the program
  // stops.
  std::FILE* f = std::fopen(tracePath.c_str(), "a");
  if (!f) return;
  const int64_t t = Now();
  std::fprintf(f, "%s\t%u\t%s\t%s\n", ClockText(t, true).c_str(), Ticks(), event, detail ? detail : "");
  std::fclose(f);
}

// ---------------------------------------------------------------------------
// Matching the position to the route.

bool LocateOnRoute() {
  // The results are reset first, so that an early return leaves no current step. The matched step,
  // snap point and road flag keep their old values until a match is found.
  guidance.currentStreet.Clear();
  guidance.nextStreetTurn = 1;
  guidance.direction = 1;
  guidance.currentStep = -1;
  guidance.distanceToManeuver = 0;
  guidance.timeToManeuver = 0;
  if (!RoutePresent()) return false;
  BuildGeometry();

  const MapPoint pos{uiFix.x, uiFix.y};
  const int32_t factor = LatitudeFactor(pos.y);
  const bool heading = HeadingKnown();
  int32_t best = 140, winner = -1, quality = 0, remaining = 0;
  bool leftSide = false;
  MapPoint foot{0, 0};
  // Step 0 is the start itself and is not matched; it is chosen further down by closeness to the
  // start.
  for (int32_t i = 1; i < route.stepCount; ++i) {
    const StepGeometry& g = geometry[size_t(i)];
    // A cheap test before the segments are walked. It tightens as better matches lower the limit:
    // at first a box more than 150 away is skipped.
    if (!g.usable || BoxDistance(g.box, pos) > best + 10) continue;
    for (size_t k = 0; k + 1 < g.points.size(); ++k) {
      const MapPoint a = g.points[k], b = g.points[k + 1];
      MapPoint q;
      const int32_t d = NearestOnSegment(a, b, pos, &q);
      // The heading can only add to the distance, so a segment already too far away cannot win.
      if (d >= best) continue;
      int32_t cosine = 24;
      if (heading) {
        const int32_t diff = int32_t(uiFix.heading) - Bearing(b.x - a.x, b.y - a.y, factor);
        cosine = int32_t(std::lround(24.0 * std::cos(diff * M_PI / 180.0)));
      }
      // Driving along the segment adds nothing, across it 24 and against it 48. A street 20 away
      // crossed at a right angle scores 44 and loses to a parallel one 30 away. Without a heading
      // the distance alone decides.
      const int32_t weighted = d - cosine + 24;
      if (weighted >= best) continue;
      best = weighted;
      winner = i;
      quality = (10 * cosine + 12) / 24;
      remaining = Ground(b.x - q.x, b.y - q.y, g.factor) + g.toEnd[k + 1];
      // Positive when the position lies left of the driving direction: for a segment going north,
      // any point to its west.
      const int64_t cross = int64_t(b.x - a.x) * (pos.y - a.y) - int64_t(b.y - a.y) * (pos.x - a.x);
      leftSide = cross > 0;
      foot = q;
    }
  }
  if (winner < 0) return false;
  guidance.matchedStep = int16_t(winner);
  guidance.snapPoint = foot;
  guidance.onRoad = 1;
  // A match this weak holds only if a street is found and even the nearest one is at least 42
  // away; otherwise the vehicle counts as off the route.
  if (best > 70) {
    guidance.onRoad = 0;
    const StreetSnap near = NearestStreet(pos.x, pos.y, heading ? int32_t(uiFix.heading) : -1);
    if (!near.found || near.distance < 42) return false;
  }

  // Still at the start, on the start's side of the street.
  if (winner == 1 && (!heading || quality <= 7) && routeStart.side != SideNone &&
      (leftSide == (routeStart.side == SideLeft)) &&
      IntHypot(pos.x - routeStart.position.x, pos.y - routeStart.position.y) <= 50) {
    // Distance and time stay 0 and the street name empty, as reset above.
    guidance.currentStep = 0;
    return true;
  }

  const RouteStep& matched = route.steps[winner];
  guidance.currentStreet = StreetDisplayName(matched.record, true);
  // The quality runs from -9 to 10. A heading within 43 degrees of the segment gives 8 or more,
  // along the route; from 149 degrees it gives -8 or less, the wrong way; between them the
  // direction is unsure.
  if (quality >= -7 && quality <= 7) {
    guidance.direction = 0;
    guidance.currentStreet.InsertText(0, "(?) ");
  } else if (quality < -7) {
    guidance.direction = -1;
  }

  int32_t candidate = winner;
  // Inside a roundabout, walks back to the step that enters it, so its maneuver stays the current
  // one, at distance 0, until the ring is left.
  if (route.steps[candidate].flags & StepInRoundabout) {
    int32_t k = candidate;
    while (k > 0 && (route.steps[k].flags & StepInRoundabout)) --k;
    if (route.steps[k].maneuver == ManeuverRoundabout) {
      candidate = k;
      remaining = 0;
    }
  }
  const RouteStep& c = route.steps[candidate];
  if (candidate == route.stepCount - 1 && c.maneuver == ManeuverArrive && !routeDestination.atNode &&
      geometry[size_t(candidate)].usable) {
    // The geometry may reach beyond the destination, so the way already driven is taken from the
    // step's own length: with 500 in all, 350 remaining and a length of 200, 150 are driven and 50
    // are left.
    remaining = remaining - geometry[size_t(candidate)].toEnd[0] + int32_t(c.length);
    // Driven on past the destination along its street: no longer on the
    // route, so that guidance ends instead of asking to look for it again.
    if (remaining < -kPastDestination) return false;
    remaining = std::max<int32_t>(0, remaining);
  }
  int64_t r = remaining, len = c.length;
  // Scales both numbers down together to keep the product below small; their ratio, the share of
  // the step still to drive, stays nearly the same.
  while (r > 1024) {
    r /= 4;
    len /= 4;
  }
  int64_t time = len > 0 ? int64_t(c.time) * r / len : c.time;
  int64_t distance = remaining;
  int32_t step = candidate;
  // Steps without a maneuver are driven through: their length and time are added until a step with
  // one, or the last step, is reached.
  while (step < route.stepCount - 1 && route.steps[step].maneuver == ManeuverNone) {
    ++step;
    distance += route.steps[step].length;
    time += route.steps[step].time;
  }
  guidance.currentStep = int16_t(step);
  guidance.distanceToManeuver = int32_t(std::min<int64_t>(distance, INT32_MAX));
  guidance.timeToManeuver = uint32_t(std::max<int64_t>(time, 0));

  // Is the maneuver at the next street? Every street met on the way counts.
  int32_t from = winner;
  // Within 30 of the step's beginning, the streets met at the end of the step before still count.
  if (winner > 1 && geometry[size_t(winner)].usable) {
    const MapPoint s0 = geometry[size_t(winner)].points[0];
    if (IntHypot(foot.x - s0.x, foot.y - s0.y) <= 30) from = winner - 1;
  }
  const RouteStep& m = route.steps[step];
  for (int32_t i = from; i < step; ++i) {
    const RouteStep& s = route.steps[i];
    const int first = std::abs(s.turns[0]) < 10 ? 1 : 0;
    for (int t = first; t < s.turnCount && t < 6; ++t) {
      // For a clear turn, streets on the opposite side do not count: with a turn of -90 ahead, one
      // at 85 is ignored while one at -80 clears the flag.
      const bool otherSide = m.maneuver == ManeuverTurn && std::abs(m.turns[0]) >= 40 &&
                             ((s.turns[t] > 0) != (m.turns[0] > 0));
      if (!otherSide) guidance.nextStreetTurn = 0;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The update.

namespace {

void CheckMapMode() {
  if (guidance.currentStep < 0 || guidance.currentStep >= route.stepCount) return;
  const MapFile* map = route.steps[guidance.currentStep].map;
  if (!map) return;
  const uint8_t longHaul = (map->flags & MapFlagJoinDedup) ? 0x40 : 0;
  // The first check of a route records the map's kind without a message; only later changes are
  // reported.
  if (!(guidance.mapMode & 0x10)) {
    guidance.mapMode = uint8_t(0x10 | longHaul);
    return;
  }
  if ((guidance.mapMode & 0x40) == longHaul) return;
  guidance.mapMode = uint8_t((guidance.mapMode & ~0x40) | longHaul);
  // The low two bits count the messages and stop at 2, so the increment cannot spill into the
  // other bits.
  if ((guidance.mapMode & 3) < 2) {
    guidance.mapMode++;
    MapString line("Switching to %s mode. This Message");
    line.ReplacePercentS(longHaul ? "Long Haul" : "Detail");
    Trace("map mode", line.c_str());
    if (!guidanceHooks.showModeMessage ||
        !guidanceHooks.showModeMessage(line.c_str(), "displayed to comply with data license"))
      PlaySound(SoundSpecialNotice);
  }
}

void TraceMatch() {
  char line[200];
  std::snprintf(line, sizeof line, "step %d matched %d distance %d time %u direction %d speed %d street %s",
                guidance.currentStep, guidance.matchedStep, guidance.distanceToManeuver,
                guidance.timeToManeuver, guidance.direction, int(uiFix.speedKmh), guidance.currentStreet.c_str());
  Trace("fix", line);
}

void GuidanceUpdate() {
  // Must be worked out before LocateOnRoute resets these fields: it tells whether the previous fix
  // was already close to the end of the route.
  const bool arriving = RoutePresent() && guidance.currentStep == route.stepCount - 1 &&
                        guidance.distanceToManeuver < 61;
  bool rerouted = false;
  if (!LocateOnRoute()) {
    if (arriving) {
      PlaySound(SoundTurnComplete);
      Trace("arrived", "");
      SwitchOff();
      return;
    }
    Trace("off route", "");
    StopSpeech();
    // A failed re-route sets announcedStep to -1, so further attempts on later fixes make no
    // sound.
    if (guidance.announcedStep >= 0) {
      QueuePause(250);
      PlaySound(SoundReRouting);
    }
    Trace("re-route", "started");
    // While set, the route hooks called during the search keep the announcement state instead of
    // resetting it.
    rerouting = true;
    const bool ok = RerouteFromPosition();
    rerouting = false;
    Trace("re-route", ok ? "found" : "failed");
    if (!ok) {
      // Guidance stays on without a route; the next fix tries again.
      guidance.announcedStep = -1;
      guidance.currentStep = -1;
      ForgetRouteGeometry();
      return;
    }
    ForgetRouteGeometry();
    guidance.active = 1;
    guidance.paneDirty = 1;
    rerouted = true;
    if (!LocateOnRoute()) return;
  }
  // The thresholds below, and the arrival test on the next fix, work with this reduced distance:
  // 70 is stored as 60 and counts as close.
  guidance.distanceToManeuver = std::max(0, guidance.distanceToManeuver - 10);
  TraceMatch();
  // Near the destination, turning off or back counts as having arrived, not as driving the wrong
  // way.
  if (guidance.direction < 1 && arriving) {
    StopSpeech();
    PlaySound(SoundTurnComplete);
    Trace("arrived", "");
    SwitchOff();
    return;
  }
  if (guidance.currentStep != guidance.announcedStep) {
    guidance.paneDirty = 1;
    guidance.maneuverNumber = uint32_t(ManeuverNumber(guidance.currentStep));
    // The sound marks a finished maneuver, so it is left out on the first fix of a route and after
    // a re-route, when the step changed without one.
    if (guidance.currentStep >= 1 && !rerouted && guidance.announcedStep >= 0) {
      StopSpeech();
      PlaySound(SoundTurnComplete);
      if (guidanceHooks.holdAutoZoom) guidanceHooks.holdAutoZoom(7000);
    }
    guidance.announcedStep = guidance.currentStep;
    guidance.lastPromptTick = 0;
    guidance.nextStreetAnnounced = 0;
    guidance.wrongWayAnnounced = 0;
    guidance.promptGiven = 0;
  }
  // A setting of 240 or more silences the prompts; the sounds above are still played.
  if (settings.promptStartSeconds >= 240) return;
  const int32_t speed = std::max<int32_t>(uiFix.speedKmh, 0);
  if (guidance.direction > 0) {
    if (guidance.currentStep < 0) return;
    // Compares the driving time with the setting without dividing: at 50 km/h and 30 seconds, 417
    // still waits and 416 prompts. At 300 or less the speed does not matter.
    if (guidance.distanceToManeuver > 300 &&
        36LL * guidance.distanceToManeuver >= 10LL * speed * settings.promptStartSeconds)
      return;
    const RouteStep& s = route.steps[guidance.currentStep];
    // Given once per step, and only after the first prompt. When the spoken phrase follows, it
    // takes the place of a repeated prompt and restarts the interval.
    if (guidance.nextStreetTurn && guidance.promptGiven && !guidance.nextStreetAnnounced) {
      guidance.nextStreetAnnounced = 1;
      PlaySound(SoundTurnComingAtNextStreet);
      if (settings.turnAtNextStreet && (s.maneuver == ManeuverTurn || s.maneuver == ManeuverTake)) {
        SayNextStreet();
        guidance.lastPromptTick = Ticks();
        return;
      }
    }
    if (guidance.promptGiven) {
      if (settings.promptAtSeconds >= 120 || speed == 0) return;
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
      // 32 ms.
      if (Ticks() - guidance.lastPromptTick < uint32_t(settings.promptAtSeconds) * 1000) return;
    }
    if ((s.flags & StepNoChoice) && s.maneuver != ManeuverRoundabout && s.turnCount < 2) return;
    if (!guidance.promptGiven) PlaySound(SoundFirstTurnNotice);
    SayManeuver();
    guidance.promptGiven = 1;
    guidance.lastPromptTick = Ticks();
  } else if (guidance.direction < 0 && !guidance.wrongWayAnnounced && speed >= 6) {
    PlaySound(SoundSpecialNotice);
    QueuePause(250);
    SayWrongWay();
  }
}

}  // namespace

void OnFix() {
  guidance.aheadNode = NoEntry();
  guidance.lastUpdateTick = Ticks();
  if (guidance.active) {
    // Runs before the update, so it looks at the map of the step found by the previous fix.
    if (RoutePresent()) CheckMapMode();
    if (uiFix.valid) GuidanceUpdate();
  } else if (uiFix.valid) {
    const bool heading = HeadingKnown();
    const StreetSnap near = NearestStreet(uiFix.x, uiFix.y, heading ? int32_t(uiFix.heading) : -1);
    guidance.onRoad = 0;
    if (near.found && near.distance < 70) {
      guidance.onRoad = 1;
      guidance.snapPoint = near.point;
      guidance.currentStreet = StreetDisplayName(near.record, true);
      const EntryRef at = NodeAtOrBefore(near.map, near.record, near.pointIndex);
      EntryRef after = NextNode(at);
      guidance.aheadForward = 1;
      guidance.aheadNode = after ? after : at;
      // A heading 90 degrees or more away from the line between the nodes means driving towards
      // the earlier one. Heading 350 against bearing 10 differs by only 20 once normalised, so the
      // later node stays ahead.
      if (heading && after) {
        const MapPoint a = Position(at), b = Position(after);
        int32_t diff = NormaliseAngle180(int32_t(uiFix.heading) -
                                         Bearing(b.x - a.x, b.y - a.y, LatitudeFactor(a.y)));
        if (std::abs(diff) >= 90) {
          guidance.aheadNode = at;
          guidance.aheadForward = 0;
        }
      }
      guidance.aheadClass = uint8_t(RoadClass(at) & 7);
    }
  }
  // Returning here leaves paneDirty set, so the redraw is made up on a later fix.
  if (guidanceHooks.penOrTapMode && guidanceHooks.penOrTapMode()) return;
  if (guidance.active && guidance.paneDirty && guidanceHooks.resetPanePage) guidanceHooks.resetPanePage();
  if (guidanceHooks.refreshPane) guidanceHooks.refreshPane(settings.navPaneAutoShow && guidance.paneDirty);
  guidance.paneDirty = 0;
}

void ToggleGuidance() {
  if (!RoutePresent()) {
    if (gpsHooks.beep) gpsHooks.beep();
    return;
  }
  guidance.active = !guidance.active;
  if (!guidance.active) {
    if (guidanceHooks.refreshPane) guidanceHooks.refreshPane(false);
    return;
  }
  guidance.paneDirty = 1;
  // Updates at once from the last fix instead of waiting for the next.
  OnFix();
}

void GuidanceRouteReady() {
  ForgetRouteGeometry();
  guidance.active = 1;
  guidance.paneDirty = 1;
  // A re-route keeps the announcement state of the update that asked for it.
  if (!rerouting) guidance.currentStep = guidance.matchedStep = guidance.announcedStep = -1;
  // Clears the initialised bit and the message count, so CheckMapMode starts afresh with the new
  // route.
  guidance.mapMode &= 0x40;
  char n[64];
  std::snprintf(n, sizeof n, "steps %d length %u", route.stepCount, route.totalLength);
  Trace("route", n);
}

void GuidanceRouteCleared() {
  ForgetRouteGeometry();
  // The geometry above goes in either case, since the old steps are no longer valid; the guidance
  // state survives a re-route.
  if (rerouting) return;
  guidance = GuidanceState{};
  guidance.currentStep = guidance.matchedStep = guidance.announcedStep = -1;
}

void ForgetRouteGeometry() {
  geometry.clear();
  geometrySteps = nullptr;
  geometryCount = -1;
}

void RemainingToDestination(uint32_t* distance, uint32_t* seconds) {
  uint64_t d = uint64_t(std::max(guidance.distanceToManeuver, 0)), t = guidance.timeToManeuver;
  // With step 2 current, 100 to its maneuver and later steps of 300 and 200, the distance is 600.
  // Without a current step nothing is added.
  for (int32_t i = guidance.currentStep + 1; i >= 1 && i < route.stepCount; ++i) {
    d += route.steps[i].length;
    t += route.steps[i].time;
  }
  *distance = uint32_t(std::min<uint64_t>(d, UINT32_MAX));
  *seconds = uint32_t(std::min<uint64_t>(t, UINT32_MAX));
}

int32_t AutoZoomLevel(int32_t userZoom) {
  if (guidance.active && RoutePresent() && guidance.currentStep >= 0) {
    int32_t m = guidance.currentStep;
    while (m < route.stepCount && !(route.steps[m].maneuver == ManeuverRoundabout) &&
           (route.steps[m].flags & StepNoChoice))
      ++m;
    if (m >= route.stepCount) return -1;
    const RouteStep& s = route.steps[m];
    MapPoint second{0, 0};
    bool haveSecond = false;
    if (s.maneuver == ManeuverRoundabout) {
      // The second point to keep in view is the end of the last step inside the roundabout.
      int32_t k = m + 1;
      while (k + 1 < route.stepCount && (route.steps[k + 1].flags & StepInRoundabout)) ++k;
      if (k < route.stepCount) {
        second = route.steps[k].position;
        haveSecond = true;
      }
    } else {
      const int32_t n = NextManeuver(m);
      // A following maneuver is shown too when it comes within 165 of this one and this one is at
      // most 700 away.
      if (n >= 0 && DistanceToNextManeuver(m) <= 165 && guidance.distanceToManeuver <= 700) {
        second = route.steps[n].position;
        haveSecond = true;
      }
    }
    const bool doubled = settings.autoRotate && settings.centerViewForward;
    for (int32_t zoom = 0; zoom <= 1 && zoom < userZoom; ++zoom) {
      // A point fits when it lies within about a third of the view from the centre, and each zoom
      // level doubles the reach: a width of 240 allows 81 at level 0 and 162 at level 1.
      const int64_t w = (int64_t(theView.width) / 3 + 1) << zoom, h = (int64_t(theView.mapHeight) / 3 + 1) << zoom;
      auto fits = [&](MapPoint p) {
        const int64_t dx = std::llabs(int64_t(p.x) - theView.centre.x), dy = std::llabs(int64_t(p.y) - theView.centre.y);
        return dx <= (doubled ? 2 * w : w) && dy <= (doubled ? 2 * h : h);
      };
      if (fits(s.position) && (!haveSecond || fits(second))) return zoom;
    }
    return userZoom;
  }
  // OnFix clears the node on each fix, so it is empty here unless a street was matched with
  // guidance off.
  if (!guidance.aheadNode) return -1;
  if (guidance.aheadClass <= 2) return userZoom;
  if (guidance.aheadClass <= 4) return userZoom > 0 ? 1 : 0;
  return 0;
}

void InstallGuidance() {
  gpsHooks.guidanceUpdate = OnFix;
  routeHooks.routeReady = GuidanceRouteReady;
  routeHooks.routeCleared = GuidanceRouteCleared;
  routeHooks.guidanceStep = [] { return int32_t(guidance.currentStep); };
  // The shell may have its own readers of the receiver; these are the plain ones.
  if (!routeHooks.gpsRunning) routeHooks.gpsRunning = [] { return gpsReceiver.running.load(); };
  if (!routeHooks.currentFix) routeHooks.currentFix = [](RouteFix* fix) {
    fix->valid = uiFix.valid != 0;
    fix->x = uiFix.x;
    fix->y = uiFix.y;
    fix->speedKmh = uiFix.speedKmh;
    fix->heading = HeadingKnown() ? int32_t(uiFix.heading) : -1;
    return fix->valid;
  };
}
