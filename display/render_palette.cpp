// The 26-colour palette of the map: the built-in normal and night tables,
// the colours dialog's names, and the working copy kept with the settings.
#include <cstring>

#include "core/settings.h"
#include "display/render.h"
#include "display/surface.h"

// Lets the tables be written as red, green, blue but stored as blue, green, red: RGB(255, 144,
// 112) becomes the bytes 112, 144, 255.
#define RGB(r, g, b) {b, g, r}
// The position in a table is the colour number that drawing code passes around, so entries must
// not be reordered. The normal table comes first, then the night one.
const uint8_t defaultColours[2][kPaletteColours][3] = {
    {
        RGB(255, 255, 160), RGB(0, 0, 0), RGB(208, 232, 208), RGB(0, 0, 255),
        RGB(255, 144, 112), RGB(32, 255, 32), RGB(0, 0, 255), RGB(255, 255, 255),
        RGB(240, 0, 200), RGB(160, 96, 0), RGB(0, 140, 140), RGB(128, 200, 200),
        RGB(0, 90, 0), RGB(40, 160, 40), RGB(92, 0, 0), RGB(64, 32, 255),
        RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 144, 0),
        RGB(240, 184, 0), RGB(255, 128, 0), RGB(144, 240, 0), RGB(0, 0, 0),
        RGB(0, 0, 0), RGB(255, 255, 255),
    },
    {
        RGB(0, 0, 0), RGB(255, 255, 255), RGB(32, 32, 32), RGB(255, 200, 200),
        RGB(248, 132, 108), RGB(32, 240, 32), RGB(0, 0, 255), RGB(0, 96, 96),
        RGB(224, 0, 224), RGB(180, 136, 20), RGB(160, 220, 220), RGB(140, 190, 190),
        RGB(192, 230, 192), RGB(180, 220, 180), RGB(255, 200, 200), RGB(64, 32, 255),
        RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 144, 0),
        RGB(240, 184, 0), RGB(255, 128, 0), RGB(144, 240, 0), RGB(0, 0, 0),
        RGB(0, 0, 0), RGB(255, 255, 255),
    },
};
#undef RGB

// The names follow the same order as the tables and cover colours 0 to 22; the last three colours
// have none.
const char* const colourNames[kNamedColours] = {
    "Map Background", "Text", "Gray Background", "Alternate Text", "Facility/Campus",
    "Park", "Water", "Box Background", "Highlight", "City Boundary", "Street",
    "Street Fill", "Major Road", "Major Road Fill", "Street Labels", "GPS Icon",
    "Red", "Yellow", "Cyan", "Dark Green", "Light Orange", "Orange", "Light Green",
};

// ResetColours copies both tables in one block of 2 * 26 * 3 = 156 bytes, so a change of size must
// stop the build.
static_assert(sizeof(defaultColours) == kColourTablesSize, "two tables of 26 colours");

// Replaces the working normal and night colours together, discarding edits to either. The surface
// keeps its palette until ApplyPalette and SetUpSurface have run.
void ResetColours() { std::memcpy(state.colours, defaultColours, sizeof defaultColours); }

const uint8_t* ActiveColours() {
  // The night table starts 78 bytes in, after 26 colours of three bytes.
  return state.colours + (settings.nightColours ? kPaletteColours * 3 : 0);
}

void ApplyPalette() { SetSurfacePalette(ActiveColours()); }
