// The directions window.
#include "guidance/dirwindow.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/files.h"
#include "display/render.h"
#include "display/text.h"
#include "display/view.h"
#include "guidance/directions.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "routing/route.h"

// The one state shared by layout, painting, the window procedure and closing, so a single
// directions window can be open at a time.
DirectionsWindowState directionsWindow;
void (*directionsStepHook)(int32_t step) = nullptr;
Window* directionsOwner = nullptr;

static const char kClassName[] = "DTQX";
// CloseDirections sets this to end the nested loop in ShowDirections; OpenDirections clears it
// before creating the window.
static bool directionsDone = false;

// ---------------------------------------------------------------------------
// Layout.

void LayoutDirections(DirectionsWindowState& w, const TextDevice& dc, int32_t width, int32_t height,
                      int32_t lineHeight, int32_t charWidth) {
  w.lineHeight = std::max<int32_t>(lineHeight, 1);
  w.charWidth = std::max<int32_t>(charWidth, 1);
  w.width = width;
  w.height = height;
  w.entryCount = DirectionEntryCount();
  w.entryStart.assign(size_t(std::max<int32_t>(w.entryCount, 0)), 0);
  int32_t lines = 0;
  MapString text;
  for (int32_t i = 0; i < w.entryCount; i++) {
    w.entryStart[size_t(i)] = lines;
    DirectionText(i, text);
    // Paint uses the same margins and width for the wrapped entries; if they differed, the text
    // would break into other lines than were counted here.
    const int32_t margin = (i == 0 ? 1 : 2) * w.charWidth;
    const TextClip clip{margin, 0, width, 1 << 28};
    const int32_t h = DrawStyledText(dc, text.text, w.lineHeight, clip, 3);
    // Rounds the height to the nearest whole line and adds one empty line as a gap: at a line
    // height of 16, a height of 48 gives (48 + 8) / 16 + 1 = 4 lines.
    lines += (h + w.lineHeight / 2) / w.lineHeight + 1;
  }
  // The gap after the last entry is not counted. With no entries this gives -1, which ends in the
  // fatal error below.
  w.totalLines = lines - 1;
  if (w.totalLines < 2) Fatal(kFatalDirectionsTooShort);
  w.pageLines = height / w.lineHeight;
  w.maxFirstLine = std::max<int32_t>(w.totalLines - w.pageLines, 0);
  // Takes up the scroll position that CloseDirections kept in the route, unless the new layout is
  // too short for it; then the list starts at the top.
  w.firstLine = route.firstLine <= w.maxFirstLine ? route.firstLine : 0;
}

int32_t DirectionsEntryAtLine(const DirectionsWindowState& w, int32_t line) {
  for (int32_t i = w.entryCount - 2; i >= 0; i--)
    if (line >= w.entryStart[size_t(i)]) return i;
  return -1;
}

bool ScrollDirectionsTo(DirectionsWindowState& w, int32_t v) {
  v = std::clamp<int32_t>(v, 0, w.maxFirstLine);
  if (v == w.firstLine) return false;
  w.firstLine = v;
  return true;
}

// ---------------------------------------------------------------------------
// Text on the window's canvas.

struct CanvasWriter {
  // Null while OpenDirections lays the entries out, when text is measured but not drawn.
  UiCanvas* canvas;
  bool bold;
  uint32_t colour;
  int32_t lineHeight;
};

static uint32_t PaletteColour(int32_t n) {
  const uint8_t* c = ActiveColours();
  n = std::clamp<int32_t>(n, 0, kPaletteColours - 1);
  return Rgb(c[3 * n + 2], c[3 * n + 1], c[3 * n]);
}

static int32_t CanvasMeasure(void* context, const char* text, int32_t length) {
  const CanvasWriter* t = static_cast<const CanvasWriter*>(context);
  // The piece is given by its length and need not end in a null, so it is copied first. The width
  // depends on the font last set.
  return TextWidth(std::string(text, size_t(length)).c_str(), t->bold);
}
static void CanvasDraw(void* context, const char* text, int32_t length, int32_t x, int32_t y, const TextClip& clip) {
  CanvasWriter* t = static_cast<CanvasWriter*>(context);
  // The rectangle below reaches at least one unit past the measured text, even beyond the clip's
  // right edge, so that the last letter is not cut off.
  if (!t->canvas) return;
  ::CanvasText(t->canvas, std::string(text, size_t(length)).c_str(),
               UiRect{x, y, std::max(clip.right, x + CanvasMeasure(context, text, length) + 1), y + t->lineHeight},
               t->colour, t->bold);
}
static void CanvasFont(void* context, int32_t, int32_t style) { static_cast<CanvasWriter*>(context)->bold = style & 1; }
static void CanvasColour(void* context, int32_t colour) {
  static_cast<CanvasWriter*>(context)->colour = PaletteColour(colour);
}

// The device keeps the writer's address, so the writer must outlive it.
static TextDevice DeviceFor(CanvasWriter& t) { return TextDevice{&t, CanvasMeasure, CanvasDraw, CanvasFont, CanvasColour}; }

static int32_t AverageCharWidth() {
  const int32_t w = TextWidth("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", false);
  return std::max<int32_t>(w / 52, 1);
}

// ---------------------------------------------------------------------------
// The window procedure.

static void Paint(DirectionsWindowState& w, UiPaint* paint) {
  // WM_ERASEBKGND reports the background as done, so this fill is what removes the old text.
  CanvasFill(paint->canvas, UiRect{0, 0, w.width, w.height}, PaletteColour(7));
  CanvasWriter t{paint->canvas, false, PaletteColour(0), w.lineHeight};
  const TextDevice dc = DeviceFor(t);
  MapString text;
  int32_t i = std::max<int32_t>(DirectionsEntryAtLine(w, w.firstLine), 0);
  // DirectionsEntryAtLine cannot name the last entry, so a window scrolled into it is handled
  // here.
  if (w.entryCount > 1 && w.firstLine >= w.entryStart[size_t(w.entryCount - 1)]) i = w.entryCount - 1;
  for (; i < w.entryCount; i++) {
    const int32_t y = (w.entryStart[size_t(i)] - w.firstLine) * w.lineHeight;
    if (y >= w.height) break;
    DirectionText(i, text);
    // Styled text can leave its own font or colour in the shared writer, so both are set back for
    // the next entry.
    t.bold = false;
    t.colour = PaletteColour(0);
    // The last two entries start at the left edge and get a clip one line high; the others keep
    // their margins and may run to the window's bottom.
    if (i >= w.entryCount - 2) {
      DrawStyledText(dc, text.text, w.lineHeight, TextClip{0, y, w.width, y + w.lineHeight}, 1);
    } else {
      const int32_t margin = (i == 0 ? 1 : 2) * w.charWidth;
      DrawStyledText(dc, text.text, w.lineHeight, TextClip{margin, y, w.width, w.height}, 0);
    }
  }
}

static void Scroll(DirectionsWindowState& w, int32_t v) {
  if (!ScrollDirectionsTo(w, v)) return;
  SetScrollBar(w.window, 0, w.totalLines - 1, w.pageLines, w.firstLine);
  InvalidateWindow(w.window, nullptr, true);
}

bool SaveDirectionsAs(const char* chosen) {
  const size_t n = std::strlen(chosen);
  if (n >= 4 && (std::strcmp(chosen + n - 4, ".gpx") == 0 || std::strcmp(chosen + n - 4, ".GPX") == 0))
    return SaveDirectionsGpx(chosen);
  return SaveDirectionsHtml(HtmlFileName(chosen).text);
}

static void SaveAsFile(Window* owner) {
  char path[1024] = {0};
  const MapString folder = ProgramFolder();
  if (!SaveFileDialog(owner, "Save as File", folder.text, "Directions.htm",
                      "Directions page (*.htm);;GPX route (*.gpx)", path, sizeof path))
    return;
  SaveDirectionsAs(path);
}

static intptr_t DirectionsProc(Window* window, uint32_t message, uintptr_t wp, intptr_t lp) {
  DirectionsWindowState& w = directionsWindow;
  switch (message) {
    case WM_PAINT:
      // The state's window is null during creation and again once CloseDirections has begun to
      // close it, so nothing is painted then.
      if (w.window == window) Paint(w, reinterpret_cast<UiPaint*>(lp));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_VSCROLL: {
      const int code = LowWord(wp);
      int32_t v = w.firstLine;
      switch (code) {
        case SB_LINEUP: v--; break;
        case SB_LINEDOWN: v++; break;
        // Paging keeps one line of the old page in view: a page of 20 lines moves by 19.
        case SB_PAGEUP: v -= std::max<int32_t>(w.pageLines - 1, 1); break;
        case SB_PAGEDOWN: v += std::max<int32_t>(w.pageLines - 1, 1); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: v = HighWord(wp); break;
        case SB_TOP: v = 0; break;
        case SB_BOTTOM: v = w.maxFirstLine; break;
        default: return 0;
      }
      Scroll(w, v);
      return 0;
    }
    case WM_KEYDOWN:
      if (int(wp) == VK_UP) Scroll(w, w.firstLine - 1);
      else if (int(wp) == VK_DOWN) Scroll(w, w.firstLine + 1);
      else if (int(wp) == VK_RETURN || int(wp) == VK_ESCAPE) CloseDirections(1);
      return 0;
    case WM_LBUTTONDOWN: {
      const int32_t x = SignedLow(lp), y = SignedHigh(lp);
      if (x > 3 * w.width / 4) return 0;
      const int32_t entry = DirectionsEntryAtLine(w, w.firstLine + y / w.lineHeight);
      if (entry >= 1 && entry <= route.maneuverCount) {
        // Must be set before the close, which reads it to find the route step.
        w.tappedEntry = entry;
        CloseDirections(2);
      }
      return 0;
    }
    case WM_COMMAND:
      if (LowWord(wp) == IDOK || LowWord(wp) == IDCANCEL) CloseDirections(1);
      else if (LowWord(wp) == kCmdSaveAsFile) SaveAsFile(window);
      return 0;
    case WM_CLOSE:
      CloseDirections(1);
      return 0;
    default:
      return 0;
  }
}

bool OpenDirections() {
  DirectionsWindowState& w = directionsWindow;
  if (!RoutePresent() || w.window) return false;
  if (!WindowClassRegistered(kClassName)) RegisterWindowClass(kClassName, DirectionsProc);
  w.endCode = 0;
  w.tappedEntry = 0;
  directionsDone = false;
  int32_t width = 240, height = 320;
  if (theView.width > 0) {
    width = theView.width;
    height = theView.height;
  }
  // A writer without a canvas is enough to measure with. The layout comes before the window
  // because the scroll bar set up below takes its range from it.
  CanvasWriter t{nullptr, false, 0, 0};
  const int32_t lineHeight = std::max<int32_t>(SystemLineHeight(), 1);
  LayoutDirections(w, DeviceFor(t), width - 16, height, lineHeight, AverageCharWidth());
  // Over the main window, where the map was, as its other full-screen views.
  w.window = IsWindowAlive(directionsOwner) ? CreateWindowOver(kClassName, "Quillmere", directionsOwner, kWindowFrameless)
                                            : CreateTopWindow(kClassName, "Quillmere", width, height, 0);
  if (!w.window) return false;
  static const CommandBarButton buttons[] = {{-1, 1, "OK", nullptr, false}, {-1, 40022, "Help", nullptr, false},
                                             {-1, kCmdSaveAsFile, "Save as File", nullptr, false}};
  CreateCommandBar(w.window, buttons, 3, nullptr, 16);
  SetScrollBar(w.window, 0, w.totalLines - 1, w.pageLines, w.firstLine);
  ShowWindow(w.window, true);
  InvalidateWindow(w.window, nullptr, true);
  return true;
}

void CloseDirections(int endCode) {
  DirectionsWindowState& w = directionsWindow;
  if (!w.window) return;
  w.endCode = endCode;
  directionsDone = true;
  route.firstLine = w.firstLine;
  Window* window = w.window;
  // Cleared before the destroy, so that messages arriving meanwhile find no open window and cannot
  // paint or close it again.
  w.window = nullptr;
  DestroyWindow(window);
  // The hook runs once the window is gone and gets the step's index, found by its distance from
  // the start of the route's array.
  if (endCode == 2 && directionsStepHook) {
    const RouteStep* s = ManeuverStep(w.tappedEntry);
    if (s) directionsStepHook(int32_t(s - route.steps));
  }
}

void ShowDirections() {
  if (!OpenDirections()) return;
  // Tests drive the window as they drive dialogs.
  if (dialogShownHook) dialogShownHook(directionsWindow.window, kDirectionsMenuResource);
  // The hook above may already have closed the window, and then there is nothing to wait for.
  if (!directionsDone) RunNestedLoop(&directionsDone);
  if (directionsWindow.window) CloseDirections(1);  // the program is ending
}
