// The surface's pictures as the window system's picture code sees them: the
// main window paints the front picture with PaintPicture, mapdump saves one
// with SavePicturePng.
#pragma once

#include "display/surface.h"
#include "platform/ui/picture.h"

struct SurfacePicture {
    uint32_t colours[kColourCount];
    PictureData data;
};

// A picture of the surface (the front picture unless another is given) with
// the active colours.
inline void MakeSurfacePicture(SurfacePicture& picture, const uint8_t* pixels = nullptr)
{
    SurfaceColourTable(picture.colours);
    picture.data.pixels = pixels ? pixels : surface.front;
    picture.data.width = surface.width;
    picture.data.height = surface.height;
    picture.data.stride = surface.stride;
    picture.data.colours = picture.colours;
    picture.data.colourCount = kColourCount;
}
