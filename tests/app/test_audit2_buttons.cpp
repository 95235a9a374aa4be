// A hardware button pressed while a settings page is open with "Use as Global
// Hot Keys" on: the page closes first, then the button's function runs.
#include "app/buttons.h"
#include "app/commands.h"
#include "app/settingspages.h"
#include "tests/app/app_fixture.h"

namespace {

struct GlobalButton : ShellTest {};

int zoomWhilePageOpen = -1;
int pagesShown = 0;

TEST_F(GlobalButton, PressWhileASettingsPageIsOpenClosesItThenRunsTheFunction) {
  OpenMainWindow();
  SetView(MapPoint{1000300, 1000300}, 3);
  settings.buttonFunction[0] = 1;  // "Zoom In"
  settings.globalHotKeys = 1;
  TakeButtons();
  ASSERT_TRUE(buttonTaken[0]);
  zoomWhilePageOpen = -1;
  pagesShown = 0;
  dialogShownHook = [](Window*, int) {
    if (pagesShown++ == 0) {
      SendMessage(mainWindow, WM_HOTKEY, 0, 0);
      zoomWhilePageOpen = theView.zoomShift;
    }
  };
  RunSettings(CmdMapFeatures);  // returns only when the button closed the page
  dialogShownHook = nullptr;
  EXPECT_EQ(pagesShown, 1);
  EXPECT_EQ(zoomWhilePageOpen, 3);
  EXPECT_TRUE(PumpUntil([] { return theView.zoomShift == 2; }, 2000));
  EXPECT_TRUE(commandLine.IsEmpty());
  ReleaseButtons();
}

}  // namespace
