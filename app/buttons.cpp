// The hardware buttons and the quick menu.
#include "app/buttons.h"

#include <algorithm>
#include <cstring>

#include "app/commands.h"
#include "app/landmarkdialogs.h"
#include "app/routedialogs.h"
#include "app/shell.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/render.h"
#include "guidance/guide.h"
#include "display/surface.h"
#include "display/view.h"
#include "platform/ui/window.h"
#include "speech/speech.h"

const char* const buttonFunctionNames[kButtonFunctionCount] = {
    "[Standard]", "Zoom In", "Zoom Out", "More Detail", "Less Detail", "Rotate 90",
    "Favorites", "Route to Favorite", "Nav Pane Up/Down", "Active Guidance On/Off", "GPS",
    "Day/Night Colors", "Quick Menu", "Speed Alert On/Off", "Recall Route",
    "Nav Pane Large/Small", "Places by Type", "Show Map", "Voiced Status Update",
};

bool buttonTaken[kHardwareButtons] = {};

static bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y)
      return false;
  }
  return *a == *b;
}

int ButtonFunctionByName(const char* name) {
  if (!name)
    return -1;
  for (int i = 0; i < kButtonFunctionCount; i++)
    if (SameIgnoringCase(name, buttonFunctionNames[i]))
      return i;
  return -1;
}

static void Command(int id) {
  if (IsWindowAlive(mainWindow))
    SendMessage(mainWindow, WM_COMMAND, uintptr_t(id), 0);
}

void RunButtonFunction(int f) {
  // A drag on the map holds the pen: buttons wait until it ends.
  if (CaptureWindow() || f < 1 || f > 18)
    return;
  switch (f) {
    case 1: Command(CmdZoomIn); break;
    case 2: Command(CmdZoomOut2); break;
    case 3: Command(CmdMoreDetail); break;
    case 4: Command(CmdLessDetail); break;
    case 5: RotateNext90(); break;
    case 6: Command(CmdFavorites); break;
    case 7: FavoritesMenu(true); break;
    case 8: Command(CmdNavPane); break;
    case 9: Command(CmdGuidance); break;
    case 10: Command(CmdGps); break;
    case 11:
      settings.nightColours = settings.nightColours ? 0 : 1;
      ApplyPalette();
      if (IsWindowAlive(mainWindow)) {
        int32_t w, h;
        GetClientSize(mainWindow, w, h);
        SetUpSurface(w, h);
      }
      Redraw(kRedrawFull);
      RequestLayout();
      break;
    case 12: Command(CmdQuickMenu); break;
    case 13:
      settings.speedAlert = settings.speedAlert ? 0 : 1;
      if (settings.speedAlert)
        QueueSound(50 + 2);  // "Speed Alert"
      break;
    case 14: RecallRouteFromButton(); break;
    case 15:
      settings.navPaneLarge = settings.navPaneLarge ? 0 : 1;
      RequestLayout();
      break;
    case 16: Command(CmdPlacesByType); break;
    case 17: break;
    case 18: SayStatus(); break;
    default: break;
  }
}

void TakeButtons() {
  if (!IsWindowAlive(mainWindow))
    return;
  for (int i = 0; i < kHardwareButtons; i++) {
    if (settings.buttonFunction[i] == 0 || buttonTaken[i])
      continue;
    if (RegisterHotKey(mainWindow, i))
      buttonTaken[i] = true;
  }
}

void ReleaseButtons() {
  for (int i = 0; i < kHardwareButtons; i++) {
    if (buttonTaken[i])
      UnregisterHotKey(mainWindow, i);
    buttonTaken[i] = false;
  }
}

void OnHotKey(int index) {
  if (index < 0 || index >= kHardwareButtons)
    return;
  const int f = settings.buttonFunction[index];
  if (f == 18) {
    RunButtonFunction(18);
    return;
  }
  commandLine = "BTN=";
  commandLine.AppendNumber(f);
  RunCommandLine();
}

// ---------------------------------------------------------------------------
// The quick menu.

namespace {
struct QuickRow {
  int top;
  int command;
};
const QuickRow quickRows[6] = {
    {57, 40051}, {102, 40024}, {146, 40018}, {190, 40022}, {233, 40070}, {277, 40021},
};
int quickImage = 0;
// Where the picture lies in the window: its top-left corner and the whole
// factor it is enlarged by to fill as much of the window as it can.
int quickLeft = 0, quickTop = 0, quickScale = 1;
int quickChoice = 0;
bool quickDone = false;
bool quickExit = false;
}  // namespace

bool quickMenuUp = false;

int QuickMenuCommandAt(int x, int y) {
  if (x < 64)
    return 0;
  for (const QuickRow& r : quickRows)
    if (y >= r.top && y < r.top + 43)
      return r.command;
  return 0;
}

static void Choose(int command) {
  if (quickDone)
    return;
  quickChoice = quickExit ? CmdExit : command;
  quickDone = true;
}

void QuickMenuChooseExit() {
  quickExit = true;
  if (quickMenuUp)
    Choose(CmdExit);
}

// The picture is centred in the window, enlarged by the largest whole
// factor that fits (at least 1), so a 480 x 640 window shows it twice as
// large as the handheld's 240 x 320 screen.
static void PlaceQuickPicture(int32_t width, int32_t height) {
  int pw = 240, ph = 320;
  if (!ImageSize(quickImage, pw, ph) || pw <= 0 || ph <= 0) {
    pw = 240;
    ph = 320;
  }
  quickScale = std::max(1, std::min(int(width) / pw, int(height) / ph));
  quickLeft = std::max(0, (int(width) - pw * quickScale) / 2);
  quickTop = std::max(0, (int(height) - ph * quickScale) / 2);
}

static intptr_t QuickMenuProc(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  (void)wp;
  switch (msg) {
    case WM_PAINT: {
      auto* paint = reinterpret_cast<UiPaint*>(lp);
      int32_t width = 0, height = 0;
      GetClientSize(w, width, height);
      // White around the picture.
      CanvasFill(paint->canvas, UiRect{0, 0, width, height}, Rgb(255, 255, 255));
      CanvasImageScaled(paint->canvas, quickImage, quickLeft, quickTop, quickScale);
      return 0;
    }
    case WM_ERASEBKGND:
      return 0;
    case WM_SIZE:
      PlaceQuickPicture(SignedLow(lp), SignedHigh(lp));
      InvalidateWindow(w, nullptr, true);
      return 0;
    case WM_LBUTTONDOWN: {
      // Window pixels to picture pixels; outside the picture nothing is hit.
      const int x = SignedLow(lp) - quickLeft, y = SignedHigh(lp) - quickTop;
      if (x < 0 || y < 0)
        return 0;
      const int c = QuickMenuCommandAt(x / quickScale, y / quickScale);
      if (c != 0) {
        Beep();
        Choose(c);
      }
      return 0;
    }
    case WM_KEYDOWN:
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_KILLFOCUS:
      Choose(CmdShowMap);
      return 1;
    case WM_ACTIVATE:
      if (wp == 0)
        Choose(CmdShowMap);
      return 0;
    default:
      break;
  }
  (void)w;
  return 0;
}

int RunQuickMenu() {
  if (!WindowClassRegistered("QuilmSPC"))
    RegisterWindowClass("QuilmSPC", QuickMenuProc);
  MapString path = SharedDataFolder() + "mapmenu.bmp";
  if (!FileExists(path.text))
    path = ProgramFolder() + "mapmenu.bmp";
  quickImage = LoadImageFile(path.text);
  if (!quickImage)
    return CmdShowMap;
  quickChoice = CmdShowMap;
  quickDone = false;
  quickMenuUp = true;
  if (quickExit)
    Choose(CmdExit);
  // Over the whole inside of the main window (the handheld's full screen),
  // kept there as the window manager places or moves it; the picture's own
  // size without one.
  Window* w = IsWindowAlive(mainWindow) ? CreateWindowOver("QuilmSPC", "Quillmere", mainWindow, kWindowFrameless)
                                        : CreateTopWindow("QuilmSPC", "Quillmere", 240, 320, kWindowFrameless);
  if (!w) {
    quickMenuUp = false;
    FreeImage(quickImage);
    return CmdShowMap;
  }
  {
    int32_t width = 0, height = 0;
    GetClientSize(w, width, height);
    PlaceQuickPicture(width, height);
  }
  Window* previous = foregroundWindow;
  foregroundWindow = w;
  RunNestedLoop(&quickDone);
  foregroundWindow = IsWindowAlive(previous) ? previous : mainWindow;
  quickMenuUp = false;
  DestroyWindow(w);
  FreeImage(quickImage);
  quickImage = 0;
  // The keys go to the map again (no window manager hands the focus back).
  if (IsWindowAlive(mainWindow))
    ActivateWindow(mainWindow);
  AfterDialog();
  if (EndRequested())
    return CmdExit;  // told to end while the menu was up
  return quickChoice ? quickChoice : CmdShowMap;
}
