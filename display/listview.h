// The list control "LVQX": a virtual list whose rows (texts, icons) are asked
// from the parent window when they are painted.
#pragma once

#include <cstdint>

struct Window;

// Messages to the control.
enum : uint32_t {
  LV_SETICONS = 1124,     // wParam icon size (15 taken as 16, 0 none), lParam bitmap path (const char*) or 0
  LV_SETCOUNT = 1125,     // wParam count
  LV_SETLINES = 1126,     // wParam lines per row, lParam stripe group
  LV_SETSTATE = 1127,     // wParam index, lParam state
  LV_SETMODE = 1128,      // wParam selection mode: 0 Ctrl for multiple, 1 single, 2 multiple
  LV_SETCURRENT = 1129,   // wParam index
  LV_GETSTATE = 1130,     // wParam index, lParam int32_t*
  LV_GETSELECTED = 1131,  // lParam int32_t*: first selected or -1
  LV_REMOVE = 1132,       // wParam index
  LV_REPAINT = 1133,      // wParam index
};

// Notifications to the parent.
enum : uint32_t {
  LVN_GETTEXT = 1134,     // + line: wParam item, lParam const char** (preset null)
  LVN_GETICON = 1140,     // wParam item, lParam int32_t* (low 16 image, high 16 overlay; negative none)
  LVN_HOLD = 1141,        // wParam item, lParam screen point (x low, y high)
  LVN_TAPPED = 1142,      // the control was tapped or scrolled
  LVN_CURRENT = 1143,     // wParam item: the current item changed (or was tapped again)
  LVN_DRAWICON = 1144,    // wParam item, lParam ListIconCell*
};

struct UiCanvas;
struct ListIconCell {
  UiCanvas* canvas;
  int32_t left, top, right, bottom;
};

// The per-control record.
struct ListControl {
  Window* window;
  Window* parent;
  uint32_t highlightBrush;
  int32_t maxFirst;
  int32_t first;
  int32_t count;
  int32_t rowHeight;
  int32_t lineHeight;
  int32_t linesPerRow;
  int32_t pageRows;
  int32_t clientWidth, clientHeight;
  int32_t current;
  int32_t textHeight;
  int32_t iconTop;
  int32_t textTop;
  int imageList;      // loaded image strip, 0 for none
  int32_t iconSize;
  int32_t selectionMode;
  uint8_t* selected;
  bool hasFocus;
  int32_t lastWidth, lastHeight;
  uint32_t stripeBrush0, stripeBrush1;
  int32_t stripeGroup;
};

void RegisterListControl();
// The control's record (tests look inside).
ListControl* ListControlOf(Window* window);

// Shrinks a window that reaches below the visible desktop.
void FitAboveInputPanel(Window* window);
