// The map's coordinate system and the single view of the map: where it is
// centred, how far it is zoomed, how it is turned, how much detail it shows,
// and the exact integer arithmetic between map units and screen pixels.
//
// Map units: y is 11111111 units per 100 degrees of latitude (about one
// metre), x is 8511605 units per 100 degrees of longitude (one metre at
// latitude 40). One screen pixel is 2^zoomShift units.
#pragma once

#include <cstdint>

#include "core/mapstring.h"   // MapPoint, MapRect

struct MapFile;

// Redraw reasons used by the view (their meaning belongs to the renderer).
enum : int {
    kRedrawBackOnly = 2,       // draw into the back picture only
    kRedrawTurn = 6,           // turning animation frame
    kRedrawZoomed = 17,
    kRedrawGps = 22,
    kRedrawFull = 23,
};

constexpr int kMaxZoomShift = 15;
constexpr int kCommandLessDetail = 40014;
constexpr int kCommandMoreDetail = 40015;

struct ViewState {
    MapPoint centre{0, 0};          // map point shown at the view centre
    MapPoint previousCentre{-1, 0}; // centre at the last completed pass; x = -1 marks a move
    int32_t zoomShift = 3;          // 0..15
    int32_t detailOffset = 0;       // user's adjustment to the zoom's base detail
    int16_t angle = 0;              // 0..359, 0 is north up
    int32_t cosQ14 = 16384;         // round(cos(angle) * 16384)
    int32_t sinQ14 = 0;             // round(sin(angle) * 16384)

    // Viewport geometry (set by the screen surface on every size change).
    int32_t width = 0, height = 0;
    int32_t paneHeight = 0;         // navigation pane height when shown
    bool paneShown = false;
    int32_t mapHeight = 0;          // height - paneHeight while the pane is shown
    int32_t centreX = 0, centreY = 0;
    int32_t maxX = -1, maxY = -1;

    // Latitude factor for ground distances, and the y >> 16 it was computed for.
    int32_t xScale1024 = 1337;
    int32_t xScaleKey = INT32_MIN;

    // Times (milliseconds of ViewTicks()).
    uint32_t autoZoomHold = 0;      // auto zoom may act again from this time on
    uint32_t penDownTime = 0;       // last user interaction with the map
    MapPoint lastAutoScrollCentre{0, 0};
    int32_t lastUsedMap = -1;       // catalogue index of the last saved map view
};

extern ViewState theView;

// Services the view asks of other parts of the program. Each may be left
// null; the view then does without it (tests install recorders).
struct ViewHooks {
    void (*redraw)(int reasons) = nullptr;            // the renderer's redraw entry
    void (*detailButtons)(bool moreEnabled, bool lessEnabled) = nullptr; // command bar 40015 / 40014
    void (*beep)() = nullptr;                         // the asterisk (information) sound
    bool (*foreground)() = nullptr;                   // the program's window is in front
};
extern ViewHooks viewHooks;

// Milliseconds since an arbitrary start; tests may replace the clock.
extern uint32_t (*viewTicks)();
extern void (*viewSleep)(uint32_t ms);
uint32_t ViewTicks();

// --- transform ----------------------------------------------------------
void MapToScreen(MapPoint& p);
void ScreenToMap(MapPoint& p);
// The same arithmetic for a given view (no global state).
void MapToScreenIn(const ViewState& v, MapPoint& p);
void ScreenToMapIn(const ViewState& v, MapPoint& p);

int NormaliseAngle(int degrees);    // into 0..359
int NormaliseAngle180(int degrees); // into -179..180
void SetAngle(int degrees);
void SetAngleIn(ViewState& v, int degrees);

// (minX, minY, maxX, maxY) covering the whole (turned) map area plus margin.
MapRect VisibleBox(int32_t marginUnits);
MapRect VisibleBoxIn(const ViewState& v, int32_t marginUnits);

// Viewport geometry from a client size; recomputes mapHeight, centres, maxima.
void SetViewGeometry(ViewState& v, int32_t width, int32_t height);
void SetPaneShown(ViewState& v, bool shown, int32_t paneHeight);

// --- ground distance ----------------------------------------------------
// cos(|y| * 1.5708e-7) * 1337 toward zero, cached while y >> 16 is unchanged.
int32_t LatitudeFactor(int32_t y);
void SetLatitudeFactor(int32_t y);  // into theView.xScale1024
// Metres between two points with theView.xScale1024.
int32_t GroundDistance(MapPoint a, MapPoint b);
int32_t GroundLength(int32_t dx, int32_t dy);

// --- detail -------------------------------------------------------------
extern const int8_t detailBase[16];
int DetailLevelFor(int32_t zoomShift, int32_t offset);  // clamp(base + offset, 1, 5)
int EffectiveDetail();
bool MoreDetailPossible();
bool LessDetailPossible();
void MoreDetail();
void LessDetail();
void UpdateDetailMenu();

// --- centre and zoom ----------------------------------------------------
void SetCentre(MapPoint centre, int redrawReason);
void SetCentreFromScreen(int32_t sx, int32_t sy, int redrawReason);
void SetView(MapPoint centre, int32_t zoomShift);
// Keeps the centre on the open maps: another open street map that holds it
// becomes current, else it is clamped into the current map's bounds.
void ClampCentre(bool force);
// The same over a table of maps: returns the new current map.
struct ViewMap {
    MapRect bounds;
    bool selectable;   // not hidden and not closed
};
int ClampCentreAmong(MapPoint& centre, const ViewMap* maps, int count, int current, bool force);

void ZoomIn(int levels, int32_t atX, int32_t atY, int32_t boxW, int32_t boxH);
void ZoomOut(int levels);
// The commands "Zoom In" (40007), "Zoom Out (x 2)" (40008), "Zoom Out (x 4)" (40010).
void CommandZoomIn();
void CommandZoomOut(int levels);
// A box dragged for "Select Zoom Area" (screen pixels).
void ZoomBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int ZoomBoxLevels(int32_t width, int32_t mapHeight, int32_t dx, int32_t dy); // -1: box dropped
// The zoom level that fits a box of map units (2..15).
int32_t FitZoomLevel(const MapRect& box, int32_t width, int32_t mapHeight);
void ZoomToFit(const MapRect& box);

// --- rotation -----------------------------------------------------------
void RotateNext90();
int RotateTarget(int32_t sx, int32_t sy);   // target top angle of a tap
void RotateToward(int32_t sx, int32_t sy);  // animated turn
// Auto-rotate on a GPS update (caller checks that no pen is down and no tap
// mode is active); idleMs is the time since the last user interaction.
// Returns whether the angle changed.
bool AutoRotate(bool fixValid, int course, int speedKmh, uint32_t idleMs);

// --- following the GPS position -----------------------------------------
struct FollowRequest {
    bool fixValid = false;
    MapPoint position{0, 0};     // the fix, or the locked road position
    bool gpsRunning = false;
    bool autoRotate = false;
    bool centreForward = false;  // "Center View Forward"
    int32_t newZoom = -1;        // the auto-zoom rule's choice, -1 for none
};
// Returns false (with the beep while the GPS runs) when there is no valid fix.
bool FollowGps(const FollowRequest& request);

// --- per-map remembered views --------------------------------------------
// Into the current map's catalogue entry, unless the centre is (0, 0).
void SaveMapView();
// The map's saved view, or its initial view (zoom 3, detail 0); north up.
// A map that is not in the map set is internal error 3710.
void RestoreMapView(MapFile* map, bool redraw);
// Gives the map set the current view for saving (the surface set-up calls it).
void InstallViewHooks();
