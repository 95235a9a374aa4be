// Functions that reach the routing and the track log from the shell: the
// "Recall Route" hardware-button function and "Clear Log" in the GPS options.
#include <filesystem>

#include "app/buttons.h"
#include "app/commands.h"
#include "app/routedialogs.h"
#include "app/settingspages.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/view.h"
#include "gps/tracklog.h"
#include "tests/app/app_fixture.h"

namespace {

struct ShellWiring : ShellTest {};

TEST_F(ShellWiring, RecallRouteButtonOpensTheSavedRoutes) {
  OpenMainWindow();
  static int shown = 0;
  shown = 0;
  dialogShownHook = [](Window* dlg, int resource) {
    shown = resource;
    ClickItem(dlg, IDCANCEL);
  };
  ShownBoxes().clear();
  RunButtonFunction(14);
  dialogShownHook = nullptr;
  EXPECT_EQ(shown, kSavedRoutesResource);
  for (const ShownBox& b : ShownBoxes())
    EXPECT_EQ(b.text.find("not available"), std::string::npos) << b.text;
}

TEST_F(ShellWiring, ClearLogAsksThenDeletesTheLog) {
  OpenMainWindow();
  settings.logFileSizeK = 20;
  // A log on disk: the first logging use creates it.
  const std::filesystem::path log = LogPath().text;
  ASSERT_TRUE(EnsureLogOpen());
  CloseLog();
  ASSERT_TRUE(std::filesystem::exists(log));
  static int answered = 0;
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    BoxAnswer() = yes;
    ShownBoxes().clear();
    dialogShownHook = [](Window* dlg, int) {
      ClickItem(dlg, 1189);  // Clear Log
      answered++;
      ClickItem(dlg, IDCANCEL);
    };
    RunSettings(CmdGpsOptions);
    dialogShownHook = nullptr;
    ASSERT_FALSE(ShownBoxes().empty());  // the delete confirmation
    EXPECT_EQ(std::filesystem::exists(log), !yes);
  }
  BoxAnswer() = false;
  EXPECT_EQ(answered, 2);
}

// "Set Search Origin" in the map pop-up: searches ordered by distance then
// measure from the tapped point, and the origin is kept in the state.
TEST_F(ShellWiring, SetSearchOriginTakesTheTappedPoint) {
  OpenMainWindow();
  interaction.hitObject = nullptr;
  interaction.hitMap = nullptr;
  interaction.hitKind = kHitNone;
  interaction.hitPoint = MapPoint{40, 60};
  MapPoint expected = interaction.hitPoint;
  ScreenToMap(expected);
  ShownBoxes().clear();
  ASSERT_TRUE(interactionHooks.contextCommand);
  interactionHooks.contextCommand(CmdSetSearchOrigin);
  EXPECT_TRUE(ShownBoxes().empty());
  EXPECT_STREQ(state.searchOriginName.text, "Map Location");
  EXPECT_EQ(settings.searchOriginX, expected.x);
  EXPECT_EQ(settings.searchOriginY, expected.y);
}

}  // namespace
