// Windows, window procedures, messages and timers over the Qt event loop.
//
// The program above the platform is written with window procedures that take
// numbered messages. Every window here has one procedure; input from the window
// system (pen, keys, focus, size) is turned into messages in one program
// queue, together with posted messages and timer ticks, and dispatched from
// there in order. Paint and erase messages are sent directly while the window
// system paints. Sending a message calls the procedure at once.
#pragma once

#include <cstdint>
#include <cstddef>

struct PictureData;

struct Window;  // opaque: a top-level window, a dialog, a control or a custom control

typedef intptr_t (*WindowProc)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Message numbers (the values the program's own messages are numbered against).
enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_CANCELMODE = 0x001F,
  WM_HELP = 0x0053,
  WM_GETDLGCODE = 0x0087,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_MOUSEWHEEL = 0x020A,
  WM_HOTKEY = 0x0312,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// Virtual keys.
enum : int {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
  VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_DELETE = 0x2E, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F1 = 0x70,
  VK_APP1 = 0xC1,  // hardware application buttons 1..6: 0xC1..0xC6
};

// WM_MOUSEWHEEL: the high word of wParam is the signed turn in steps of
// kWheelStep (positive away from the user: zoom in); lParam the pointer in
// client coordinates. A pinch on a touch screen arrives the same way, one step
// per doubling or halving of the fingers' distance, at the pinch's centre.
enum : int { kWheelStep = 120 };

// Scroll-bar request codes (low word of wParam of WM_VSCROLL; high word the position).
enum : int {
  SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
};

// Command identifiers of the standard buttons.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Dialog-code answers: a custom control in a dialog is asked WM_GETDLGCODE
// (wParam the virtual key) for every key it gets. Escape and Return belong to
// the dialog (cancel, the default button) unless the control wants all keys,
// Tab and shift-Tab (the focus to the next or previous control) unless it wants
// Tab or all keys, the arrow keys unless it wants arrows or all keys; other keys
// always reach the control.
enum : int { DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004 };

inline uintptr_t MakeWParam(int low, int high) {
  return (uintptr_t(uint16_t(low)) | (uintptr_t(uint16_t(high)) << 16));
}
inline intptr_t MakeLParam(int low, int high) {
  return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
inline int LowWord(uintptr_t v) { return int(uint16_t(v & 0xFFFF)); }
inline int HighWord(uintptr_t v) { return int(uint16_t((v >> 16) & 0xFFFF)); }
inline int SignedLow(intptr_t v) { return int(int16_t(uint32_t(v) & 0xFFFF)); }
inline int SignedHigh(intptr_t v) { return int(int16_t((uint32_t(v) >> 16) & 0xFFFF)); }

struct UiRect {
  int32_t left, top, right, bottom;
};
struct UiPoint {
  int32_t x, y;
};

// ---------------------------------------------------------------------------
// The application.

// Creates the window system's application once (argc/argv are kept). Safe to
// call again; tests call it from their fixtures.
void InitUserInterface(int argc = 0, char** argv = nullptr);
bool UserInterfaceReady();

// ---------------------------------------------------------------------------
// Window classes and windows.

// A custom window class: the procedure receives create, destroy, paint, erase
// background, size, focus, activate, pen, key, scroll and dialog-code messages.
// Registering a name again only replaces the procedure.
bool RegisterWindowClass(const char* className, WindowProc proc);
bool WindowClassRegistered(const char* className);

enum : uint32_t {
  kWindowFullScreen = 1,  // the top-level window covers the whole screen
  kWindowFrameless = 2,   // no frame (the quick menu)
};

// A top-level window of a registered class with a client area of width x height.
// The procedure gets WM_CREATE before this returns.
Window* CreateTopWindow(const char* className, const char* title, int width, int height, uint32_t flags);
// A frameless or framed window over the owner (a top-level window): it covers
// the owner's frame inside (client area and command bar), stays there when the
// owner moves or changes size, and the window manager keeps it above the owner.
// Waits (at most a second) until the owner is on the screen, so that its place
// is known.
Window* CreateWindowOver(const char* className, const char* title, Window* owner, uint32_t flags);
// Waits until the window system shows the window (a window manager has placed
// it); false when it is not shown within the time.
bool WaitUntilShown(Window* window, int milliseconds);
// A child custom control of a registered class; `id` is its control identifier.
Window* CreateChildWindow(const char* className, Window* parent, int id, int x, int y, int width, int height);
void DestroyWindow(Window* window);  // WM_DESTROY, then gone
bool IsWindowAlive(Window* window);
void ShowWindow(Window* window, bool shown);

void SetWindowData(Window* window, void* data);
void* GetWindowData(Window* window);
Window* GetParentWindow(Window* window);
int GetControlId(Window* window);
void SetWindowTitle(Window* window, const char* title);

// Client size in pixels.
void GetClientSize(Window* window, int32_t& width, int32_t& height);
// The inside of a top-level window's frame (the client area with its command
// bar): its size in pixels and its top-left corner on the screen.
void GetFrameInside(Window* window, int32_t& width, int32_t& height, UiPoint& screen);
void ResizeWindow(Window* window, int32_t width, int32_t height);
// Moves a top-level window so that its client area starts at the screen point.
void MoveWindowTo(Window* window, UiPoint screen);
UiPoint ClientToScreen(Window* window, UiPoint p);

// Painting: invalidation schedules a paint; HasInvalidRegion tells whether one is pending.
void InvalidateWindow(Window* window, const UiRect* rect, bool erase);
bool HasInvalidRegion(Window* window);
// Repaints the rectangle now (the paint message is sent before this returns).
void RepaintNow(Window* window, const UiRect* rect);

// Focus, activation, pointer capture, key state.
void SetFocusTo(Window* window);
bool HasFocus(Window* window);
Window* FocusWindow();
void SetCapture(Window* window);
void ReleaseCapture();
Window* CaptureWindow();
bool KeyIsDown(int virtualKey);  // VK_CONTROL and VK_SHIFT
// A key pressed and released on the keyboard, delivered to the widget with the
// keyboard focus (else the window in front) as the window system delivers it;
// Tab with shift goes backwards. The program's simulated input and tests use
// it. False when the key has no virtual-key number or no window takes keys.
bool PressKey(int virtualKey, bool shift = false);
// Makes the window's top-level window the active one and gives the window the
// keyboard focus (after a dialog or the quick menu closed; without a window
// manager nobody else gives it back).
void ActivateWindow(Window* window);
// A turn of the mouse wheel by whole steps (positive away from the user) with
// the pointer at the client point, delivered as the window system delivers it.
bool TurnWheel(Window* window, int x, int y, int steps);
// A pinch on a touch screen, as the window system's gesture delivers it: the
// fingers' distance grown by the factor since the pinch began, centred at the
// client point (`begins` for the pinch's first report).
bool PinchWindow(Window* window, int x, int y, double totalScale, bool begins);
// The window that is in front: the active top-level window or the open dialog.
Window* ActiveWindow();
bool IsWindowEnabled(Window* window);

// A vertical scroll bar on a custom window: shown when max - min + 1 > page.
void SetScrollBar(Window* window, int min, int max, int page, int pos);
int GetScrollPos(Window* window);

// ---------------------------------------------------------------------------
// Messages.

struct UiMessage {
  Window* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
bool PostMessage(Window* window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
void PostQuitMessage(int exitCode);

// Runs the loop until the quit message; returns its exit code.
int RunMessageLoop();
// Runs a nested loop until *done becomes true (or the quit message arrives,
// which is left for the outer loop).
void RunNestedLoop(const bool* done);
// Delivers everything that is waiting now, then returns (a scan's yield).
void PumpMessages();
// Whether any message waits in the program queue (after taking in the window
// system's input).
bool MessageWaiting();
bool QuitRequested();
// Forgets every queued message and a quit request (a new run of the loop;
// tests start each case with it).
void ResetMessageQueue();

// Ending the program from outside (a termination signal). Every modal loop
// (message boxes, dialogs, pop-up menus, nested loops) ends at once as if
// cancelled, none starts any more (a message box goes to stderr instead), and
// when the last one has returned, WM_CLOSE is posted to the window, so that the
// ordinary shutdown runs from the outermost loop.
void RequestEnd(Window* window);
bool EndRequested();

// How many window records exist (alive, or ended and not yet freed).
size_t WindowRecordCount();

// Pen messages: the next queued pen message for the window (down, move or up),
// optionally removed.
bool PeekPenMessage(Window* window, UiMessage& message, bool remove);
// Removes every queued pen move of the window; true (with the newest) when any was queued.
bool TakePenMoves(Window* window, UiPoint& newest);

// Timers: WM_TIMER with wParam = id, at most one queued per timer.
void SetTimer(Window* window, uint32_t id, uint32_t milliseconds);
void KillTimer(Window* window, uint32_t id);

// Hardware buttons: button i (0..5) taken as a hot key for the window arrives as
// WM_HOTKEY with wParam = i. Keys come from $QUILLMERE_BUTTON_KEYS (six key
// names separated by commas, e.g. "F5,F6,F7,F8,F9,F10"), default F5 to F10.
bool RegisterHotKey(Window* window, int id);
void UnregisterHotKey(Window* window, int id);
bool HotKeyTaken(int id);

// Tap and hold: called on a pen-down at (x, y); waits for about 0.5 s. True when
// the pen stayed down without moving; the pen-up or moves stay queued otherwise.
bool TapAndHold(Window* window, int x, int y);
// Tests replace it (null: the real recogniser).
extern bool (*tapAndHoldHook)(Window* window, int x, int y);

// ---------------------------------------------------------------------------
// Drawing through a canvas in paint and erase messages (lParam is a UiCanvas*).
struct UiCanvas;
struct UiPaint {
  UiCanvas* canvas;
  UiRect rect;  // the update rectangle
};

uint32_t Rgb(int r, int g, int b);  // 0x00RRGGBB
enum : uint32_t {
  kSysWindow = 0xFFFFFFFF, kSysHighlight = 0xFFFFFFFE, kSysHighlightText = 0xFFFFFFFD,
  kSysWindowText = 0xFFFFFFFC,
};  // system colours, usable wherever a colour is asked
uint32_t SystemColour(uint32_t colour);

void CanvasFill(UiCanvas* c, UiRect r, uint32_t colour);
void CanvasFrame(UiCanvas* c, UiRect r, uint32_t colour);
void CanvasFocusRect(UiCanvas* c, UiRect r);
void CanvasLine(UiCanvas* c, int x1, int y1, int x2, int y2, uint32_t colour, int width);
void CanvasEllipse(UiCanvas* c, UiRect r, uint32_t fill, uint32_t frame);
void CanvasPolygon(UiCanvas* c, const UiPoint* points, int n, uint32_t fill, uint32_t frame);
// System-font text: single line, vertically centred in r, left aligned, clipped.
void CanvasText(UiCanvas* c, const char* text, UiRect r, uint32_t colour, bool bold);
void CanvasClip(UiCanvas* c, const UiRect* r);  // null removes the clip
// A rectangle of an 8-bit picture (picture pixels) at (x, y) of the window.
void CanvasPicture(UiCanvas* c, const PictureData& picture, int32_t x, int32_t y, int32_t w, int32_t h);
// A loaded image (LoadImageFile) at (x, y), unscaled.
void CanvasImage(UiCanvas* c, int image, int x, int y);
// A loaded image at (x, y), each pixel drawn as a square of scale x scale.
void CanvasImageScaled(UiCanvas* c, int image, int x, int y, int scale);
// One cell of an image strip (cell x cell), white drawn transparent.
void CanvasImageCell(UiCanvas* c, int image, int cell, int index, int x, int y);

// System-font metrics and measuring.
int SystemFontHeight();          // height plus external leading
int SystemFontLeading();         // internal leading
int SystemFontAverageWidth();
int TextWidth(const char* text, bool bold);

// Images from files (BMP and others Qt reads); 0 on failure.
int LoadImageFile(const char* path);
void FreeImage(int image);
bool ImageSize(int image, int& width, int& height);

// The screen's integer picture scale (1 on ordinary screens).
int ScreenPictureScale();

// ---------------------------------------------------------------------------
// Odds and ends.
void Beep();
void SetWaitCursor(bool shown);
// The help page (a local HTML file) in the program's own help window at the
// anchor (may be empty); links that leave the page go to the desktop's opener.
// False when the page cannot be read.
bool ShowHelpWindow(const char* path, const char* anchor);
// The address the help window shows ("" when it is not open).
const char* HelpWindowAddress();
void CloseHelpWindow();
// Starts a program (no shell) with one argument; false when it cannot be started.
bool StartProgram(const char* program, const char* argument);
// The visible desktop work area.
UiRect WorkArea();
// The window's client area as the screen shows it, 0x00RRGGBB per pixel, row
// by row (tests look at what was painted); false when there is nothing to grab.
bool GrabWindow(Window* window, uint32_t* pixels, int32_t width, int32_t height);
