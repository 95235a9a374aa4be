// The GPS status dialog and the track log window, driven as a user would.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/commands.h"
#include "app/gpsviews.h"
#include "display/view.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "gps/tracklog.h"
#include "guidance/guide.h"
#include "guidance/navpane.h"
#include "routing/route.h"
#include "tests/app/app_fixture.h"

namespace {

struct GpsViews : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    setenv("QUILLMERE_SERIAL", "/nonexistent/quillmere-none*", 1);
    state.gpsPortName.Clear();
    settings.gpsWindowView = 0;
    settings.logFileSizeK = 20;
    // A receiver that stays: a pseudo-terminal that nobody writes to.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    state.gpsPortName = ptsname(master);
  }
  int master = -1;
  void TearDown() override {
    StopGpsNow();
    if (master >= 0) close(master);
    state.gpsPortName.Clear();
    ClearLog();
    ShellTest::TearDown();
  }
};

std::string ItemText(Window* dlg, int id) {
  char buffer[200] = {0};
  GetItemText(dlg, id, buffer, sizeof buffer);
  return buffer;
}

std::vector<std::string> seen;

TEST_F(GpsViews, StartThenCancelStopsAgainWhileARunningReceiverKeepsRunning) {
  OpenMainWindow();
  seen.clear();
  dialogShownHook = [](Window* dlg, int resource) {
    seen.push_back(std::to_string(resource) + " " + ItemText(dlg, 1086) + " " + ItemText(dlg, 1085));
    // "Not Running" shows on light red.
    int32_t w = 0, h = 0;
    GetClientSize(dlg, w, h);
    std::vector<uint32_t> px(size_t(w * h));
    if (GrabWindow(dlg, px.data(), w, h))
      seen.push_back(std::count(px.begin(), px.end(), 0xFF8080u) > 50 ? "light red" : "no light red");
    ClickItem(dlg, 1086);  // Start
    seen.push_back(ItemText(dlg, 1086));
    ClickItem(dlg, IDCANCEL);
  };
  EXPECT_FALSE(ShowGpsStatus(false, mainWindow));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "137 Start Not Running");
  EXPECT_EQ(seen[1], "light red");
  EXPECT_EQ(seen[2], "Stop");
  EXPECT_NE(gpsReceiver.stopRequest.load(), 0);  // the start was taken back
  StopGpsNow();

  ASSERT_TRUE(StartGps());
  dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDCANCEL); };
  ShowGpsStatus(false, mainWindow);
  EXPECT_TRUE(gpsReceiver.running);
  EXPECT_EQ(gpsReceiver.stopRequest.load(), 0);
}

// "GPS Position": a receiver that is not running is started by the GPS
// window waiting for a fix; cancelling it stops the receiver again. With a
// fix the map goes to it.
TEST_F(GpsViews, GpsPositionWaitsForAFixThenCentresThere) {
  OpenMainWindow();
  static int shownResource = 0;
  shownResource = 0;
  dialogShownHook = [](Window* dlg, int resource) {
    shownResource = resource;
    EXPECT_TRUE(gpsReceiver.running);
    ClickItem(dlg, IDCANCEL);
  };
  ASSERT_FALSE(gpsReceiver.running);
  EXPECT_TRUE(HandleCommand(CmdGpsPosition));
  dialogShownHook = nullptr;
  EXPECT_EQ(shownResource, 137);
  EXPECT_NE(gpsReceiver.stopRequest.load(), 0);  // the start was taken back
  StopGpsNow();

  // Running with a fix: no window, the view goes to the fix.
  ASSERT_TRUE(StartGps());
  shownResource = 0;
  dialogShownHook = [](Window* dlg, int resource) {
    shownResource = resource;
    ClickItem(dlg, IDCANCEL);
  };
  const MapPoint before = theView.centre;
  uiFix.valid = 1;
  uiFix.x = before.x + 3000;
  uiFix.y = before.y - 2000;
  EXPECT_TRUE(HandleCommand(CmdGpsPosition));
  dialogShownHook = nullptr;
  EXPECT_EQ(shownResource, 0);
  EXPECT_NE(theView.centre.x, before.x);
  EXPECT_LT(std::abs(theView.centre.x - uiFix.x) + std::abs(theView.centre.y - uiFix.y),
            std::abs(before.x - uiFix.x) + std::abs(before.y - uiFix.y));
  uiFix.valid = 0;
}

TEST_F(GpsViews, TheViewsShowTheFixAndTheSatellites) {
  OpenMainWindow();
  ASSERT_TRUE(StartGps());
  {
    ProgramLockGuard lock;
    satelliteCount = 3;
    satellites[0] = GpsSatellite{7, 0, 10, 45};
    satellites[1] = GpsSatellite{12, 38, 200, 90};
    satellites[2] = GpsSatellite{21, 25, 300, 0};
  }
  uiFix = GpsFix{};
  uiFix.valid = 1;
  uiFix.x = 1000000;
  uiFix.y = 1000000;
  uiFix.altitude = 120;
  uiFix.speed = uiFix.speedKmh = 50;
  uiFix.course = 90;
  settings.useMetric = 1;
  seen.clear();
  dialogShownHook = [](Window* dlg, int resource) {
    if (resource == 137) {
      for (int id : {1088, 1089, 1091, 1090, 1092}) seen.push_back(ItemText(dlg, id));
      ClickItem(dlg, 40085);  // Show Satellite Map
    } else {
      seen.push_back(ItemText(dlg, 1098) + "/" + ItemText(dlg, 1099));
      ClickItem(dlg, IDCANCEL);
    }
  };
  ShowGpsStatus(false, mainWindow);
  MapString both = LatLonText(1000000, 1000000, false);
  std::string lat(both.c_str(), std::strchr(both.c_str(), ' ') - both.c_str());
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], lat);
  EXPECT_EQ(seen[2], "50 km/h");
  EXPECT_EQ(seen[3], "120 m");
  EXPECT_EQ(seen[4], "90");
  EXPECT_EQ(seen[5], "3/2");
  EXPECT_EQ(settings.gpsWindowView, 1);
  uiFix = GpsFix{};
}

TEST_F(GpsViews, LogWindowViewsAndSaveAsGpx) {
  OpenMainWindow();
  ASSERT_TRUE(EnsureLogOpen());
  int64_t t = 5000000;
  MapPoint p{1000000, 1000000};
  for (int i = 0; i < 120; ++i) {
    p.x += 10;
    LogPosition(p, t++, 30, 36, 90);
  }
  settings.logWindowView = 0;
  seen.clear();
  static std::string gpx;
  gpx = (home / "drive.gpx").string();
  fileDialogTestHook = [](bool save, char* path, int size) {
    if (!save) return false;
    std::strncpy(path, gpx.c_str(), size_t(size));
    return true;
  };
  dialogShownHook = [](Window* dlg, int resource) {
    if (resource != 160) return;
    seen.push_back(std::to_string(ListCount(dlg, 1186)) + " " + ItemText(dlg, 1207));
    ClickItem(dlg, 40167);  // Summary
    seen.push_back(std::to_string(ListCount(dlg, 1186)) + " " + ItemText(dlg, 1207));
    ClickItem(dlg, 40170);  // Save as Text, as GPX
    ClickItem(dlg, IDCANCEL);
  };
  EXPECT_FALSE(ShowLog());
  fileDialogTestHook = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "120 Log Detail");
  EXPECT_EQ(seen[1], "6 Trip Summary");
  EXPECT_EQ(settings.logWindowView, 1);
  ASSERT_TRUE(std::filesystem::exists(gpx));
  EXPECT_GT(std::filesystem::file_size(gpx), 120u * 100);
}

}  // namespace

namespace {

// A grid town with junctions, written where the fixture map goes.
void WriteGridTown(const std::string& path) {
  MapWriter m;
  m.kind = 64;
  m.title = "Grid Town";
  const char* rows[] = {"MAIN ST", "OAK AVE", "ELM ST", "PINE RD", "LAKE DR", "HILL ST"};
  const char* columns[] = {"FIRST AVE", "SECOND AVE", "THIRD AVE", "FOURTH AVE", "FIFTH AVE", "SIXTH AVE"};
  for (int r = 0; r < 6; ++r) {
    std::vector<WriterEntry> row, column;
    for (int c = 0; c < 6; ++c) {
      WriterEntry e(1000000 + c * 300, 1000000 + r * 300);
      e.junction = r * 100 + c;
      row.push_back(e);
      WriterEntry f(1000000 + r * 300, 1000000 + c * 300);
      f.junction = c * 100 + r;
      column.push_back(f);
    }
    AddStreet(m, rows[r], 4, row);
    AddStreet(m, columns[r], 4, column);
  }
  std::string error;
  ASSERT_TRUE(WriteMapFile(m, path, error)) << error;
}

struct NavPane : GpsViews {
  void OpenAt(int width, int height) {
    if (!WindowClassRegistered("Quillmere")) RegisterWindowClass("Quillmere", MainWindowProc);
    Window* w = CreateTopWindow("Quillmere", "Quillmere", width, height, 0);
    ASSERT_TRUE(w);
    PumpMessages();
    int32_t cw = 0, ch = 0;
    GetClientSize(w, cw, ch);
    ASSERT_TRUE(SetUpSurface(cw, ch));
    std::filesystem::create_directories(home / "maps");
    mapPath = (home / "maps" / "grid.mlp").string();
    WriteGridTown(mapPath);
    FindEntry(mapPath.c_str(), true);
    ASSERT_TRUE(OpenMap(mapPath.c_str()));
    SetAngle(0);
    SetView(MapPoint{1000600, 1000300}, 1);
    Redraw(kRedrawFull);
    PumpMessages();
  }
};

TEST_F(NavPane, ShowsTheNextManeuverAtBothScreenSizes) {
  for (auto size : {std::pair<int, int>{480, 640}, std::pair<int, int>{800, 480}}) {
    OpenAt(size.first, size.second);
    settings.navPaneAutoShow = 1;
    settings.navPaneLarge = 1;
    settings.showEta = 1;
    ASSERT_TRUE(SetEndpointFromPoint(true, MapPoint{1000100, 1000000}, "Start"));
    ASSERT_TRUE(SetEndpointFromPoint(false, MapPoint{1000900, 1000700}, "Destination"));
    ASSERT_EQ(ComputeRouteWith(RouteOptionsFromSettings()), 0);
    uiFix = GpsFix{};
    uiFix.valid = 1;
    uiFix.x = 1000200;
    uiFix.y = 1000000;
    uiFix.speedKmh = uiFix.speed = 40;
    uiFix.course = 90;
    uiFix.heading = 90;
    OnFix();
    PumpMessages();
    ASSERT_TRUE(theView.paneShown);
    EXPECT_EQ(theView.paneHeight, 19 + 115 + 18);
    EXPECT_EQ(theView.mapHeight, surface.height - theView.paneHeight);
    EXPECT_GE(guidance.currentStep, 1);
    MapString label, road;
    ManeuverLabel(guidance.currentStep, label, road);
    EXPECT_STREQ(label.c_str(), "Turn Left On");
    EXPECT_FALSE(road.IsEmpty());
    // Something is drawn in the pane: more than two colours in its rows.
    std::vector<uint32_t> px(size_t(surface.width * surface.height));
    ASSERT_TRUE(GrabWindow(mainWindow, px.data(), surface.width, surface.height));
    std::vector<uint32_t> seenColours;
    for (int32_t y = theView.mapHeight; y < surface.height; ++y)
      for (int32_t x = 0; x < surface.width; ++x) {
        const uint32_t v = px[size_t(y * surface.width + x)];
        if (std::find(seenColours.begin(), seenColours.end(), v) == seenColours.end()) seenColours.push_back(v);
      }
    EXPECT_GE(seenColours.size(), 3u);
    // Tools > Navigation: the menu hides the pane and shows it again, and
    // switches guidance off and on.
    SendMessage(mainWindow, WM_COMMAND, CmdNavPane, 0);
    EXPECT_FALSE(theView.paneShown);
    SendMessage(mainWindow, WM_COMMAND, CmdNavPane, 0);
    EXPECT_TRUE(theView.paneShown);
    // The pilot data page: its own height, then back to the navigation page.
    SendMessage(mainWindow, WM_COMMAND, CmdPilotPane, 0);
    EXPECT_TRUE(theView.paneShown);
    EXPECT_EQ(theView.paneHeight, 37);
    SendMessage(mainWindow, WM_COMMAND, CmdNavPane, 0);
    EXPECT_EQ(theView.paneHeight, 19 + 115 + 18);
    SendMessage(mainWindow, WM_COMMAND, CmdGuidance, 0);
    EXPECT_FALSE(guidance.active);
    SendMessage(mainWindow, WM_COMMAND, CmdGuidance, 0);
    EXPECT_TRUE(guidance.active);
    // Without a route the pane goes once the receiver is not running either.
    ClearRoute();
    RefreshPane(false);
    EXPECT_FALSE(theView.paneShown);
    uiFix = GpsFix{};
    DestroyWindow(mainWindow);
    PumpMessages();
    ResetMapSet();
  }
}

// The route step page: opened from the menu at the first maneuver, stepped
// with the command bar's Next and Previous Step (clamped at both ends), the
// map at zoom 1 on the maneuver shown; the step buttons go with the page.
TEST_F(NavPane, RouteStepPageStepsThroughTheManeuvers) {
  OpenAt(480, 640);
  ASSERT_TRUE(SetEndpointFromPoint(true, MapPoint{1000100, 1000000}, "Start"));
  ASSERT_TRUE(SetEndpointFromPoint(false, MapPoint{1000900, 1000700}, "Destination"));
  ASSERT_EQ(ComputeRouteWith(RouteOptionsFromSettings()), 0);
  ASSERT_GE(route.maneuverCount, 2);
  guidance.active = false;
  pane.stepShown = 1;
  SendMessage(mainWindow, WM_COMMAND, CmdStepPane, 0);
  ASSERT_TRUE(theView.paneShown);
  EXPECT_EQ(pane.page, 2);
  EXPECT_EQ(pane.stepShown, 1);
  EXPECT_EQ(theView.zoomShift, 1);
  EXPECT_EQ(theView.centre.x, ManeuverStep(1)->position.x);
  EXPECT_EQ(theView.centre.y, ManeuverStep(1)->position.y);
  EXPECT_TRUE(CommandBarButtonShown(mainWindow, CmdGuideStep1));
  // The page shows the arrow and the text: more than two colours in it.
  PumpMessages();
  std::vector<uint32_t> px(size_t(surface.width * surface.height));
  ASSERT_TRUE(GrabWindow(mainWindow, px.data(), surface.width, surface.height));
  std::vector<uint32_t> colours;
  for (int32_t y = theView.mapHeight; y < surface.height; ++y)
    for (int32_t x = 0; x < surface.width; ++x) {
      const uint32_t v = px[size_t(y * surface.width + x)];
      if (std::find(colours.begin(), colours.end(), v) == colours.end()) colours.push_back(v);
    }
  EXPECT_GE(colours.size(), 3u);
  SendMessage(mainWindow, WM_COMMAND, CmdGuideStep1, 0);  // Next Step
  EXPECT_EQ(pane.stepShown, 2);
  EXPECT_EQ(theView.centre.x, ManeuverStep(2)->position.x);
  {
    // Turned to where the route goes on: on this grid a compass point.
    const RouteStep* s = ManeuverStep(2);
    const RouteStep& next = s[1];
    const int expected = next.position.x > s->position.x   ? 90
                         : next.position.x < s->position.x ? 270
                         : next.position.y > s->position.y ? 0
                                                           : 180;
    EXPECT_EQ(theView.angle, expected);
  }
  for (int i = 0; i < route.maneuverCount + 2; ++i) SendMessage(mainWindow, WM_COMMAND, CmdGuideStep1, 0);
  EXPECT_EQ(pane.stepShown, route.maneuverCount);
  for (int i = 0; i < route.maneuverCount + 2; ++i) SendMessage(mainWindow, WM_COMMAND, CmdGuideStep2, 0);
  EXPECT_EQ(pane.stepShown, 1);
  // The menu item again hides the page and the step buttons.
  SendMessage(mainWindow, WM_COMMAND, CmdStepPane, 0);
  EXPECT_FALSE(theView.paneShown);
  EXPECT_FALSE(CommandBarButtonShown(mainWindow, CmdGuideStep1));
  ClearRoute();
  pane.page = 0;
  DestroyWindow(mainWindow);
  PumpMessages();
  ResetMapSet();
}

}  // namespace
