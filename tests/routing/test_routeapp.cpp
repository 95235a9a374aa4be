// The route in the running shell: endpoints from map taps, Find Route drawing
// the route, the directions window (layout, scrolling, reopening where it was
// left, tapping a step) and Save as File.
#include "app/commands.h"
#include "app/routecommands.h"
#include "app/routedialogs.h"
#include "routing/storage.h"
#include "guidance/directions.h"
#include "guidance/dirwindow.h"
#include "routing/route.h"
#include "tests/app/app_fixture.h"

namespace {

// Drives the shell as a user would, through hooks, commands and window messages, on a small
// ladder-shaped town. Each test calls OpenTown first, then sets endpoints by tapping beside a rail
// or rung, or by command line, and has the route computed. Dialogs are operated from
// dialogShownHook, which presses their buttons while the command that opened them is still
// running. Route, endpoints and directions window are globals shared by the tests, so TearDown
// resets them.
const int32_t X0 = 1000000, Y0 = 1000000;

// A ladder of streets that join: two rails north and eight rungs east.
MapWriter JoinedTown() {
  MapWriter w;
  w.kind = 64;
  w.title = "Joined Town";
  std::vector<WriterEntry> west, east;
  for (int r = 0; r < 8; r++) {
    // Each rail gets a point at every rung, so point r of a rail is where rung r meets it.
    // Junction relies on these indexes below.
    west.push_back(WriterEntry(X0, Y0 + 150 * r));
    east.push_back(WriterEntry(X0 + 600, Y0 + 150 * r));
  }
  const int32_t a = AddStreet(w, "WEST RAIL", 4, west);
  const int32_t b = AddStreet(w, "EAST RAIL", 4, east);
  for (int r = 0; r < 8; r++) {
    const int32_t rung = AddStreet(w, "RUNG " + std::to_string(r + 1) + " ST", 5, {{X0, Y0 + 150 * r}, {X0 + 600, Y0 + 150 * r}});
    Junction(w, a, r, rung, 0);
    Junction(w, b, r, rung, 1);
  }
  return w;
}

struct RouteShellTest : ShellTest {
  void OpenTown() {
    OpenMainWindow(false);
    std::filesystem::create_directories(home / "maps");
    mapPath = (home / "maps" / "town.mlp").string();
    std::string error;
    ASSERT_TRUE(WriteMapFile(JoinedTown(), mapPath, error)) << error;
    FindEntry(mapPath.c_str(), true);
    ASSERT_TRUE(OpenMap(mapPath.c_str()));
    SetCurrentMap(openMaps);
    SetAngle(0);
    // The town is 600 wide and 7 * 150 = 1050 high, so this point lies near its middle.
    SetView(MapPoint{X0 + 300, Y0 + 500}, 2);
    Redraw(kRedrawFull);
    PumpMessages();
  }
  void TearDown() override {
    // The window is closed before the route it lists is cleared.
    CloseDirections(1);
    ClearRoute();
    ClearEndpoint(routeStart);
    ClearEndpoint(routeDestination);
    viaCount = 0;
    ShellTest::TearDown();
  }
  static int32_t RoutePixels() {
    int32_t n = 0;
    // Other parts of the map may use the value 8 too, so a test compares with a count taken before
    // the route was drawn.
    for (int32_t i = 0; i < surface.width * surface.height; i++) n += surface.front[i] == 8;
    return n;
  }
};

}  // namespace

TEST_F(RouteShellTest, TappedEndpointsAndFindRouteDrawTheRoute) {
  OpenTown();
  const int32_t before = RoutePixels();
  ASSERT_TRUE(interactionHooks.routeStart && interactionHooks.routeDestination);
  // The start lies 5 units west of the west rail, between the first two rungs; the destination
  // lies 5 units east of the east rail, between rung 7 at 900 and rung 8 at 1050.
  interactionHooks.routeStart(MapPoint{X0 - 5, Y0 + 70});
  interactionHooks.routeDestination(MapPoint{X0 + 605, Y0 + 1000});
  EXPECT_EQ(routeStart.status, EndpointSet);
  EXPECT_STREQ(routeDestination.name.text, "On East Rail");
  settings.routeReturnTo = 1;  // "Directions", changed to "Map" in the dialog
  // Static, because the hook is a lambda without captures and can't reach ordinary locals.
  static std::vector<std::string> names;
  names.clear();
  dialogShownHook = [](Window* d, int resource) {
    if (resource != kRouteDialogResource) return;
    char text[80];
    GetItemText(d, 1002, text, sizeof text);
    names.push_back(text);
    GetItemText(d, 1004, text, sizeof text);
    names.push_back(text);
    ClickItem(d, 1006);  // Return to: Map
    SendMessage(d, WM_COMMAND, IDOK, 0);
  };
  EXPECT_TRUE(HandleCommand(CmdFindRoute));
  dialogShownHook = nullptr;
  // Two texts mean that the route dialog was shown exactly once.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "On East Rail");
  EXPECT_EQ(settings.routeReturnTo, 0);
  ASSERT_TRUE(RoutePresent());
  PumpMessages();
  EXPECT_GT(RoutePixels(), before + 50);
  EXPECT_EQ(theView.angle, 0);
  // Delete Route takes it off the map again.
  EXPECT_TRUE(HandleCommand(CmdDeleteRoute));
  EXPECT_FALSE(RoutePresent());
  // Deleting the route also unsets its endpoints.
  EXPECT_EQ(routeStart.status, EndpointNotSet);
}

TEST_F(RouteShellTest, DirectionsWindowScrollsReopensWhereLeftAndJumpsToATappedStep) {
  OpenTown();
  // A zig-zag over the rungs gives many entries.
  interactionHooks.routeStart(MapPoint{X0 + 300, Y0 - 5});
  interactionHooks.routeDestination(MapPoint{X0 + 300, Y0 + 1055});
  // The vias lie on rungs 2, 4 and 6 (r = 1, 3, 5), at X0 + 100, X0 + 500 and X0 + 100, so the
  // route has to swing from side to side on its way north.
  for (int r = 1; r < 7; r += 2) ASSERT_TRUE(AppendVia(HitAtPoint(MapPoint{X0 + (r % 4 == 1 ? 100 : 500), Y0 + 150 * r + 5})));
  ASSERT_TRUE(ComputeRoute());
  ASSERT_GT(route.maneuverCount, 4);

  ASSERT_TRUE(OpenDirections());
  DirectionsWindowState& w = directionsWindow;
  EXPECT_EQ(w.entryCount, route.maneuverCount + 5);
  EXPECT_GT(w.totalLines, w.pageLines);  // more than a page: it scrolls
  // Every entry takes at least one line, so the starts rise strictly.
  for (int32_t i = 1; i < w.entryCount; i++) EXPECT_GT(w.entryStart[size_t(i)], w.entryStart[size_t(i - 1)]);
  SendMessage(w.window, WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  SendMessage(w.window, WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(w.firstLine, 2);
  SendMessage(w.window, WM_VSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
  EXPECT_EQ(w.firstLine, w.maxFirstLine);
  SendMessage(w.window, WM_VSCROLL, MakeWParam(SB_PAGEDOWN, 0), 0);
  EXPECT_EQ(w.firstLine, w.maxFirstLine);  // clamped
  SendMessage(w.window, WM_VSCROLL, MakeWParam(SB_TOP, 0), 0);
  SendMessage(w.window, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(w.firstLine, 1);
  PumpMessages();
  CloseDirections(1);
  // Closing stores the scroll position in the route, and reopening takes it from there.
  EXPECT_EQ(route.firstLine, 1);
  ASSERT_TRUE(OpenDirections());
  EXPECT_EQ(w.firstLine, 1);  // where it was left

  // Tapping the heading does nothing; tapping the third step's last line
  // jumps the pane to that step.
  int32_t tapped = -1;
  // The hook captures nothing, so it reaches the local tapped through this static pointer. It has
  // to be unset before tapped goes out of scope.
  static int32_t* sink = nullptr;
  sink = &tapped;
  directionsStepHook = [](int32_t step) { *sink = step; };
  SendMessage(w.window, WM_VSCROLL, MakeWParam(SB_TOP, 0), 0);
  SendMessage(w.window, WM_LBUTTONDOWN, 0, MakeLParam(10, 0));
  EXPECT_TRUE(w.window != nullptr);
  const int32_t line = w.entryStart[4] - 1;  // the last line of entry 3
  ASSERT_EQ(DirectionsEntryAtLine(w, line), 3);
  // The row's distance from the first visible line, times the line height, gives its top edge; the
  // added 1 puts the tap inside it.
  SendMessage(w.window, WM_LBUTTONDOWN, 0, MakeLParam(10, (line - w.firstLine) * w.lineHeight + 1));
  EXPECT_EQ(w.window, nullptr);
  EXPECT_EQ(w.endCode, 2);
  // The hook is given the step's index in route.steps, not the entry number.
  EXPECT_EQ(tapped, int32_t(ManeuverStep(3) - route.steps));
  directionsStepHook = nullptr;
}

TEST_F(RouteShellTest, SaveAsFileWritesTheChosenKind) {
  OpenTown();
  interactionHooks.routeStart(MapPoint{X0 - 5, Y0 + 70});
  interactionHooks.routeDestination(MapPoint{X0 + 605, Y0 + 1000});
  ASSERT_TRUE(ComputeRoute());
  struct Case { const char* chosen; const char* written; const char* begins; };
  const Case cases[] = {{"trip.txt", "trip.htm", "<HTML>"}, {"trip", "trip.htm", "<HTML>"},
                        {"a.b.c", "a.b.htm", "<HTML>"}, {"drive.gpx", "drive.gpx", "<?xml"}};
  for (const Case& c : cases) {
    const std::string chosen = (home / c.chosen).string();
    ASSERT_TRUE(SaveDirectionsAs(chosen.c_str())) << c.chosen;
    std::ifstream f(home / c.written);
    std::string first;
    // If the file was not written, first stays empty and the check below fails as well.
    std::getline(f, first);
    EXPECT_EQ(first.rfind(c.begins, 0), 0u) << c.chosen;
  }
}

TEST_F(RouteShellTest, RouteDialogReversesSavesAndRecalls) {
  OpenTown();
  interactionHooks.routeStart(MapPoint{X0 - 5, Y0 + 70});
  interactionHooks.routeDestination(MapPoint{X0 + 605, Y0 + 1000});
  settings.routeReturnTo = 0;
  // Reverse and Save from the dialog's menu, then OK computes.
  static int step;
  step = 0;
  dialogShownHook = [](Window* d, int resource) {
    if (resource == kRouteDialogResource && step == 0) {
      step = 1;
      // Reverse comes before Save, so the saved route starts on East Rail, as the recall below
      // expects.
      SendMessage(d, WM_COMMAND, 41001, 0);  // Reverse
      SendMessage(d, WM_COMMAND, 41002, 0);  // Save
      SendMessage(d, WM_COMMAND, IDOK, 0);
    }
  };
  HandleCommand(CmdFindRoute);
  ASSERT_TRUE(RoutePresent());
  EXPECT_STREQ(routeStart.name.text, "On East Rail");
  const uint32_t cost = route.cost;
  SavedRouteList list;
  LoadSavedRoutes(list);
  ASSERT_EQ(list.count, 1);

  // Delete the route, then Recall it through the saved-routes dialog.
  HandleCommand(CmdDeleteRoute);
  ASSERT_FALSE(RoutePresent());
  step = 0;
  dialogShownHook = [](Window* d, int resource) {
    if (resource == kRouteDialogResource && step == 0) {
      step = 1;
      // This opens the saved-routes dialog while the hook is still running, so the hook is entered
      // again and takes the branch below.
      SendMessage(d, WM_COMMAND, 41003, 0);  // Recall
    } else if (resource == kSavedRoutesResource) {
      EXPECT_EQ(ListCount(d, 1010), 1);
      EXPECT_EQ(ListSelection(d, 1010), 0);
      SendMessage(d, WM_COMMAND, IDOK, 0);
    }
  };
  HandleCommand(CmdFindRoute);
  dialogShownHook = nullptr;
  ASSERT_TRUE(RoutePresent());
  EXPECT_EQ(route.cost, cost);
  EXPECT_STREQ(routeStart.name.text, "On East Rail");
}

TEST_F(RouteShellTest, CommandLineRouteIsSavedToTheNamedFile) {
  OpenTown();
  const std::string file = (home / "planned.bin").string();
  commandLine = ("A=RUNG 8 ST SA=RUNG 2 ST OPT=RT F=" + file).c_str();
  RunCommandLine();
  ASSERT_TRUE(RoutePresent());
  // A= names the destination and SA= the start. The name is searched, not compared whole, since it
  // may hold more than the street.
  EXPECT_NE(std::string(routeDestination.name.text).find("Rung 8 St"), std::string::npos) << routeDestination.name.text;
  RecordStream saved;
  ASSERT_EQ(saved.LoadFrom(file.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(SavedRoutesPath().text));  // the user's own list is untouched
}
