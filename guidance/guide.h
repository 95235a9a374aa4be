// Active route guidance: every new fix is matched against the route's steps
// to find the maneuver ahead, its distance and time and whether the vehicle
// heads the right way; the sounds and spoken prompts before each maneuver,
// completed turns, leaving the route and re-routing from the position, and
// arrival. Without a route it still follows the street being driven.
// Everything runs on the user-interface thread, once per GPS notification.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/network.h"

struct GuidanceState {
  uint8_t active;            // "Active Route Guidance" on
  uint8_t paneDirty;         // the navigation pane must be redrawn
  int16_t currentStep;       // the next maneuver step, -1 when none
  int16_t matchedStep;       // the step the position was matched to
  int16_t announcedStep;     // currentStep of the previous update
  int16_t direction;         // 1 along the route, 0 not sure, -1 the wrong way
  int32_t distanceToManeuver;  // map units to the maneuver (the destination for the last step)
  uint32_t timeToManeuver;     // seconds
  uint32_t maneuverNumber;
  MapString currentStreet;   // "(?) " in front while the direction is not sure
  uint32_t lastUpdateTick, lastPromptTick;
  uint8_t nextStreetTurn;    // no other street meets the route before the maneuver
  uint8_t nextStreetAnnounced, wrongWayAnnounced;
  uint8_t mapMode;           // bit 6 long-haul, bit 4 initialised, bits 0-1 messages shown
  EntryRef aheadNode;        // without a route: the node ahead on the street driven
  uint8_t aheadForward, aheadClass;
  uint8_t onRoad;
  MapPoint snapPoint;
  uint8_t promptGiven;       // a maneuver prompt was given for the current step
};
extern GuidanceState guidance;

// Sound events of guidance (the prompt queue's codes).
enum : int32_t {
  SoundFirstTurnNotice = 53,
  SoundTurnComingAtNextStreet = 54,
  SoundTurnComplete = 55,
  SoundReRouting = 56,
  SoundSpecialNotice = 57,
};

// Services of the shell; each may stay null.
struct GuidanceHooks {
  uint32_t (*ticks)() = nullptr;            // milliseconds (default: the platform's)
  bool (*penOrTapMode)() = nullptr;          // the pane is left alone while true
  void (*resetPanePage)() = nullptr;
  void (*refreshPane)(bool showIfHidden) = nullptr;
  void (*holdAutoZoom)(uint32_t ms) = nullptr;
  bool (*receiverRunning)() = nullptr;
  int32_t (*satellitesTracked)() = nullptr;
  // The two-line long-haul/detail message over the map; false when the
  // program is not in the foreground (a sound is played instead).
  bool (*showModeMessage)(const char* line1, const char* line2) = nullptr;
};
extern GuidanceHooks guidanceHooks;

void OnFix();
// True when the position lies on the route; sets the fields of `guidance`.
bool LocateOnRoute();
void ToggleGuidance();
// A new route is ready: guidance switches on. The route went: all cleared.
void GuidanceRouteReady();
void GuidanceRouteCleared();
// Forgets the cached geometry of the route's steps (the route changed).
void ForgetRouteGeometry();
// The zoom level Auto Zoom wants, or -1 to leave it.
int32_t AutoZoomLevel(int32_t userZoom);
// Remaining distance and time to the destination from the current step.
void RemainingToDestination(uint32_t* distance, uint32_t* seconds);

// The voice prompt phrases.
void SayManeuver();
bool SayNextStreet();
void SayWrongWay();
void SayStatus();
// The filled phrase without queueing it (tests and the trace read it).
MapString FillPhrase(const char* phrase, const char* name, int32_t distance);

// The guidance trace: with QUILLMERE_TRACE set, one line per event appended
// to that file, with the local time of the fix.
void Trace(const char* event, const char* detail);
// Tests point the trace at a file of their own (null: the environment's).
void SetTracePath(const char* path);

// Fills the hooks of the receiver and of the route that guidance needs.
void InstallGuidance();
