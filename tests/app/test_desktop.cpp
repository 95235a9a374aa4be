// The navigator on a desktop: the quick menu over the main window wherever it
// is, the keys after a dialog, the wheel and the desktop keys, the help window.
// Before Qt, whose "signals" keyword would clash with the compiler's input.
#include "tools/mapbuild/build.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>

#include "app/buttons.h"
#include "app/commands.h"
#include "app/gpsnotice.h"
#include "app/settingspages.h"
#include "display/overlays.h"
#include "gps/receiver.h"
#include "mapdata/mapfile.h"
#include "mapdata/network.h"
#include "platform/serial/serial.h"
#include "tests/app/app_fixture.h"

namespace {

// The zoom animations run on a clock that moves on by itself.
uint32_t fakeNow = 0;
struct Desktop : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    viewTicks = [] { return fakeNow += 40; };
    viewSleep = [](uint32_t ms) { fakeNow += ms; };
  }
  void TearDown() override {
    ShellTest::TearDown();
    viewTicks = keptTicks;
    viewSleep = keptSleep;
  }
  uint32_t (*keptTicks)() = viewTicks;
  void (*keptSleep)(uint32_t) = viewSleep;
};

// The quick menu's inside and the main window's, seen while the menu is up;
// the second look comes after the main window was moved.
struct Seen {
  int32_t w = 0, h = 0;
  UiPoint at{0, 0};
};
Seen menuFirst, mainFirst, menuMoved, mainMoved;
int lookStep = 0;

intptr_t LookingTapper(Window* w, uint32_t msg, uintptr_t, intptr_t) {
  if (msg != WM_TIMER || !foregroundWindow || foregroundWindow == mainWindow)
    return 0;
  if (lookStep == 0) {
    GetFrameInside(foregroundWindow, menuFirst.w, menuFirst.h, menuFirst.at);
    GetFrameInside(mainWindow, mainFirst.w, mainFirst.h, mainFirst.at);
    // A window manager moving and enlarging the main window under the menu.
    MoveWindowTo(mainWindow, UiPoint{mainFirst.at.x + 53, mainFirst.at.y + 31});
    ResizeWindow(mainWindow, 300, 340);
    lookStep = 1;
  } else if (lookStep == 1) {
    GetFrameInside(foregroundWindow, menuMoved.w, menuMoved.h, menuMoved.at);
    GetFrameInside(mainWindow, mainMoved.w, mainMoved.h, mainMoved.at);
    PostMessage(foregroundWindow, WM_CLOSE, 0, 0);
    KillTimer(w, 1);
    lookStep = 2;
  }
  return 0;
}

TEST_F(Desktop, QuickMenuCoversTheMainWindowAndFollowsIt) {
  OpenMainWindow(false);
  MoveWindowTo(mainWindow, UiPoint{137, 91});
  PumpMessages();
  RegisterWindowClass("LOOKQX", LookingTapper);
  Window* tapper = CreateTopWindow("LOOKQX", "Tapper", 20, 20, 0);
  lookStep = 0;
  SetTimer(tapper, 1, 30);
  EXPECT_EQ(RunQuickMenu(), CmdShowMap);
  ASSERT_EQ(lookStep, 2);
  for (auto [menu, main] : {std::pair{menuFirst, mainFirst}, std::pair{menuMoved, mainMoved}}) {
    EXPECT_EQ(menu.at.x, main.at.x);
    EXPECT_EQ(menu.at.y, main.at.y);
    EXPECT_EQ(menu.w, main.w);
    EXPECT_EQ(menu.h, main.h);
  }
  EXPECT_GT(mainMoved.at.x, mainFirst.at.x);
  EXPECT_GT(mainMoved.at.y, mainFirst.at.y);
  EXPECT_EQ(mainMoved.w, 300);
  // The keys go to the map again once the menu is gone.
  PumpMessages();
  EXPECT_EQ(FocusWindow(), mainWindow);
  DestroyWindow(tapper);
}

intptr_t PlainDialogProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_COMMAND && (LowWord(wp) == IDOK || LowWord(wp) == IDCANCEL)) {
    EndDialog(dlg, LowWord(wp));
    return 1;
  }
  return 0;
}

const DialogControl plainControls[] = {{CtlEdit, 1001, nullptr, 0, 0, 0}};
const DialogTemplate plainDialog = {77, "Plain", plainControls, 1, false, nullptr};

TEST_F(Desktop, TheMainWindowHasTheKeysAfterADialogOrABox) {
  OpenMainWindow();
  settings.buttonFunction[0] = 1;  // the first button zooms in
  SetFocusTo(mainWindow);
  PumpMessages();
  ASSERT_EQ(FocusWindow(), mainWindow);
  struct Case {
    const char* what;
    bool box;
  } cases[] = {{"dialog", false}, {"message box", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.box) {
      messageBoxTestHook = nullptr;
      // The box is closed from the loop it runs, as a user's OK would.
      QTimer::singleShot(30, [] {
        if (QWidget* box = QApplication::activeModalWidget())
          box->close();
      });
      ShowMessageBox(mainWindow, 2, "Quillmere", "A box");
      messageBoxTestHook = RecordBox;
    } else {
      dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
      EXPECT_EQ(DialogBox(mainWindow, plainDialog, PlainDialogProc, 0), IDOK);
      dialogShownHook = nullptr;
    }
    PumpMessages();
    EXPECT_EQ(FocusWindow(), mainWindow);
    // A key pressed now reaches the main window (arrow keys pan the map),
    // and the first hardware button (F5) zooms in.
    const MapPoint before = theView.centre;
    ASSERT_TRUE(PressKey(VK_LEFT));
    PumpMessages();
    EXPECT_NE(theView.centre.x, before.x);
    SetView(theView.centre, 3);
    ASSERT_TRUE(PressKey(VK_F1 + 4));
    PumpMessages();
    EXPECT_EQ(theView.zoomShift, 2);
  }
}

TEST_F(Desktop, TheWheelZoomsAboutThePointer) {
  OpenMainWindow();
  SetView(MapPoint{1000500, 1000500}, 2);
  Redraw(kRedrawFull);
  struct Case {
    int x, y, steps;
  } cases[] = {
      {80, 100, 1},                           // in, towards the upper left
      {160, 180, -1},                         // out, about the lower right
      {theView.centreX, theView.centreY, 2},  // two steps at the centre
      {100, 160, -2},                         // two steps out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.steps));
    const int32_t zoomBefore = theView.zoomShift;
    MapPoint under{c.x, c.y};
    ScreenToMap(under);
    ASSERT_TRUE(TurnWheel(mainWindow, c.x, c.y, c.steps));
    PumpMessages();
    const int expected = std::clamp(zoomBefore - c.steps, 0, kMaxZoomShift);
    EXPECT_EQ(theView.zoomShift, expected);
    EXPECT_EQ(userZoom, expected);
    // The map point under the pointer is still under it (within a pixel).
    MapPoint now{under.x, under.y};
    MapToScreen(now);
    EXPECT_LE(std::abs(now.x - c.x), 1);
    EXPECT_LE(std::abs(now.y - c.y), 1);
  }
}

// A pinch zooms a step each time the fingers' distance doubles or halves.
TEST_F(Desktop, APinchZoomsByDoublingsOfTheFingersDistance) {
  OpenMainWindow();
  SetView(MapPoint{1000500, 1000500}, 3);
  Redraw(kRedrawFull);
  const int32_t x = theView.centreX, y = theView.centreY;
  struct Step {
    double scale;
    bool begins;
    int zoom;
  } steps[] = {
      {1.0, true, 3},   // the fingers touch
      {1.6, false, 3},  // not yet twice as far apart
      {2.1, false, 2},  // twice: one step in
      {3.5, false, 2},
      {0.9, false, 3},  // half of the last step's distance: one step out
      {1.0, true, 3},   // a new pinch starts from its own distance
      {0.45, false, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scale);
    ASSERT_TRUE(PinchWindow(mainWindow, x, y, s.scale, s.begins));
    PumpMessages();
    EXPECT_EQ(theView.zoomShift, s.zoom);
  }
}

TEST_F(Desktop, PlusMinusZoomAndEscapeClosesThePopup) {
  OpenMainWindow();
  SetView(MapPoint{1000300, 1000300}, 3);
  Redraw(kRedrawFull);
  SetFocusTo(mainWindow);
  PumpMessages();
  ASSERT_TRUE(PressKey(VK_ADD));
  PumpMessages();
  EXPECT_EQ(theView.zoomShift, 2);
  ASSERT_TRUE(PressKey(VK_SUBTRACT));
  ASSERT_TRUE(PressKey(VK_SUBTRACT));
  PumpMessages();
  EXPECT_EQ(theView.zoomShift, 4);
  SetView(MapPoint{1000300, 1000300}, 3);
  Redraw(kRedrawFull);
  ASSERT_TRUE(ShowInfoAt(theView.centreX, theView.centreY));  // the lake
  ASSERT_TRUE(PopupShown());
  ASSERT_TRUE(PressKey(VK_ESCAPE));
  PumpMessages();
  EXPECT_FALSE(PopupShown());
  // Escape with nothing open leaves the view alone.
  const MapPoint centre = theView.centre;
  ASSERT_TRUE(PressKey(VK_ESCAPE));
  PumpMessages();
  EXPECT_EQ(theView.centre.x, centre.x);
  EXPECT_EQ(theView.zoomShift, 3);
}

TEST_F(Desktop, HelpOpensInTheProgramsOwnWindowAtTheTopic) {
  std::error_code ec;
  std::filesystem::copy_file(std::filesystem::path(QM_SHARE_DIR) / "quillmere.htm", share / "quillmere.htm", ec);
  ASSERT_FALSE(ec) << ec.message();
  helpViewerHook = nullptr;
  OpenMainWindow(false);
  helpContext = "Main_Contents";
  ShowHelp();
  const std::string address = HelpWindowAddress();
  EXPECT_NE(address.find("quillmere.htm#Main_Contents"), std::string::npos) << address;
  EXPECT_EQ(address.rfind("file://", 0), 0u) << address;
  ShowHelpFor("Find_Address");
  EXPECT_NE(std::string(HelpWindowAddress()).find("#Find_Address"), std::string::npos);
  EXPECT_EQ(helpContext.text, std::string("Main_Contents"));
  CloseHelpWindow();
  EXPECT_STREQ(HelpWindowAddress(), "");
  // Without the page: a message, no window.
  std::filesystem::remove(share / "quillmere.htm", ec);
  ShownBoxes().clear();
  ShowHelp();
  EXPECT_STREQ(HelpWindowAddress(), "");
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_NE(ShownBoxes()[0].text.find("quillmere.htm"), std::string::npos);
}

}  // namespace

namespace {

struct GpsPort : Desktop {
  void TearDown() override {
    StopGpsNow();
    unsetenv("QUILLMERE_SERIAL");
    Desktop::TearDown();
  }
};

std::vector<std::string> shownPorts;
std::string shownPort, listedPty;

bool Listed(const std::string& port) {
  return std::find(shownPorts.begin(), shownPorts.end(), port) != shownPorts.end();
}

void ReadPortField(Window* dlg) {
  shownPorts.clear();
  char text[256];
  for (int i = 0; i < ListCount(dlg, 1017); i++) {
    ListItemText(dlg, 1017, i, text, sizeof text);
    shownPorts.push_back(text);
  }
  GetItemText(dlg, 1017, text, sizeof text);
  shownPort = text;
}

TEST_F(GpsPort, TheFieldListsThePortsAndTakesATypedPath) {
  OpenMainWindow(false);
  const std::string pty = (root / "ttyFAKE0").string();
  listedPty = pty;
  setenv("QUILLMERE_SERIAL", (pty + ":gpsd").c_str(), 1);
  state.gpsPortName.Clear();
  struct Case {
    const char* typed;     // null: choose the listed port
    std::string stored;
  } cases[] = {
      {nullptr, pty},
      {"/dev/rfcomm0", "/dev/rfcomm0"},
      {"  /dev/serial/by-id/usb-u-blox_GNSS-if00  ", "/dev/serial/by-id/usb-u-blox_GNSS-if00"},
      {"auto-detect", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(chosen)");
    static const char* typed;
    typed = c.typed;
    dialogShownHook = [](Window* dlg, int) {
      ReadPortField(dlg);
      if (typed)
        TypeText(dlg, 1017, typed);
      else
        ChooseListItem(dlg, 1017, ListFind(dlg, 1017, listedPty.c_str()));
      ClickItem(dlg, IDOK);
    };
    RunSettings(CmdGpsOptions);
    EXPECT_EQ(std::string(state.gpsPortName.text), c.stored);
    ASSERT_GE(shownPorts.size(), 3u);
    EXPECT_EQ(shownPorts[0], "Auto-Detect");
    EXPECT_TRUE(Listed(pty));
    EXPECT_TRUE(Listed("gpsd"));
  }
  // A typed port is shown again the next time, as the field's text.
  state.gpsPortName = "/dev/rfcomm0";
  dialogShownHook = [](Window* dlg, int) {
    ReadPortField(dlg);
    ClickItem(dlg, IDCANCEL);
  };
  RunSettings(CmdGpsOptions);
  EXPECT_EQ(shownPort, "/dev/rfcomm0");
  EXPECT_EQ(std::string(state.gpsPortName.text), "/dev/rfcomm0");
}

TEST_F(GpsPort, LastingNamesComeFromTheFolderUnlessThePortsAreNamed) {
  const std::filesystem::path byId = root / "by-id";
  std::filesystem::create_directories(byId);
  std::filesystem::create_symlink("../../ttyUSB1", byId / "usb-Prolific-port0");
  std::filesystem::create_symlink("../../ttyACM0", byId / "usb-u-blox_GNSS-if00");
  std::vector<std::string> names;
  unsetenv("QUILLMERE_SERIAL");
  platform::ListLastingSerialNames(names, byId.c_str());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], (byId / "usb-Prolific-port0").string());
  EXPECT_EQ(names[1], (byId / "usb-u-blox_GNSS-if00").string());
  platform::ListLastingSerialNames(names, (root / "none").c_str());
  EXPECT_TRUE(names.empty());
  setenv("QUILLMERE_SERIAL", "/dev/ttyS0", 1);
  platform::ListLastingSerialNames(names, byId.c_str());
  EXPECT_TRUE(names.empty());
}

TEST_F(GpsPort, AutoDetectWithoutAReceiverSaysSoAndACheckedPortShowsTheSearch) {
  OpenMainWindow();
  // The GPS command opens the status dialog: Start there, then OK.
  dialogShownHook = [](Window* dlg, int) {
    ClickItem(dlg, 1086);
    ClickItem(dlg, IDOK);
  };
  // No port that opens: the scan ends by itself with the message.
  setenv("QUILLMERE_SERIAL", (root / "no-such-tty").c_str(), 1);
  state.gpsPortName.Clear();
  ShownBoxes().clear();
  SendMessage(mainWindow, WM_COMMAND, CmdGps, 0);
  EXPECT_TRUE(PumpUntil([] { return !gpsReceiver.running && !ShownBoxes().empty(); }, 3000));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "GPS Port (Auto-Detect) is not available");
  // A port that opens but stays silent: the notice box says it is checked.
  platform::PseudoTerminal* pty = platform::OpenPseudoTerminal((root / "ttyQUIET").c_str());
  ASSERT_TRUE(pty);
  state.gpsPortName = (root / "ttyQUIET").c_str();
  ShownBoxes().clear();
  SendMessage(mainWindow, WM_COMMAND, CmdGps, 0);
  EXPECT_TRUE(gpsReceiver.running);
  EXPECT_EQ(std::string(gpsNoticeText.text), "Checking " + (root / "ttyQUIET").string());
  EXPECT_TRUE(ShownBoxes().empty());
  StopGpsNow();
  platform::ClosePseudoTerminal(pty);
  dialogShownHook = nullptr;
}

}  // namespace

namespace {

// "By Street" traces streets only: a railway drawn a few pixels beside the
// street is no way to measure along, even where the pen is nearer to it.
struct ByStreet : Desktop {};

TEST_F(ByStreet, TheMeasureStaysOnTheStreetBesideARailway) {
  OpenMainWindow(false);
  MapWriter m;
  m.kind = 64;
  m.title = "Rail Town";
  const int32_t x0 = 1000000, y0 = 1000000;
  AddStreet(m, "STATION ST", 4, {{x0, y0}, {x0 + 800, y0}});
  AddRailway(m, "", 4, {{x0, y0 + 10}, {x0 + 800, y0 + 10}});  // 5 pixels north at zoom 1
  AddStreet(m, "CROSS ST", 4, {{x0 + 400, y0 - 200}, {x0 + 400, y0}});
  std::filesystem::create_directories(home / "maps");
  std::string error;
  ASSERT_TRUE(WriteMapFile(m, (home / "maps" / "rail.mlp").string(), error)) << error;
  ASSERT_TRUE(OpenSelection(false, nullptr));
  ASSERT_TRUE(currentMap);
  SetAngle(0);
  SetView(MapPoint{x0 + 400, y0}, 1);
  Redraw(kRedrawFull);
  EnterTapMode(kModeDrawPath);
  // Screen points of the street and the railway.
  MapPoint streetA{x0 + 200, y0}, streetB{x0 + 600, y0}, rail{x0 + 200, y0 + 10};
  MapToScreen(streetA);
  MapToScreen(streetB);
  MapToScreen(rail);
  ASSERT_LT(rail.y, streetA.y);
  // Down a pixel from the railway, then along between the two.
  const int32_t penY = rail.y + 1;
  PenDown(streetA.x, penY);
  for (int32_t x = streetA.x; x <= streetB.x; x += 6)
    PenMove(x, penY);
  PenMove(streetB.x, streetB.y);
  ASSERT_GT(measure.pathCount, 10);
  for (int32_t i = 0; i < measure.pathCount; i++)
    ASSERT_EQ(measure.pathY[i], streetA.y) << "path pixel " << i << " left the street";
  PenUp(streetB.x, streetB.y);
  // Escape takes the measured distance away again.
  ASSERT_EQ(interaction.popupLevel, 3);
  SetFocusTo(mainWindow);
  PumpMessages();
  ASSERT_TRUE(PressKey(VK_ESCAPE));
  PumpMessages();
  EXPECT_EQ(interaction.popupLevel, 0);
}

}  // namespace

namespace {

// On the default map: a drag along the Ihlenfelder Strasse with "By Street"
// measures that street, as long as it is (within a tenth).
TEST_F(ByStreet, AlongIhlenfelderStrasseOnTheDefaultMap) {
  const std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
  if (!std::filesystem::exists(input))
    GTEST_SKIP() << "no " << input;
  OpenMainWindow(false);
  ResizeWindow(mainWindow, 480, 640);
  PumpMessages();
  BuildJob job;
  job.inputs = {input};
  job.outDir = (home / "maps").string();
  std::filesystem::create_directories(home / "maps");
  BuildResult built;
  std::string error;
  ASSERT_TRUE(RunBuild(job, &built, &error)) << error;
  ASSERT_TRUE(OpenSelection(false, nullptr));
  ASSERT_TRUE(currentMap);
  // The longest record of the street.
  const uint8_t* street = nullptr;
  std::vector<MapPoint> points;
  MapWalk walk;
  StartMapWalk(walk, currentMap);
  while (const uint8_t* r = NextMapRecord(walk)) {
    if (RecordKind(r) != 8 || std::strncmp(RecordName(r), "IHLENFELDER STRASSE", 19) != 0)
      continue;
    std::vector<MapPoint> here;
    for (EntryRef e = FirstEntry(currentMap, r); e; e = NextEntry(e))
      here.push_back(Position(e));
    if (here.size() > points.size()) {
      points = here;
      street = r;
    }
  }
  ASSERT_TRUE(street);
  ASSERT_GE(points.size(), 3u);
  // A stretch of it that fits on the screen at zoom 1 (about 480 m across).
  SetAngle(0);
  SetView(points[points.size() / 2], 1);
  Redraw(kRedrawFull);
  std::vector<MapPoint> onScreen;
  for (MapPoint p : points) {
    MapPoint s = p;
    MapToScreen(s);
    if (s.x >= 10 && s.y >= 10 && s.x < theView.width - 10 && s.y < theView.mapHeight - 10)
      onScreen.push_back(p);
    else if (!onScreen.empty())
      break;
  }
  ASSERT_GE(onScreen.size(), 2u);
  double metres = 0;
  for (size_t i = 1; i < onScreen.size(); i++)
    // Map units: 111111.11 a degree of latitude, 85116.05 a degree of longitude.
    metres += std::hypot((onScreen[i].x - onScreen[i - 1].x) * (111195.0 * std::cos(53.55 * M_PI / 180) / 85116.05),
                         (onScreen[i].y - onScreen[i - 1].y) * (111195.0 / 111111.11));
  ASSERT_GT(metres, 100.0);
  EnterTapMode(kModeDrawPath);
  MapPoint s = onScreen[0];
  MapToScreen(s);
  PenDown(s.x, s.y);
  for (size_t i = 1; i < onScreen.size(); i++) {
    MapPoint a = onScreen[i - 1], b = onScreen[i];
    MapToScreen(a);
    MapToScreen(b);
    const int steps = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y) / 4));
    for (int k = 1; k <= steps; k++)
      PenMove(a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps);
  }
  const int32_t z = theView.zoomShift;
  const double measured = double(PathLengthTenths(measure.pathX, measure.pathY, measure.pathCount) << z) / 10.0;
  MapPoint end = onScreen.back();
  MapToScreen(end);
  PenUp(end.x, end.y);
  EXPECT_NEAR(measured, metres, metres / 10) << "the street is " << metres << " m";
}

}  // namespace

namespace {

// An unnamed area's pop-up names its kind.
TEST_F(Desktop, UnnamedAreasNameTheirKind) {
  OpenMainWindow(false);
  MapWriter m = FixtureMap();
  const int32_t x0 = 1000000, y0 = 1000000;
  auto square = [](int32_t x, int32_t y) {
    return std::vector<std::vector<WriterEntry>>{{{x, y}, {x + 60, y}, {x + 60, y + 60}, {x, y + 60}, {x, y}}};
  };
  AddArea(m, KindPark, "", 4, square(x0 + 470, y0 + 470));
  AddArea(m, KindFacility, "", 4, square(x0 + 670, y0 + 470));
  AddArea(m, KindWater, "", 4, square(x0 + 470, y0 + 670));
  AddArea(m, KindPark, "STADTPARK", 4, square(x0 + 670, y0 + 670));
  std::filesystem::create_directories(home / "maps");
  std::string error;
  ASSERT_TRUE(WriteMapFile(m, (home / "maps" / "fixture.mlp").string(), error)) << error;
  ASSERT_TRUE(OpenSelection(false, nullptr));
  SetAngle(0);
  SetView(MapPoint{x0 + 600, y0 + 600}, 1);
  Redraw(kRedrawFull);
  struct Case {
    int32_t x, y;
    const char* first;
  } cases[] = {
      {x0 + 500, y0 + 500, "Unnamed Park"},
      {x0 + 700, y0 + 500, "Unnamed Campus"},
      {x0 + 500, y0 + 700, "Unnamed body of water"},
      {x0 + 700, y0 + 700, "STADTPARK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    MapPoint p{c.x, c.y};
    MapToScreen(p);
    ASSERT_NE(HitTest(p.x, p.y), kHitNone);
    StringList lines;
    PopupLines(lines, nullptr);
    ASSERT_GT(lines.count, 0);
    EXPECT_STREQ(lines[0], c.first);
  }
}

}  // namespace
