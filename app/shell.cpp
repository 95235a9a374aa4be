// Program entry, the main window and its message handling, the deferred save,
// the crash marker, help and the hand-over from a second start.
#include "app/shell.h"
#include "app/finddialogs.h"

#include <cstring>
#include <vector>

#include "app/buttons.h"
#include "app/commands.h"
#include "routing/route.h"
#include "app/gpsnotice.h"
#include "app/gpsviews.h"
#include "app/routecommands.h"
#include "app/landmarkdialogs.h"
#include "app/settingspages.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/listview.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/surface_picture.h"
#include "display/text.h"
#include "display/view.h"
#include "gps/receiver.h"
#include "guidance/dirwindow.h"
#include "platform/audio/audio.h"
#include "search/placeicon.h"
#include "speech/speech.h"
#include "mapdata/mapset.h"
#include "platform/base/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/instance.h"
#include "platform/ui/window.h"

Window* mainWindow = nullptr;
Window* foregroundWindow = nullptr;
Window* messageOwner = nullptr;
MapString helpContext;
MapString programFolder;
MapString commandLine;
uint8_t pendingSave = 0;
uint8_t activeMarker = 0;
int32_t userZoom = 3;
void (*helpViewerHook)(const char* argument) = nullptr;

const char textMainContents[] = "Main_Contents";
const char textHandOverFile[] = "Quilm.cmd";
const char textRegistryKey[] = "Software\\Quillmere";
const char textActiveValue[] = "Active";
const char textHelpFile[] = "quillmere.htm";

static bool layoutPending = false;

void ShowNotAvailable(const char* what) {
  MapString text("\"%s\" is not available in this version of Quillmere yet.");
  text.ReplacePercentS(what ? what : "This function");
  ShowInfo(text.text);
}

// ---------------------------------------------------------------------------
// Help.

void ShowHelp() {
  MapString page = SharedDataFolder();
  page += textHelpFile;
  if (helpViewerHook) {
    MapString address("file://");
    address += page;
    if (!helpContext.IsEmpty()) {
      address += "#";
      address += helpContext;
    }
    helpViewerHook(address.text);
    return;
  }
  // Our own help window; only links out of the page go to the desktop.
  if (!ShowHelpWindow(page.text, helpContext.text))
    ShowInfoWith(textUnableToRead, page.text);
}

void ShowHelpFor(const char* context) {
  MapString previous = helpContext;
  helpContext = context;
  ShowHelp();
  helpContext = previous;
}

// ---------------------------------------------------------------------------
// Services of the shell.

void RequestDeferredSave(uint8_t bits) {
  if (pendingSave == 0 && IsWindowAlive(mainWindow))
    SetTimer(mainWindow, kTimerDeferredSave, 3000);
  pendingSave |= bits;
}

void AfterDialog() {
  helpContext = textMainContents;
  messageOwner = mainWindow;
  if (!commandLine.IsEmpty() && IsWindowAlive(mainWindow))
    PostMessage(mainWindow, WM_COMMAND, CmdRunCommandLine, 0);
}

void BringToFront(int command) {
  if (command != 0) {
    // The open dialogs (innermost first) and the quick menu get the command.
    Window* w = OpenDialog();
    if (!w && foregroundWindow != mainWindow)
      w = foregroundWindow;
    for (int i = 0; i < 3 && w && w != mainWindow; i++) {
      PostMessage(w, WM_COMMAND, uintptr_t(command), 0);
      w = GetParentWindow(w);
    }
  }
  if (IsWindowAlive(mainWindow))
    ShowWindow(mainWindow, true);
}

void RequestLayout() {
  if (layoutPending || !IsWindowAlive(mainWindow))
    return;
  layoutPending = true;
  PostMessage(mainWindow, kMsgLayout, 0, 0);
}

void SetMenuItemEnabled(int id, bool enabled) { EnableMenuItem(mainWindow, id, enabled); }

void SetToolbarButton(int id, bool pressed) {
  SetCommandBarPressed(mainWindow, id, pressed);
  CloseDirect();
}

// ---------------------------------------------------------------------------
// The crash marker.

uint8_t TakeActiveMarker() {
  std::vector<uint8_t> value;
  if (!platform::RegGetBinary(platform::RegCurrentUser, textRegistryKey, textActiveValue, value) ||
      value.size() != 8)
    value.assign(8, 0);
  const uint8_t first = value[0];
  value[0] = 1;
  platform::RegCreateKey(platform::RegCurrentUser, textRegistryKey);
  platform::RegSetBinary(platform::RegCurrentUser, textRegistryKey, textActiveValue, value.data(), 8);
  return first;
}

void WriteActiveMarker(uint8_t first) {
  std::vector<uint8_t> value;
  if (!platform::RegGetBinary(platform::RegCurrentUser, textRegistryKey, textActiveValue, value) ||
      value.size() != 8)
    value.assign(8, 0);
  value[0] = first;
  platform::RegSetBinary(platform::RegCurrentUser, textRegistryKey, textActiveValue, value.data(), 8);
}

// ---------------------------------------------------------------------------
// The deferred save.

bool RunDeferredSave() {
  if (!IsWindowAlive(mainWindow))
    return false;
  // Only when the program is idle: nothing queued, nothing to repaint, no
  // dialog and no quick menu in front. The timer then comes again.
  if (MessageWaiting() || HasInvalidRegion(mainWindow) || foregroundWindow != mainWindow || OpenDialog())
    return false;
  KillTimer(mainWindow, kTimerDeferredSave);
  if (pendingSave & kSaveState) {
    SaveMapView();
    SaveState();
    if (activeMarker == 1) {
      WriteActiveMarker(0);
      activeMarker = 0;
    }
  }
  pendingSave = 0;
  return true;
}

// ---------------------------------------------------------------------------
// The main window.

static void PaintMain(UiPaint* paint) {
  if (!surface.front)
    return;
  SurfacePicture picture;
  MakeSurfacePicture(picture);
  const UiRect& r = paint->rect;
  CanvasPicture(paint->canvas, picture.data, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

static void SurfaceShowRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!IsWindowAlive(mainWindow))
    return;
  UiRect r{x, y, x + w, y + h};
  RepaintNow(mainWindow, &r);
}

static bool ViewForeground() { return foregroundWindow == mainWindow && !OpenDialog(); }

static void DetailButtons(bool more, bool less) {
  EnableMenuItem(mainWindow, CmdMoreDetail, more);
  EnableMenuItem(mainWindow, CmdLessDetail, less);
}

static void HandOver() {
  MapString path = programFolder + textHandOverFile;
  uint32_t size = 0;
  uint8_t* data = ReadWholeFile(path.text, &size);
  if (!data) {
    BringToFront(0);
    return;
  }
  // The whole content is the command (a second start wrote it).
  MapString text;
  text.Assign(reinterpret_cast<const char*>(data), int32_t(size));
  FreeBlock(data);
  DeleteFileAt(path.text);
  // Bytes after a NUL are not part of the command.
  commandLine = text.text;
  TrimSpaces(commandLine);
  RunCommandLine();
}

static void SizeChanged(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0)
    return;
  if (surface.width == w && surface.height == h && surface.front)
    return;
  SetUpSurface(w, h);
  FillPicture(surface.front, surface.windowBrushColour);
  FillPicture(surface.back, surface.windowBrushColour);
  if (currentMap)
    Redraw(kRedrawFull);
}

// The mouse wheel (or a pinch) zooms about the pointer: the point under it
// stays where it is, one zoom step per wheel step.
void WheelZoom(int32_t x, int32_t y, int steps) {
  if (!currentMap || steps == 0 || CaptureWindow() || !ViewForeground())
    return;
  if (x < 0 || y < 0 || x >= theView.width || y >= theView.mapHeight) {
    x = theView.centreX;
    y = theView.centreY;
  }
  if (interaction.popupLevel != 0)
    RemovePopup(kRedrawGps);
  for (; steps > 0; steps--) {
    if (theView.zoomShift < 1) {
      Beep();
      break;
    }
    // Half the way from the centre to the pointer becomes the centre.
    const int32_t cx = theView.centreX + (x - theView.centreX) / 2, cy = theView.centreY + (y - theView.centreY) / 2;
    ZoomIn(1, cx, cy, theView.width / 2, theView.mapHeight / 2);
  }
  for (; steps < 0; steps++) {
    if (theView.zoomShift >= kMaxZoomShift) {
      Beep();
      break;
    }
    // The centre moves away from the pointer by as much as it lies from it.
    MapPoint c{2 * theView.centreX - x, 2 * theView.centreY - y};
    ScreenToMap(c);
    theView.centre = c;
    ZoomOut(1);
  }
  userZoom = theView.zoomShift;
}

// Desktop keys beside the handheld's: + and - zoom, Escape closes the map's
// pop-up (and the measured distance).
static bool DesktopKey(int key) {
  switch (key) {
    case VK_ADD:
      SendMessage(mainWindow, WM_COMMAND, CmdZoomIn, 0);
      return true;
    case VK_SUBTRACT:
      SendMessage(mainWindow, WM_COMMAND, CmdZoomOut2, 0);
      return true;
    case VK_ESCAPE:
      if (interaction.popupLevel == 0)
        return false;
      RemovePopup(kRedrawGps);
      return true;
    default:
      return false;
  }
}

intptr_t MainWindowProc(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE:
      mainWindow = w;
      directionsOwner = w;
      messageOwner = w;
      foregroundWindow = w;
      mapWindow = w;
      {
        MapString strip = SharedDataFolder() + "toolbar.bmp";
        CreateCommandBar(w, commandBarButtons, commandBarButtonCount, strip.text, 16);
        RebuildFavoritesMenu();
      }
      if (settings.globalHotKeys)
        TakeButtons();
      return 0;
    case WM_DESTROY:
      ReleaseButtons();
      ReleaseSurface();
      mainWindow = nullptr;
      directionsOwner = nullptr;
      messageOwner = nullptr;
      mapWindow = nullptr;
      if (foregroundWindow == w)
        foregroundWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
    case WM_CANCELMODE:
      CloseDirect();
      return 0;
    case WM_SETFOCUS:
      if (!settings.globalHotKeys)
        for (int i = 0; i < kHardwareButtons; i++)
          if (settings.buttonFunction[i] != 0) {
            TakeButtons();
            break;
          }
      return 0;
    case WM_KILLFOCUS:
      if (!settings.globalHotKeys)
        ReleaseButtons();
      CloseDirect();
      return 0;
    case WM_PAINT:
      PaintMain(reinterpret_cast<UiPaint*>(lp));
      return 0;
    case WM_ERASEBKGND:
      return surface.front ? 1 : 0;
    case WM_SIZE:
      SizeChanged(SignedLow(lp), SignedHigh(lp));
      return 0;
    case WM_HELP:
      ShowHelp();
      return 0;
    case WM_KEYDOWN:
      switch (int(wp)) {
        case VK_LEFT: PanStep(1, 0); break;
        case VK_UP: PanStep(0, 1); break;
        case VK_RIGHT: PanStep(-1, 0); break;
        case VK_DOWN: PanStep(0, -1); break;
        default: DesktopKey(int(wp)); break;
      }
      return 0;
    case WM_COMMAND: {
      const int command = LowWord(wp);
      BeforeCommand(command);
      HandleCommand(command);
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimerDeferredSave) {
        RunDeferredSave();
      } else {
        KillTimer(w, uint32_t(wp));
        if (wp == kTimerSound)
          OnPauseTimer();
      }
      return 0;
    case kWaveDoneMessage:
      OnWaveDone();
      return 0;
    case WM_HOTKEY:
      OnHotKey(int(wp));
      return 0;
    case WM_LBUTTONDOWN:
      PenDown(SignedLow(lp), SignedHigh(lp));
      return 0;
    case WM_MOUSEMOVE:
      PenMove(SignedLow(lp), SignedHigh(lp));
      return 0;
    case WM_LBUTTONUP:
      PenUp(SignedLow(lp), SignedHigh(lp));
      return 0;
    case WM_MOUSEWHEEL:
      WheelZoom(SignedLow(lp), SignedHigh(lp), int16_t(HighWord(wp)) / kWheelStep);
      return 0;
    case kMsgHandOver:
      HandOver();
      return 0;
    case kMsgGps:
      OnGpsNotifyWithNotice();
      return 0;
    case kMsgLayout:
      layoutPending = false;
      if (currentMap)
        Redraw(kRedrawFull);
      return 0;
    case WM_CLOSE:
      DestroyWindow(w);
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Hooks of the core and the display, from the platform.

static bool MessageBoxThroughPlatform(MessageKind kind, const char* caption, const char* text) {
  Window* owner = OpenDialog();
  if (!owner)
    owner = IsWindowAlive(messageOwner) ? messageOwner : mainWindow;
  return ShowMessageBox(owner, int(kind), caption, text);
}

static void WaitCursorThroughPlatform(bool show) { SetWaitCursor(show); }

static void BusyOpen(void* parent, const char* message, int flags) {
  OpenBusyWindow(static_cast<Window*>(parent), message, (flags & 1) == 0);
}
static bool BusyUpdate(const char* status) { return UpdateBusyWindow(status); }
static void BusyClose() { CloseBusyWindow(); }

// A choice of the map pop-up's context menu.
static void ContextCommand(int command) {
  if (HandleRouteContextCommand(command))
    return;
  if ((command == CmdOpenMap || command == CmdCloseMap) && interaction.hitObject && interaction.hitMap) {
    int32_t index = -1;
    PlaceOwnMap(interaction.hitObject, interaction.hitMap, &index);
    if (index >= 0 && index < catalogue.count) {
      if (command == CmdOpenMap)
        OpenMap(catalogue.paths[index]);
      else if (MapFile* open = MapOfEntry(catalogue.entries[index]))
        CloseMap(open);
    }
    return;
  }
  if (command == CmdSetSearchOrigin) {
    // The tapped object (a street by its name), else the tapped point.
    MapPoint at = interaction.hitPoint;
    ScreenToMap(at);
    MapString name;
    if (interaction.hitObject && interaction.hitKind == kHitLine)
      name = StreetDisplayName(interaction.hitObject, false);
    if (name.IsEmpty())
      name = "Map Location";
    SetSearchOriginAt(name.text, at);
    return;
  }
  ShowNotAvailable(PopupLabelText(command));
}

// The map follows the user's fix (the GPS update, or a tap below the map).
static bool FollowFix() {
  FollowRequest request;
  request.fixValid = uiFix.valid != 0;
  request.position = MapPoint{uiFix.x, uiFix.y};
  request.gpsRunning = gpsReceiver.running;
  request.autoRotate = settings.autoRotate != 0;
  request.centreForward = settings.centerViewForward != 0;
  return FollowGps(request);
}

// The GPS marker: while the receiver runs and a position is known; a lost fix
// keeps the last position, drawn as without a fix.
static bool GpsMarker(GpsMarkerDraw* marker) {
  if (!gpsReceiver.running || (uiFix.x == 0 && uiFix.y == 0))
    return false;
  marker->position = MapPoint{uiFix.x, uiFix.y};
  marker->course = uiFix.course;
  marker->speedKmh = uiFix.speedKmh;
  marker->valid = uiFix.valid != 0;
  return true;
}

void InstallShellHooks() {
  messageBoxHook = MessageBoxThroughPlatform;
  waitCursorHook = WaitCursorThroughPlatform;
  busyBoxHooks.open = BusyOpen;
  busyBoxHooks.update = BusyUpdate;
  busyBoxHooks.close = BusyClose;
  surfaceHooks.showRect = SurfaceShowRect;
  viewHooks.beep = Beep;
  viewHooks.foreground = ViewForeground;
  viewHooks.detailButtons = DetailButtons;
  // Opening a map asks for the deferred save of the state.
  refreshRequestHook = [](int32_t reasons) { RequestDeferredSave(uint8_t(reasons)); };
  InstallRenderer();
  InstallPlaceIcons();
  InstallFindHooks();
  InstallViewHooks();
  // Speech and sounds: the pause timer is timer 102; the audio thread's
  // "done" comes as a message.
  startPauseTimerHook = [](uint32_t ms) {
    if (!IsWindowAlive(mainWindow))
      return false;
    SetTimer(mainWindow, kTimerSound, ms);
    return true;
  };
  platform::waveDoneHook = [](platform::WaveOut*, const uint8_t*) {
    PostMessage(mainWindow, kWaveDoneMessage, 0, 0);
  };
  resetSoundEventsHook = ResetSoundEvents;
  // The GPS reader's notification and the fan-out on this thread.
  gpsHooks.postNotify = [] { return PostMessage(mainWindow, WM_GPS_NOTIFY, 0, 0); };
  gpsHooks.queueSound = [](int event) { QueueSound(50 + event); };
  gpsHooks.soundQueueEmpty = [] { return QueueLength() == 0; };
  gpsHooks.beep = Beep;
  interactionHooks.followGpsOnce = FollowFix;
  gpsHooks.followFix = [](bool firstFix) {
    // The first fix applies the idle rules at once; later ones wait until
    // the user has left the map alone for a while.
    OnGpsUpdate(firstFix, uiFix.valid != 0, uiFix.course, uiFix.speedKmh);
  };
  renderHooks.gpsMarker = GpsMarker;
  gpsViewCentre = [] { return theView.centre; };
  interactionHooks.contextCommand = ContextCommand;
  InstallLandmarkCommands();
  interactionHooks.gpsRunning = [] { return gpsReceiver.running.load(); };
  InstallInteraction();
  InstallChooseMap();
  InstallRouting();
  InstallGpsViews();
}

// ---------------------------------------------------------------------------
// Start and end.

// Set when the start after the quick menu already started the GPS, so that
// the program's start does not try (and report a missing port) twice.
static bool gpsStartedWithQuickMenu = false;

// Everything after the window exists; true when the program goes on running.
static bool Initialise() {
  activeMarker = TakeActiveMarker();
  if (activeMarker == 1) {
    // The last run did not reach a clean save: open no map automatically.
    for (int32_t i = 0; i < catalogue.count; i++)
      catalogue.entries[i].map = 0;
  }
  helpContext = textMainContents;
  RegisterListControl();
  ReopenMaps();
  if (!commandLine.IsEmpty() && RunCommandLine())
    return true;
  if (!settings.showSplashMenu) {
    if (!currentMap && !OpenSelection(true, nullptr))
      return false;
    if (!currentMap)
      return false;
    RestoreMapView(currentMap, true);
    return true;
  }
  const int chosen = RunQuickMenu();
  if (chosen == CmdExit || !IsWindowAlive(mainWindow))
    return false;
  if (chosen == CmdHelp)
    ShowHelp();
  if (!currentMap) {
    Wait(1);
    OpenSelection(false, nullptr);
    Wait(0);
    if (!currentMap)
      return false;
  }
  RestoreMapView(currentMap, false);
  Redraw(22);
  InvalidateWindow(mainWindow, nullptr, false);
  // The receiver runs before the chosen first action opens its dialog.
  if (settings.gpsAtStart) {
    StartGps();
    gpsStartedWithQuickMenu = true;
  }
  if (chosen != CmdShowMap && chosen != CmdHelp)
    SendMessage(mainWindow, WM_COMMAND, uintptr_t(chosen), 0);
  return true;
}

static void StateShutdown() {
  SaveMapView();
  SaveState();
  CloseAllMaps();
  ReleaseFonts();
  WriteActiveMarker(0);
}

int QuillmereMain(int argc, char** argv) {
  bool fullScreen = false;
  int width = 480, height = 640;
  MapString text;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--fullscreen") == 0) {
      fullScreen = true;
      continue;
    }
    if (std::strncmp(argv[i], "--size=", 7) == 0) {
      int w = 0, h = 0;
      if (std::sscanf(argv[i] + 7, "%dx%d", &w, &h) == 2 && w >= 160 && h >= 160 && w <= 8192 && h <= 8192) {
        width = w;
        height = h;
      }
      continue;
    }
    if (!text.IsEmpty())
      text += " ";
    text += argv[i];
  }
  InitUserInterface(argc, argv);
  gpsStartedWithQuickMenu = false;
  programFolder = ProgramFolder();
  commandLine = text;
  TrimSpaces(commandLine);

  if (!AcquireStartLock())
    return 1;
  if (RunningInstanceFound()) {
    if (!commandLine.IsEmpty()) {
      MapString path = programFolder + textHandOverFile;
      WriteWholeFile(path.text, commandLine.text, uint32_t(commandLine.Length()));
    }
    PostToRunningInstance(kMsgHandOver);
    ReleaseStartLock();
    return 0;
  }

  // A save cut short by a kill leaves its temporary file behind.
  RemoveStaleTemporaryFiles(programFolder.text);
  InstallShellHooks();
  InitMapSet();
  ResetColours();
  LoadState();
  if (settings.settingsVersion != 2)
    ApplyFirstRunDefaults();
  ApplyPalette();

  RegisterWindowClass("Quillmere", MainWindowProc);
  Window* w = CreateTopWindow("Quillmere", "Quillmere", width, height, fullScreen ? uint32_t(kWindowFullScreen) : 0u);
  if (w) {
    ListenForInstances(w);
    CloseOnTermination(w);
  }
  ReleaseStartLock();

  int exitCode = 0;
  if (w) {
    PumpMessages();  // the first layout gives the client size
    int32_t cw = 0, ch = 0;
    GetClientSize(w, cw, ch);
    if (SetUpSurface(cw, ch)) {
      FillPicture(surface.front, surface.windowBrushColour);
      FillPicture(surface.back, surface.windowBrushColour);
      CloseDirect();
      if (Initialise() && IsWindowAlive(mainWindow)) {
        RepaintNow(mainWindow, nullptr);
        if (settings.gpsAtStart && !gpsStartedWithQuickMenu)
          StartGps();
        exitCode = RunMessageLoop();
      }
    }
  }
  StopListening();
  StopGpsNow();
  EndGpsViews();
  StopSpeech();
  StateShutdown();
  if (IsWindowAlive(mainWindow))
    DestroyWindow(mainWindow);
  return exitCode;
}
