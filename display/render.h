// The map renderer: the 26-colour palette with its normal and night tables,
// the one redraw entry point with its reason bits, the draw lists gathered on
// every full pass, the per-kind drawing of map records (streets, railroads,
// icons, areas, city boundaries and names) and the markers drawn over the
// map (route, found locations, GPS position, north arrow, "MAX").
//
// Everything is drawn with the rasteriser of display/raster.h into the
// surface's back picture; names go through display/label.h. Later parts of
// the program (search, route, GPS, overlays, interaction) take part through
// the hooks in `renderHooks`.
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "display/raster.h"

struct MapFile;

// ---------------------------------------------------------------------------
// Palette.
constexpr int32_t kPaletteColours = 26;
constexpr int32_t kNamedColours = 23;
// Built-in tables, [0] normal and [1] night, each colour blue, green, red.
extern const uint8_t defaultColours[2][kPaletteColours][3];
// The colours dialog's row texts for colours 0..22.
extern const char* const colourNames[kNamedColours];
// Copies the built-in tables into the working colours (state.colours);
// installed as the settings store's resetColoursHook.
void ResetColours();
// The working table selected by the "Night" setting (78 bytes).
const uint8_t* ActiveColours();
// Hands the active working table to the surface (takes effect at its set-up).
void ApplyPalette();

// ---------------------------------------------------------------------------
// Redraw reasons.
enum : int {
  kRedrawShow = 1,        // show the front picture at the end
  kRedrawGather = 2,      // gather and paint the map into the back picture
  kRedrawCopy = 4,        // copy the back picture to the front picture
  kRedrawStreetMask = 8,  // paint the street mask into the measuring picture instead
  kRedrawOverlays = 16,   // copy, then draw the overlays on the front picture
};

void Redraw(int reasons);
// Installs Redraw as the view's redraw hook and ResetColours as the settings
// store's colour reset.
void InstallRenderer();

// ---------------------------------------------------------------------------
// Draw lists.
struct DrawEntry {
  const uint8_t* record;
  const MapFile* map;
};

constexpr int32_t kMainListLimit = 3200;
constexpr int32_t kMainListStorage = 3300;

struct DrawLists {
  DrawEntry main[kMainListStorage];
  uint8_t mainFlags[kMainListStorage];  // 0 line kinds; icons 128 | number, + 64 full
  int32_t mainCount = 0;
  DrawEntry* areas = nullptr;  // kinds 3, 4, 5 (grows by 80)
  int32_t areaCount = 0, areaCapacity = 0;
  DrawEntry* cities = nullptr;  // kind 6 (grows by 40)
  int32_t cityCount = 0, cityCapacity = 0;
  uint8_t selectionFlags[kMainListLimit];
  int32_t level = 0;  // detail level of the last gather
};
extern DrawLists drawLists;

// A found location on a street, as search keeps it.
struct FoundMarker {
  const uint8_t* record;  // the street
  const MapFile* map;
  MapPoint end0, end1;    // the stretch's two end positions
  int32_t fraction;       // thousandths along the stretch from end0
  int32_t side;           // 0 or 1
  int32_t houseNumber;
};

// The route as the renderer draws it: legs[1..legCount-1] are the steps with
// a leg (legs[0] carries none), each a record between two point indices.
struct RouteLegDraw {
  const uint8_t* record;
  const MapFile* map;
  int32_t fromIndex, toIndex;
};
struct RouteEndDraw {
  MapPoint position;  // the point on the road
  MapPoint origin;    // where the user put it
  bool atNode;
  int32_t pointIndex, pointIndex2;
};
struct RouteDraw {
  const RouteLegDraw* legs;
  int32_t legCount;
  RouteEndDraw start, destination;
  const MapPoint* vias;
  int32_t viaCount;
  // The route's own records of one map, sorted by record position, which the
  // gather always draws.
  const uint8_t* const* (*linksOfMap)(const MapFile* map, int32_t* count);
};

// The GPS position as the marker shows it.
struct GpsMarkerDraw {
  MapPoint position;
  int32_t course;    // compass degrees
  int32_t speedKmh;
  bool valid;
};

struct RenderHooks {
  // The maps to draw in map-set order (list through MapFile::next; default:
  // the map set's open maps); whether a map is hidden and not to be drawn.
  MapFile* (*firstMap)() = nullptr;
  bool (*mapHidden)(const MapFile* map) = nullptr;
  // Search: icon of a place record (default 9), the own-map status of a
  // place with icon 20 (2 closed, 3 absent), places shown under one icon
  // (returns that icon, else -1), the selection set and the found markers.
  int32_t (*placeIcon)(const uint8_t* record, const MapFile* map) = nullptr;
  int32_t (*placeOwnMap)(const uint8_t* record, const MapFile* map) = nullptr;
  int32_t (*oneIconMode)() = nullptr;
  const DrawEntry* (*selection)(int32_t* count) = nullptr;
  const FoundMarker* (*foundMarkers)(int32_t* count) = nullptr;
  // Route: the current route, or null.
  const RouteDraw* (*route)() = nullptr;
  // GPS: the marker position while the GPS runs and a position is known
  // (false otherwise); the trail, drawn when "GPS Trail" is on.
  bool (*gpsMarker)(GpsMarkerDraw* marker) = nullptr;
  void (*gpsTrail)() = nullptr;
  // Interaction: clear the pop-up state; whether the map is being dragged
  // and the handling of pending pen moves during a drag.
  void (*clearPopup)() = nullptr;
  bool (*dragging)() = nullptr;
  void (*pumpPenMoves)() = nullptr;
  // Overlays and measuring: the street mask (reason 8) and the overlays of
  // reason 16 (tap-mode prompt or scale bar).
  void (*streetMask)() = nullptr;
  void (*overlays)() = nullptr;
  // The navigation pane below the map area while it is shown.
  void (*navPane)() = nullptr;
};
extern RenderHooks renderHooks;

// ---------------------------------------------------------------------------
// Drawing primitives of the renderer.

// Decodes a record's points (all, or [first, last] when last >= 0) straight
// to screen pixels, consecutive equal pixels merged. Returns the count; the
// points stay valid until the next decode.
int32_t DecodeScreenPoints(const uint8_t* record, const MapFile* map, int32_t first, int32_t last,
                           const ScreenPixel** points);
// The same in map units, no merging.
int32_t DecodeMapPoints(const uint8_t* record, const MapFile* map, const MapPoint** points);
// Rasterises a record (or its points first..last) into the pixel list.
int32_t RasteriseRecord(const uint8_t* record, const MapFile* map, int32_t firstPoint,
                        int32_t lastPoint, bool margin);
void DrawIcon(int32_t number, int32_t x, int32_t y, int32_t mode);
void ReserveIconSpace(int32_t number, int32_t x, int32_t y, int32_t mode);
// Draws one entry: `labels` places its name, `highlighted` in colour 8.
void DrawRecord(const DrawEntry& entry, bool labels, bool highlighted);
void DrawStreetHighlighted(const DrawEntry& entry);
// Road width of a street record at the current zoom (unhighlighted).
int32_t StreetWidth(const uint8_t* record, const MapFile* map, int32_t zoom);

// Pieces of the pass, also used on their own.
void GatherAll(int32_t level);
void DrawRoute(const RouteDraw& route);
void DrawNorthArrow();
// Where a found marker's symbol goes on the screen.
ScreenPixel FoundMarkerPosition(const FoundMarker& marker);
