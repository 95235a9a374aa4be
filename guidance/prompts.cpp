// The voice prompt phrases: what is said before each maneuver, at the next
// street, when driving the wrong way, and for the status button. Each phrase
// is a template whose placeholders are filled with speakable words and then
// queued for the speech engine.
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "gps/navtexts.h"
#include "gps/receiver.h"
#include "guidance/directions.h"
#include "guidance/guide.h"
#include "platform/base/clock.h"
#include "routing/route.h"
#include "speech/speech.h"

namespace {

// Queued after the parts of a status message, so that CancelToMarker can find the boundary between
// them.
constexpr int32_t kStatusMark = 12;

// The guidance hook can supply its own clock in place of the platform's.
uint32_t Ticks() { return guidanceHooks.ticks ? guidanceHooks.ticks() : platform::TickCount(); }

// A name as spoken words, cut at its first "/" unless whole is set.
MapString NameWords(const char* name, bool whole) {
  MapString cut(name ? name : "");
  if (!whole) {
    const char* slash = std::strchr(cut.c_str(), '/');
    // "Main St/Route 5" is spoken as "Main St".
    if (slash) cut = cut.Left(int32_t(slash - cut.c_str()));
  }
  MapString out;
  NormaliseForSpeech(out, cut.c_str(), true);
  return out;
}

MapString DistanceWords(int32_t d) {
  MapString out;
  SayDistance(out, d);
  return out;
}

MapString NumberWords(int32_t n) {
  MapString out;
  SayNumber(out, n);
  return out;
}

// Replaces the first occurrence only. The words are trimmed in a copy, so the spaces around the
// placeholder in the template are the ones that count.
void Replace(MapString& phrase, const char* placeholder, const MapString& words) {
  MapString w = words;
  TrimSpaces(w);
  phrase.ReplaceFirst(placeholder, w.c_str());
}

// Queues a filled phrase and notes it in the trace.
void Say(const MapString& text) {
  QueueText(text.c_str());
  Trace("prompt", text.c_str());
}

MapString RoadOf(int32_t step) {
  MapString road = NextRoadName(step, true);
  return road;
}

MapString LeftRightOf(const RouteStep& s) { return MapString(LeftRight(s)); }

MapString CompassWords(int32_t degrees) {
  MapString out;
  NormaliseForSpeech(out, CompassSectorAbbreviation(degrees), true);
  return out;
}

}  // namespace

MapString FillPhrase(const char* phrase, const char* name, int32_t distance) {
  MapString p(phrase);
  // "%s" is also the start of "%s1" and "%s2"; filling it here would leave a stray digit, so such
  // templates are returned as they are for the caller to fill.
  if (std::strstr(phrase, "%s1") || std::strstr(phrase, "%s2")) return p;
  // A null name or a negative distance leaves its placeholder alone, which lets one function serve
  // templates with either.
  if (name) Replace(p, "%s", NameWords(name, false));
  if (distance >= 0) Replace(p, "%d", DistanceWords(distance));
  return p;
}

void SayManeuver() {
  const int32_t S = guidance.currentStep;
  if (S < 0 || S >= route.stepCount) return;
  const RouteStep& s = route.steps[S];
  const MapString road = RoadOf(S);

  // Guesses where the vehicle will be 3 seconds from now, counted from the last update. Speed in
  // km/h times milliseconds over 3600 gives metres: 90 km/h and 500 ms since the update give 90 *
  // 3500 / 3600 = 87.
  uint32_t elapsed = Ticks() - guidance.lastUpdateTick + 3000;
  // After 65536 ms or more the last speed says little about the present, so the distance is used
  // uncorrected.
  if (elapsed >= 65536) elapsed = 0;
  int32_t d = guidance.distanceToManeuver - int32_t(int64_t(uiFix.speedKmh) * elapsed / 3600);
  // The estimate may already lie past the maneuver, and a negative distance cannot be spoken.
  if (d < 0) d = 10;
  if (d >= 70 || !guidance.nextStreetTurn)
    Say(FillPhrase(d < 100 ? "about %d ahead" : "%d ahead", nullptr, d));

  // Stays empty when there is nothing worth saying, and is then not queued.
  MapString phrase;
  switch (s.maneuver) {
    case ManeuverRoundabout:
      if (s.flags & StepStaysOnRoad) {
        phrase = FillPhrase("pass through roundabout staying on %s", road.c_str(), -1);
      } else if (guidance.distanceToManeuver > 0) {
        // Filled by hand, since FillPhrase does not know "%n".
        phrase = "take %n exit from roundabout onto %s";
        MapString ord;
        SayOrdinal(ord, uint32_t(std::max<int16_t>(s.exitTaken, 1)));
        Replace(phrase, "%n", ord);
        Replace(phrase, "%s", NameWords(road.c_str(), false));
      } else {
        phrase = FillPhrase("take the exit onto %s", road.c_str(), -1);
      }
      break;
    case ManeuverTurn: {
      const int a = std::abs(s.turns[0]);
      // 20 degrees is "bear", 40 is "turn slightly" and 90 is "turn"; the sign of the angle plays
      // no part here, the side comes from LeftRight.
      phrase = a < 25 ? "bear to the %lr,continuing onto %s"
               : a < 50 ? "turn slightly %lr onto %s" : "turn %lr onto %s";
      Replace(phrase, "%lr", LeftRightOf(s));
      Replace(phrase, "%s", NameWords(road.c_str(), false));
      break;
    }
    case ManeuverTake:
      phrase = FillPhrase("take %s", road.c_str(), -1);
      if (guidance.nextStreetTurn) {
        phrase.Append(", next on the ");
        phrase.Append(LeftRight(s));
        guidance.nextStreetAnnounced = 1;
      }
      break;
    case ManeuverMerge:
    case ManeuverBecomes: {
      MapString own = StreetDisplayName(s.record, false);
      MapString nextRoad = NextRoadName(S, false);
      // Only the part before the bar is compared and spoken, so two names that differ after it
      // count as the same road and no phrase is made.
      const char* bar = std::strchr(own.c_str(), '|');
      if (bar) own = own.Left(int32_t(bar - own.c_str()));
      const char* bar2 = std::strchr(nextRoad.c_str(), '|');
      if (bar2) nextRoad = nextRoad.Left(int32_t(bar2 - nextRoad.c_str()));
      if (!own.Equals(nextRoad.c_str())) {
        phrase = s.maneuver == ManeuverMerge ? "%s1 merges into %s2" : "%s1 becomes %s2";
        // Here names are spoken whole, including what follows a "/".
        Replace(phrase, "%s1", NameWords(own.c_str(), true));
        Replace(phrase, "%s2", NameWords(nextRoad.c_str(), true));
      }
      break;
    }
    case ManeuverArrive:
      // A nonzero angle tells on which side the destination lies; zero means no side is named.
      if (s.turns[0] != 0) {
        phrase = "look for the destination, %s, on the %lr";
        Replace(phrase, "%s", NameWords(routeDestination.name.c_str(), false));
        Replace(phrase, "%lr", LeftRightOf(s));
      } else {
        phrase = FillPhrase("arrive at %s", routeDestination.name.c_str(), -1);
      }
      break;
    default:
      phrase = FillPhrase("continue straight onto %s", road.c_str(), -1);
      break;
  }
  if (!phrase.IsEmpty()) Say(phrase);

  // The maneuver right after this one.
  const int32_t n = NextManeuver(S);
  // Announces a second turn together with this one when there is too little room to do it later:
  // 120 between the two and 400 to the first qualifies, 200 between them does not. Roundabouts are
  // left out.
  if (n >= 0 && DistanceToNextManeuver(S) <= 165 && guidance.distanceToManeuver <= 700 &&
      s.maneuver != ManeuverRoundabout && route.steps[n].maneuver == ManeuverTurn) {
    QueuePause(400);
    Say(FillPhrase("then prepare to go about %d", nullptr, int32_t(DistanceToNextManeuver(S))));
    const RouteStep& ns = route.steps[n];
    const int a = std::abs(ns.turns[0]);
    MapString then = a < 15 ? "and continue onto %s"
                     : a < 50 ? "and continue slightly %lr onto %s" : "and turn %lr onto %s";
    // The "and continue onto" template has no "%lr", and then this call has nothing to replace.
    Replace(then, "%lr", LeftRightOf(ns));
    Replace(then, "%s", NameWords(RoadOf(n).c_str(), false));
    Say(then);
  }
}

// False means that nothing was queued: the setting is off, the step is out of range or the
// maneuver is neither a turn nor a take.
bool SayNextStreet() {
  const int32_t S = guidance.currentStep;
  if (!settings.turnAtNextStreet || S < 0 || S >= route.stepCount) return false;
  const RouteStep& s = route.steps[S];
  if (s.maneuver != ManeuverTurn && s.maneuver != ManeuverTake) return false;
  MapString phrase("%s will be next on the %lr");
  Replace(phrase, "%s", NameWords(RoadOf(S).c_str(), false));
  Replace(phrase, "%lr", LeftRightOf(s));
  Say(phrase);
  return true;
}

void SayWrongWay() {
  Say(MapString("wrong direction,if possible turn around"));
  if (!guidance.currentStreet.IsEmpty()) {
    MapString phrase("and go %d on %s");
    // The way back is the opposite heading, so 90 gives 270. The sum is not wrapped here.
    const int32_t back = (uiFix.heading == kNoHeading ? 0 : int32_t(uiFix.heading)) + 180;
    Replace(phrase, "%d", CompassWords(back));
    Replace(phrase, "%s", NameWords(guidance.currentStreet.c_str(), false));
    Say(phrase);
  }
  // Set even when no street name is known, since the warning itself has been queued.
  guidance.wrongWayAnnounced = 1;
}

void SayStatus() {
  // When this returns true the call ends without queueing anything new; otherwise running speech
  // is stopped and the message starts over.
  if (CancelToMarker(kStatusMark)) return;
  StopSpeech();
  auto mark = [] {
    QueuePause(300);
    QueueMarker(kStatusMark);
  };
  if (settings.speakTime) {
    MapString phrase("time is %t");
    MapString t;
    SayTimeOfDay(t, Now());
    Replace(phrase, "%t", t);
    Say(phrase);
    QueueMarker(kStatusMark);
    QueuePause(300);
  }
  // With just the time wanted, the state of the receiver does not matter and is not mentioned.
  if (!settings.speakSpeed && !settings.speakHdgLoc && !settings.speakEta && !settings.speakAltitude &&
      !settings.speakNextTurn)
    return;
  const bool running = guidanceHooks.receiverRunning ? guidanceHooks.receiverRunning()
                                                     : gpsReceiver.running.load();
  if (!running) {
    Say(MapString("GPS is not active"));
    QueueMarker(kStatusMark);
    return;
  }
  if (!uiFix.valid) {
    Say(MapString("Waiting for GPS Fix"));
    mark();
    MapString phrase("%n satellites tracked");
    Replace(phrase, "%n", NumberWords(guidanceHooks.satellitesTracked ? guidanceHooks.satellitesTracked() : 0));
    Say(phrase);
    mark();
    // Everything further down needs a position, so without a fix the message ends here.
    return;
  }
  if (settings.speakHdgLoc && !guidance.currentStreet.IsEmpty()) {
    MapString phrase;
    // A standing vehicle has no direction of travel to name. When moving without a matched
    // heading, the course of the fix stands in.
    if (uiFix.speed != 0) {
      phrase = "Going %s on";
      Replace(phrase, "%s", CompassWords(uiFix.heading == kNoHeading ? uiFix.course : uiFix.heading));
    } else {
      phrase = "Stopped on";
    }
    phrase.Append(NameWords(guidance.currentStreet.c_str(), false));
    Say(phrase);
    mark();
  }
  // The same three conditions as Guiding in the navigation pane, so speech and display agree on
  // when a route is followed.
  const bool guiding = guidance.active && guidance.currentStep >= 0 && RoutePresent();
  if (settings.speakNextTurn && guiding) {
    if (guidance.direction < 0)
      SayWrongWay();
    else
      SayManeuver();
    mark();
  }
  if (settings.speakEta && guiding) {
    uint32_t d = 0, t = 0;
    RemainingToDestination(&d, &t);
    MapString phrase("estimated arrival time is %t");
    MapString words;
    SayTimeOfDay(words, Now() + t + 30);
    Replace(phrase, "%t", words);
    Say(phrase);
    mark();
    // Close to the destination, at 500 or less, the remaining distance is left out.
    if (d > 500) {
      Say(FillPhrase("estimated distance is %d", nullptr, int32_t(d)));
      mark();
    }
  }
  if (settings.speakSpeed && uiFix.speed > 0) {
    MapString phrase("speed is %n");
    Replace(phrase, "%n", NumberWords(uiFix.speed));
    Say(phrase);
    mark();
  }
  if (settings.speakAltitude) {
    MapString phrase("altitude is %n %u");
    // 3937 / 1200 is the number of US survey feet in a metre: 100 becomes 328. The product is
    // formed in 64 bits to avoid overflow.
    const int32_t alt = settings.useMetric ? uiFix.altitude : int32_t(int64_t(uiFix.altitude) * 3937 / 1200);
    Replace(phrase, "%n", NumberWords(alt));
    phrase.ReplaceFirst("%u", settings.useMetric ? "meters" : "feet");
    Say(phrase);
    mark();
  }
}
