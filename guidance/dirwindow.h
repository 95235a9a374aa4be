// The directions window ("DTQX"): the direction entries laid out with the
// styled text writer, scrolled by text lines; tapping a step hands it to the
// navigation pane; "Save as File" writes the page as HTML or GPX.
#pragma once

#include <cstdint>
#include <vector>

struct Window;
struct TextDevice;

struct DirectionsWindowState {
  Window* window = nullptr;
  int32_t firstLine = 0;
  int32_t totalLines = 0;
  int32_t pageLines = 0;
  int32_t maxFirstLine = 0;
  int32_t entryCount = 0;
  std::vector<int32_t> entryStart;
  int32_t lineHeight = 0;
  int32_t charWidth = 0;
  int32_t width = 0, height = 0;
  int endCode = 0;         // 0 open; 1 OK, Cancel or Enter; 2 a step was tapped
  int32_t tappedEntry = 0; // the tapped step's entry (1..N)
};
extern DirectionsWindowState directionsWindow;

enum { kFatalDirectionsTooShort = 9010, kCmdSaveAsFile = 40090, kDirectionsMenuResource = 146 };

// The window the directions window covers (the main window); without one it
// is a window of its own at the map's size.
extern Window* directionsOwner;

// The navigation pane moves to a tapped step (the route step's index).
extern void (*directionsStepHook)(int32_t step);

// Lays the entries out for a client of width x height with the device's
// measures; internal error 9010 when they measure under two lines.
void LayoutDirections(DirectionsWindowState& w, const TextDevice& dc, int32_t width, int32_t height,
                      int32_t lineHeight, int32_t charWidth);
// The entry holding a text line among 0..entryCount - 2, -1 when none.
int32_t DirectionsEntryAtLine(const DirectionsWindowState& w, int32_t line);
// Scrolls to line v (clamped); true when the first line changed.
bool ScrollDirectionsTo(DirectionsWindowState& w, int32_t v);

// Opens the window without waiting (false without a route or when open);
// CloseDirections ends it as OK does; ShowDirections opens it and runs until
// it closes.
bool OpenDirections();
void CloseDirections(int endCode);
void ShowDirections();
// "Save as File" with a chosen path: ".gpx" saves GPX, anything else the
// HTML page with the extension ".htm".
bool SaveDirectionsAs(const char* chosen);
