// The extract's own bounds and the input clipped to them. Extracts carry whole
// ways, whose far ends reach well beyond the area asked for; maps are made of
// the area itself, so that their bounds (and the first view, taken from the
// bounds) are the extract's.
#pragma once

#include <string>
#include <vector>

#include "tools/mapbuild/osminput.h"

struct ClipBox {
    bool valid = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The union of the bounds the files declare (the "bounds" element of XML, the
// header box of PBF); invalid when a file declares none.
ClipBox DeclaredBounds(const std::vector<std::string>& files);
ClipBox DeclaredBoundsOfBuffer(const char* data, size_t size, const char* format);

// Keeps what lies inside the box: streets, railways and interpolation lines
// become their runs of points inside it (a street's pieces keep its nodes, so
// junctions stay joined), areas are cut along the box, points outside are
// dropped, postal boxes are cut to it. The input's bounds are set again.
void ClipInput(OsmInput* in, const ClipBox& box);
