// What is drawn over the finished map picture: the one-line notice box (tap
// mode prompts, measured distances), the scale bar, the compass rose of
// "Change Map Orientation", and the two distance-measuring tools of the
// "Distance" menu: "Direct" (tap mode 8, "Draw Line") and "By Street"
// (tap mode 9, "Draw Path").
#pragma once

#include <cstdint>

#include "core/mapstring.h"

// Services of other parts of the program; each may be left null.
struct OverlayHooks {
    int (*tapMode)() = nullptr;                   // active tap mode of the map interaction, 0 none
    const char* (*tapPrompt)(int mode) = nullptr; // its prompt text
    // A notice box that stays: the map interaction remembers it as its
    // pop-up rectangle with pop-up level 3.
    void (*rememberNotice)(int16_t left, int16_t top, int16_t right, int16_t bottom) = nullptr;
    // Text in the target picture; by default the system font (display/text.h).
    int32_t (*textWidth)(const char* text, bool bold) = nullptr;
    int32_t (*textHeight)(bool bold) = nullptr;
    void (*drawText)(const char* text, int32_t x, int32_t y, int colour, bool bold) = nullptr;
};
extern OverlayHooks overlayHooks;

// Notice box positions.
enum : int { kNoticeTopLeft = 1, kNoticeBottomCentre = 2, kNoticeBottomLeft = 3 };

// Tap modes of the measuring tools.
enum : int { kModeDrawLine = 8, kModeDrawPath = 9 };

// A framed one-line box in the bold system font; returns its rectangle.
struct NoticeBox { int32_t left, top, right, bottom; };
NoticeBox ShowNoticeBox(const char* text, int position, bool remember);

// The renderer's overlay step: the tap mode's prompt (and the compass rose in
// mode 5), otherwise the scale bar. (The renderer adds the north arrow.)
void DrawOverlays();
// Gives the renderer the overlay step and the street mask painter (the
// surface set-up calls it).
void InstallOverlays();

// The scale bar into the target picture, from its cache when the units and
// the zoom are unchanged. `DrawScaleBar` does it when "Scale Bar" is on.
void DrawScaleBar();
void DrawScaleBarAlways();
// The bar's length in pixels and its label for a zoom and unit choice.
struct ScaleBarChoice { int32_t length; const char* label; };
ScaleBarChoice ScaleBarFor(int32_t zoomShift, bool metric);
void ForgetScaleBar();

// The compass rose around the screen centre (only when centreY >= 80).
void DrawCompassRose();

// --- distance measuring ---------------------------------------------------
// The street mask of "Draw Path": a picture-sized buffer that a pass with
// reason 8 fills with the drawn streets (colour 10, one pixel wide) while it
// exists; null otherwise.
extern uint8_t* streetMask;
void PaintStreetMask();

struct MeasureState {
    int mode = 0;                 // 8 or 9 while measuring, else 0
    bool penDown = false;
    int32_t downX = 0, downY = 0; // pen-down point
    bool maskPainted = false;     // "Draw Path": first move done
    int32_t pathCount = 0;        // pixels of the measured path
    int32_t pathCapacity = 0;
    int32_t* pathX = nullptr;
    int32_t* pathY = nullptr;
};
extern MeasureState measure;

void BeginMeasuring(int mode);
void MeasureDown(int32_t x, int32_t y);
void MeasureMove(int32_t x, int32_t y);
void EndMeasuring();

// Length of the measured path in tenths of pixels (straight runs, turned back
// by the map angle, with the latitude factor).
int64_t PathLengthTenths(const int32_t* xs, const int32_t* ys, int32_t count);
// The distance text of a path length: T tenths of metres, S metres across.
MapString DistanceText(int64_t tenthsOfMetres, int64_t screenMetres, bool metric);
// The nearest street-mask pixel within 7 pixels of (x, y); false when none.
bool NearestMaskPixel(const uint8_t* mask, int32_t x, int32_t y, int32_t& foundX, int32_t& foundY);
