// Drawing a view without a window.
#include "display/render_offscreen.h"

#include <cmath>

#include "core/settings.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/view.h"

bool PrepareOffscreenView(const OffscreenView& v) {
  InstallRenderer();
  bool empty = true;
  for (uint8_t b : state.colours) empty = empty && b == 0;
  if (empty) ResetColours();
  settings.nightColours = v.night ? 1 : 0;
  // Must precede SetUpSurface, which derives the pixel values from the active palette.
  ApplyPalette();
  theView.paneShown = false;
  if (!SetUpSurface(v.width, v.height)) return false;
  theView.centre = v.centre;
  theView.previousCentre = MapPoint{-1, 0};
  theView.zoomShift = v.zoom < 0 ? 0 : (v.zoom > 15 ? 15 : v.zoom);
  theView.detailOffset = v.detailOffset;
  SetAngle(v.angle);
  return true;
}

// Draws into the pictures that a successful PrepareOffscreenView created.
void RenderOffscreen(bool overlays) { Redraw(kRedrawGather | kRedrawCopy | (overlays ? kRedrawOverlays : 0)); }

// The picture still belongs to the surface. The pointer is valid only until the surface is set up
// again or released, because both free the pictures.
const uint8_t* OffscreenPixels(int32_t* width, int32_t* height, int32_t* stride) {
  *width = surface.width;
  *height = surface.height;
  *stride = surface.stride;
  return surface.front;
}

void OffscreenColours(uint32_t table[26]) { SurfaceColourTable(table); }

MapPoint MapPointOfDegrees(double latitude, double longitude) {
  // Longitude becomes x and latitude y, the reverse of the parameter order. Latitude 45 gives y =
  // 5000000, and longitude 100 gives x = 8511605.
  return MapPoint{int32_t(std::lround(longitude * 85116.05)), int32_t(std::lround(latitude * 111111.11))};
}
