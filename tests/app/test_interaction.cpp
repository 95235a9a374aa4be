// Dragging and tapping on the map of the fixture town.
#include <cstring>

#include "app/buttons.h"
#include "mapdata/mapfile.h"
#include "app/commands.h"
#include "gps/receiver.h"
#include "tests/app/app_fixture.h"

namespace {

uint32_t fakeNow = 1000;
uint32_t FakeTicks() { return fakeNow++; }  // creeps on, so that timed loops end

struct MapTap : ShellTest {
  uint32_t (*savedTicks)() = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    OpenMainWindow();
    savedTicks = viewTicks;
    viewTicks = FakeTicks;
    interaction = InteractionState{};
  }
  void TearDown() override {
    viewTicks = savedTicks;
    ShellTest::TearDown();
  }
  static MapPoint Screen(int32_t x, int32_t y) {
    MapPoint p{x, y};
    MapToScreen(p);
    return p;
  }
  static MapPoint Ground(int32_t x, int32_t y) {
    MapPoint p{x, y};
    ScreenToMap(p);
    return p;
  }
  void Tap(MapPoint at) {
    PenDown(at.x, at.y);
    fakeNow += 30;
    PenUp(at.x, at.y);
  }
};

TEST_F(MapTap, DragMovesTheMapWithThePen) {
  const int32_t cx = theView.centreX, cy = theView.centreY;
  const MapPoint expected = Ground(cx - 30, cy - 20);
  PenDown(100, 100);
  fakeNow += 200;
  PenMove(115, 110);
  EXPECT_EQ(interaction.tapMode, 7);
  EXPECT_TRUE(interaction.dragPicture);
  PenMove(130, 120);
  PenUp(130, 120);
  EXPECT_EQ(interaction.tapMode, 0);
  EXPECT_FALSE(interaction.dragPicture);
  EXPECT_GT(interaction.dragFrames, 0);
  EXPECT_EQ(theView.centre.x, expected.x);
  EXPECT_EQ(theView.centre.y, expected.y);
  EXPECT_EQ(interaction.popupLevel, 0);
}

TEST_F(MapTap, QuickOrShortMovesAreTapsNotDrags) {
  const MapPoint before = theView.centre;
  // Within 100 ms, however far.
  PenDown(100, 100);
  fakeNow += 50;
  PenMove(120, 100);
  EXPECT_NE(interaction.tapMode, 7);
  PenUp(120, 100);
  // Late, but within 6 pixels.
  PenDown(100, 100);
  fakeNow += 300;
  PenMove(104, 104);
  EXPECT_NE(interaction.tapMode, 7);
  PenUp(104, 104);
  EXPECT_EQ(theView.centre.x, before.x);
  EXPECT_EQ(theView.centre.y, before.y);
}

TEST_F(MapTap, TapOnAStreetShowsItsNameAndTheBoxOffersTheMenu) {
  const MapPoint street = Screen(1000500, 1000400);  // on ROW 2 ST
  Tap(street);
  ASSERT_EQ(interaction.hitKind, kHitLine);
  EXPECT_EQ(interaction.popupLevel, 2);
  StringList lines;
  int emphasis = 0;
  PopupLines(lines, &emphasis);
  ASSERT_GE(lines.count, 1);
  EXPECT_STREQ(lines[0], "ROW 2 ST");
  EXPECT_LT(interaction.popupRect[0], interaction.popupRect[2]);

  // Tap and hold inside the box: the street's context menu.
  static std::vector<MenuItem> offered;
  offered.clear();
  tapAndHoldHook = [](Window*, int, int) { return true; };
  popupMenuHook = [](const MenuItem* items, int count) {
    offered.assign(items, items + count);
    return 0;
  };
  const int16_t* box = interaction.popupRect;
  PenDown((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
  ASSERT_EQ(offered.size(), 6u);
  EXPECT_STREQ(offered[0].text, "Set Start");
  EXPECT_STREQ(offered[1].text, "Route To");
  EXPECT_STREQ(offered[2].text, "Route Through");
  EXPECT_EQ(offered[2].flags, 0u);
  EXPECT_STREQ(offered[5].text, "Add to Favorites");
  EXPECT_EQ(offered[5].flags, uint32_t(kMenuGrayed));  // not for a street (kind 1)
  EXPECT_EQ(interaction.popupLevel, 0);
  EXPECT_FALSE(interaction.penDown);
}

TEST_F(MapTap, TapInsideTheBoxRemovesIt) {
  Tap(Screen(1000500, 1000400));
  ASSERT_EQ(interaction.popupLevel, 2);
  tapAndHoldHook = [](Window*, int, int) { return false; };
  const int16_t* box = interaction.popupRect;
  Tap(MapPoint{(box[0] + box[2]) / 2, (box[1] + box[3]) / 2});
  EXPECT_EQ(interaction.popupLevel, 0);
}

TEST_F(MapTap, IconThreePixelsAwayBeatsAStreetOnePixelAway) {
  // THE CORNER sits 6 units (3 pixels at zoom 1) east of COLUMN 3 AVE.
  SetView(MapPoint{1000600, 1000700}, 1);
  Redraw(kRedrawFull);
  const MapPoint street = Screen(1000600, 1000700);
  Tap(MapPoint{street.x + 1, street.y});
  EXPECT_EQ(interaction.hitKind, kHitIcon);
  EXPECT_EQ(interaction.popupLevel, 2);
  StringList lines;
  PopupLines(lines, nullptr);
  ASSERT_GE(lines.count, 1);
  EXPECT_STREQ(lines[0], "THE CORNER");
}

TEST_F(MapTap, SmallLakeScoresZeroAndBeatsTheStreets) {
  SetView(MapPoint{1000300, 1000300}, 3);  // the lake is 5 pixels across
  Redraw(kRedrawFull);
  ASSERT_GT(drawLists.areaCount, 0);
  EXPECT_EQ(HitTest(theView.centreX, theView.centreY), kHitWater);
  EXPECT_EQ(interaction.hitDistance, 0);
  Tap(MapPoint{theView.centreX, theView.centreY});
  EXPECT_EQ(interaction.popupLevel, 1);  // water has no menu
  // Away from everything nothing is found.
  EXPECT_EQ(HitTest(theView.centreX + 5000, theView.centreY), kHitNone);
}

TEST_F(MapTap, ZoomCommandsKeepAPositionModeAndOtherCommandsCancelIt) {
  EnterTapMode(4);
  SendMessage(mainWindow, WM_COMMAND, CmdZoomIn, 0);
  EXPECT_EQ(interaction.tapMode, 4);
  SendMessage(mainWindow, WM_COMMAND, CmdZoomOut2, 0);
  EXPECT_EQ(interaction.tapMode, 4);
  SendMessage(mainWindow, WM_COMMAND, CmdLessDetail, 0);
  EXPECT_EQ(interaction.tapMode, 0);
  // "Change Map Orientation" lasts for one tap, which turns the map.
  SendMessage(mainWindow, WM_COMMAND, CmdOrientation, 0);
  EXPECT_EQ(interaction.tapMode, 5);
  Tap(MapPoint{theView.centreX + 80, theView.centreY});  // east becomes the top
  EXPECT_EQ(interaction.tapMode, 0);
  EXPECT_EQ(theView.angle, 90);
}

TEST_F(MapTap, DirectionKeysPanByThirtyTwoPixels) {
  const MapPoint expected = Ground(theView.centreX + 32, theView.centreY);
  SendMessage(mainWindow, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(theView.centre.x, expected.x);
  EXPECT_EQ(theView.centre.y, expected.y);
}

}  // namespace

namespace {

TEST_F(MapTap, HardwareButtonDoesNothingMidDragAndRunsItsFunctionAfter) {
  settings.buttonFunction[0] = 1;  // "Zoom In"
  settings.buttonFunction[1] = 0;  // "[Standard]": never taken
  settings.globalHotKeys = 1;
  TakeButtons();
  EXPECT_TRUE(buttonTaken[0]);
  EXPECT_FALSE(buttonTaken[1]);
  EXPECT_TRUE(HotKeyTaken(0));
  EXPECT_FALSE(HotKeyTaken(1));
  SetView(MapPoint{1000300, 1000300}, 3);
  PenDown(100, 100);
  fakeNow += 200;
  PenMove(130, 130);
  SendMessage(mainWindow, WM_HOTKEY, 0, 0);
  EXPECT_EQ(theView.zoomShift, 3);
  PenUp(130, 130);
  SendMessage(mainWindow, WM_HOTKEY, 0, 0);
  EXPECT_EQ(theView.zoomShift, 2);
  ReleaseButtons();
  EXPECT_FALSE(HotKeyTaken(0));
}

TEST_F(MapTap, SpeedAlertButtonTwiceReturnsToTheFirstState) {
  settings.speedAlert = 0;
  RunButtonFunction(13);
  EXPECT_EQ(settings.speedAlert, 1);
  RunButtonFunction(13);
  EXPECT_EQ(settings.speedAlert, 0);
  const int zoom = theView.zoomShift;
  RunButtonFunction(19);  // outside 1..18: ignored
  RunButtonFunction(0);
  EXPECT_EQ(theView.zoomShift, zoom);
}

}  // namespace

namespace {

FoundMarker marker;
const FoundMarker* OneMarker(int32_t* count) {
  *count = 1;
  return &marker;
}

TEST_F(MapTap, AddressMarkerOfSearchIsHitAndNamesItsHouse) {
  // A found address on ROW 2 ST, as search leaves it.
  Redraw(kRedrawFull);
  const uint8_t* street = nullptr;
  const MapFile* map = nullptr;
  for (int32_t i = 0; i < drawLists.mainCount; i++) {
    const char* name = RecordName(drawLists.main[i].record);
    if (std::strncmp(name, "ROW 2 ST", 8) == 0) {
      street = drawLists.main[i].record;
      map = drawLists.main[i].map;
    }
  }
  ASSERT_TRUE(street);
  marker = FoundMarker{street, map, MapPoint{1000000, 1000400}, MapPoint{1001000, 1000400}, 450, 0, 12};
  renderHooks.foundMarkers = OneMarker;
  const ScreenPixel at = FoundMarkerPosition(marker);
  EXPECT_EQ(HitTest(at.x + 2, at.y), kHitAddress);
  StringList lines;
  PopupLines(lines, nullptr);
  renderHooks.foundMarkers = nullptr;
  ASSERT_GE(lines.count, 1);
  EXPECT_STREQ(lines[0], "12 ROW 2 ST");
}

}  // namespace

// The GPS updates as the receiver hands them to the map: the first fix is
// followed at once, later ones keep following and turning the map with the
// course (the follower's own move is no user interaction), a drag holds the
// map for ten seconds, and the marker shows the fix while the GPS runs.
struct GpsFollow : MapTap {
  void SetUp() override {
    MapTap::SetUp();
    settings.autoScroll = 1;
    settings.autoRotate = 1;
    settings.centerViewForward = 0;
    SetView(MapPoint{1000300, 1000300}, 3);
    gpsReceiver.running = true;
  }
  void TearDown() override {
    gpsReceiver.running = false;
    uiFix = GpsFix{};
    SetAngle(0);
    MapTap::TearDown();
  }
  static void Fix(int32_t x, int32_t y, int course, bool first) {
    uiFix.x = x;
    uiFix.y = y;
    uiFix.valid = 1;
    uiFix.course = int16_t(course);
    uiFix.heading = uint16_t(course);
    uiFix.speedKmh = 40;
    fakeNow += 1000;
    ASSERT_TRUE(gpsHooks.followFix);
    gpsHooks.followFix(first);
  }
};

TEST_F(GpsFollow, MapFollowsAndTurnsWithTheVehicleAndADragHoldsIt) {
  // A user's tap just before the first fix does not hold it.
  Tap(Screen(1000300, 1000300));
  Fix(1000500, 1000500, 90, true);
  EXPECT_EQ(theView.centre.x, 1000500);
  EXPECT_EQ(theView.centre.y, 1000500);
  EXPECT_EQ(theView.angle, 90);
  for (int i = 1; i <= 3; i++) {
    Fix(1000500 + 40 * i, 1000500 - 30 * i, 90 + 45 * i, false);
    EXPECT_EQ(theView.centre.x, 1000500 + 40 * i) << i;
    EXPECT_EQ(theView.centre.y, 1000500 - 30 * i) << i;
    EXPECT_EQ(theView.angle, 90 + 45 * i) << i;
  }
  GpsMarkerDraw marker{};
  ASSERT_TRUE(renderHooks.gpsMarker);
  ASSERT_TRUE(renderHooks.gpsMarker(&marker));
  EXPECT_EQ(marker.position.x, 1000620);
  EXPECT_EQ(marker.position.y, 1000410);
  EXPECT_EQ(marker.course, 225);
  EXPECT_TRUE(marker.valid);

  // The user drags the map: it stays where it was put for ten seconds.
  PenDown(100, 100);
  fakeNow += 200;
  PenMove(130, 130);
  PenUp(130, 130);
  const MapPoint put = theView.centre;
  Fix(1000700, 1000400, 225, false);
  EXPECT_EQ(theView.centre.x, put.x);
  EXPECT_EQ(theView.centre.y, put.y);
  fakeNow += 10000;
  Fix(1000720, 1000380, 225, false);
  EXPECT_EQ(theView.centre.x, 1000720);
  EXPECT_EQ(theView.centre.y, 1000380);

  // Without the receiver running there is no marker.
  gpsReceiver.running = false;
  EXPECT_FALSE(renderHooks.gpsMarker(&marker));
}

TEST_F(GpsFollow, AutoRotateOffKeepsNorthUp) {
  settings.autoRotate = 0;
  Fix(1000500, 1000500, 90, true);
  Fix(1000540, 1000470, 135, false);
  EXPECT_EQ(theView.centre.x, 1000540);
  EXPECT_EQ(theView.angle, 0);
}

// The GPS command opens the status dialog, whose Start/Stop button starts the
// receiver on the configured port (here one that does not exist, so the start
// fails with its message) and, while it runs, asks it to stop; a second
// request only beeps.
static int startStopPresses = 1;
TEST_F(MapTap, GpsCommandStartsAndStopsTheReceiver) {
  state.gpsPortName = "/nonexistent/quillmere-gps";
  ShownBoxes().clear();
  dialogShownHook = [](Window* dlg, int) {
    for (int i = 0; i < startStopPresses; ++i) ClickItem(dlg, 1086);
    ClickItem(dlg, IDOK);
  };
  startStopPresses = 1;
  SendMessage(mainWindow, WM_COMMAND, CmdGps, 0);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "GPS Port (/nonexistent/quillmere-gps) is not available");
  EXPECT_FALSE(gpsReceiver.running);

  gpsReceiver.running = true;  // as if the reader were running
  gpsReceiver.stopRequest = 0;
  SendMessage(mainWindow, WM_COMMAND, CmdGps, 0);
  EXPECT_EQ(gpsReceiver.stopRequest.load(), 1);
  EXPECT_EQ(gpsReceiver.state.load(), GpsStopping);
  SendMessage(mainWindow, WM_COMMAND, CmdGps, 0);
  EXPECT_EQ(gpsReceiver.stopRequest.load(), 1);
  startStopPresses = 2;
  SendMessage(mainWindow, WM_COMMAND, CmdGps, 0);
  EXPECT_EQ(gpsReceiver.stopRequest.load(), 1);
  EXPECT_EQ(ShownBoxes().size(), 1u);  // no "not available" box any more
  dialogShownHook = nullptr;
  gpsReceiver.running = false;
  gpsReceiver.stopRequest = 0;
  gpsReceiver.state = GpsNotRunning;
}
