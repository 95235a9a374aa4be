// The start through the quick menu with "Activate GPS at Program Start" on:
// the receiver is started before the chosen first action runs, and only once.
#include <string>

#include "app/commands.h"
#include "gps/receiver.h"
#include "tests/app/app_fixture.h"

namespace {

const char kNoPort[] = "GPS Port (/nonexistent/quillmere-gps) is not available";

int PortBoxes() {
  int n = 0;
  for (const ShownBox& b : ShownBoxes())
    n += b.text == kNoPort;
  return n;
}

// Taps the quick menu's "program options" row once the menu is up.
intptr_t OptionsTapper(Window* w, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == WM_TIMER && foregroundWindow && foregroundWindow != mainWindow) {
    int32_t width = 0, height = 0;
    GetClientSize(foregroundWindow, width, height);
    const int k = std::max(1, std::min(width / 240, height / 320));
    const int left = (width - 240 * k) / 2, top = (height - 320 * k) / 2;
    PostMessage(foregroundWindow, WM_LBUTTONDOWN, 1, MakeLParam(left + 150 * k, top + 250 * k));
    KillTimer(w, 1);
  }
  return 0;
}

int boxesWhenOptionsOpened = -1;

struct StartWithQuickMenu : ShellTest {};

TEST_F(StartWithQuickMenu, GpsStartsBeforeTheChosenActionAndOnlyOnce) {
  WriteFixtureMap();
  ASSERT_TRUE(OpenSelection(false, nullptr));
  settings.showSplashMenu = 1;
  settings.gpsAtStart = 1;
  state.gpsPortName = "/nonexistent/quillmere-gps";
  ASSERT_TRUE(SaveState());
  ResetMapSet();

  boxesWhenOptionsOpened = -1;
  dialogShownHook = [](Window* dlg, int) {
    if (boxesWhenOptionsOpened < 0)
      boxesWhenOptionsOpened = PortBoxes();
    ClickItem(dlg, IDOK);
    PostMessage(mainWindow, WM_CLOSE, 0, 0);
  };
  ResetMessageQueue();
  ShownBoxes().clear();
  if (!WindowClassRegistered("TAPOPT"))
    RegisterWindowClass("TAPOPT", OptionsTapper);
  Window* tapper = CreateTopWindow("TAPOPT", "Tapper", 20, 20, 0);
  ASSERT_TRUE(tapper);
  SetTimer(tapper, 1, 50);
  char arg0[] = "quillmere";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(QuillmereMain(1, argv), 0);
  EXPECT_EQ(boxesWhenOptionsOpened, 1);  // the receiver was tried before the options opened
  EXPECT_EQ(PortBoxes(), 1);             // and not tried again after
  EXPECT_FALSE(gpsReceiver.running);
  if (IsWindowAlive(tapper))
    DestroyWindow(tapper);
}

}  // namespace
