// Drawing a view without a window: the surface pictures, the palette and the
// view set up for a given size, centre, zoom, angle and detail, and one full
// pass of the renderer into them. Used by "mapdump render", the tests and the
// benchmarks; it runs the same code as the navigator's redraw.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

struct OffscreenView {
  int32_t width = 480, height = 640;
  MapPoint centre{0, 0};
  int32_t zoom = 3;
  int32_t angle = 0;
  int32_t detailOffset = 0;
  bool night = false;
};

// Sets up the surface (palette from the working colours, filled from the
// built-in tables when empty), the view geometry and the view; installs the
// renderer. False for an empty size.
bool PrepareOffscreenView(const OffscreenView& view);
// One full pass and the copy to the front picture; with `overlays` also the
// overlays of the map (north arrow, "MAX").
void RenderOffscreen(bool overlays);
// The picture as drawn (front picture, stride bytes per row).
const uint8_t* OffscreenPixels(int32_t* width, int32_t* height, int32_t* stride);
// The surface's colour table as 0xFFRRGGBB for saving the picture.
void OffscreenColours(uint32_t table[26]);

// Latitude and longitude in degrees to map units.
MapPoint MapPointOfDegrees(double latitude, double longitude);
