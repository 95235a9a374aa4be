// Map interaction: panning by dragging and with the direction keys, taps and
// the pop-up information box with its tap-and-hold menu, the one-shot tap
// modes with their prompts, the zoom box, and the map's share of a GPS update.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

struct Window;
struct MapFile;

// Hit kinds of a tap.
enum : int {
  kHitNone = 0, kHitLine = 1, kHitIcon = 2, kHitArea = 3, kHitWater = 4, kHitAddress = 5,
  kHitTrail = 6, kHitVia = 7,
};

struct InteractionState {
  int tapMode = 0;          // 0 none; 1..10
  int savedMode = 0;        // mode to return to after a drag that began in a tap mode
  bool penDown = false;
  MapPoint downPoint{0, 0};
  MapPoint lastPoint{0, 0};
  uint32_t downTick = 0;
  uint8_t* dragPicture = nullptr;
  int popupLevel = 0;       // 0 none, 1 box, 2 box with context menu, 3 notice box
  int16_t popupRect[4] = {0, 0, 0, 0};
  int hitKind = 0;
  const uint8_t* hitObject = nullptr;
  const MapFile* hitMap = nullptr;
  MapPoint hitPoint{0, 0};
  int32_t hitDistance = 999;
  int32_t hitIndex = -1;    // found marker, via point or trail point index
  int32_t hitHouse = 0;     // house number of an address marker
  MapPoint tapPoint{0, 0};  // screen point of the tap the pop-up answers
  uint32_t lastInteraction = 0;
  MapPoint lastGpsCentre{0, 0};
  int32_t dragFrames = 0;   // pictures shown while dragging (benchmarks)
};
extern InteractionState interaction;

// The window whose pen messages the map reads (the main window).
extern Window* mapWindow;

// Services of later parts of the program; each may be left null.
struct InteractionHooks {
  void (*newLocation)(MapPoint at) = nullptr;           // mode 1 (landmarks)
  void (*moveLandmark)(MapPoint at) = nullptr;          // mode 2
  void (*routeStart)(MapPoint at) = nullptr;            // mode 3
  void (*routeDestination)(MapPoint at) = nullptr;      // mode 4
  void (*navPaneTap)(int32_t x, int32_t y) = nullptr;   // a tap below the map area
  bool (*followGpsOnce)() = nullptr;                    // centre on the GPS position
  // The address interpolation of search: the house number at a tapped point of a street.
  int32_t (*houseNumberAt)(const uint8_t* street, const MapFile* map, MapPoint at) = nullptr;
  // Runs a context-menu command for the object of the pop-up.
  void (*contextCommand)(int command) = nullptr;
  // Whether the GPS is running (idle rules of updates).
  bool (*gpsRunning)() = nullptr;
  // Routing: the "Show Speed Data" line of a street at a map point (empty: none).
  MapString (*speedData)(const uint8_t* street, const MapFile* map, MapPoint at) = nullptr;
};
extern InteractionHooks interactionHooks;

// The tap mode prompts (index by mode; null for none).
const char* TapModePrompt(int mode);

void PenDown(int32_t x, int32_t y);
void PenMove(int32_t x, int32_t y);
void PenUp(int32_t x, int32_t y);
void PanStep(int dx, int dy);

void EnterTapMode(int mode);
// Cancels a tap mode for a command (the zoom commands keep modes 1 to 4).
void CancelTapMode(int command);

// The pop-up for a tap; true when something was found and shown.
bool ShowInfoAt(int32_t x, int32_t y);
void ShowPlacePopup(const uint8_t* record, const MapFile* map, int32_t x, int32_t y, int emphasisLine);
void ShowLocationPopup(const StringList& lines, int32_t x, int32_t y);
// Removes a pop-up box (copying the back picture over it) with a redraw reason.
void RemovePopup(int reason);
void ClearPopupState();
bool PopupShown();

// The hit test alone: fills interaction.hit* and returns the kind (0 none).
int HitTest(int32_t x, int32_t y);
// The lines a pop-up shows for the current hit (at most 5), with the first
// emphasised line in *emphasis (lines from there on are extras).
void PopupLines(StringList& lines, int* emphasis);
// Draws a box of lines near (x, y) into the front picture and shows it.
void DrawPopupBox(const StringList& lines, int32_t x, int32_t y, int emphasis);

void OnGpsUpdate(bool resetIdle, bool fixValid, int course, int speedKmh);

// Installs the renderer's and the overlays' hooks of the interaction.
void InstallInteraction();
