// Shared helpers of the shell tests: private folders for the program, the
// registry and the instance lock, a small fixture map, the main window, and
// recorded message boxes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/view.h"
#include "mapdata/mapset.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/tempfolder.h"
#include "tools/mapwriter/mapwriter.h"

struct ShownBox {
  int kind;
  std::string text;
};
inline std::vector<ShownBox>& ShownBoxes() {
  static std::vector<ShownBox> boxes;
  return boxes;
}
inline bool& BoxAnswer() {
  static bool yes = false;
  return yes;
}
inline bool RecordBox(int kind, const char*, const char* text) {
  ShownBoxes().push_back(ShownBox{kind, text ? text : ""});
  return BoxAnswer();
}

// The fixture map: a grid of streets 200 units apart around (1000000, 1000000),
// a small lake and a park, and one place.
inline MapWriter FixtureMap(int32_t shiftX = 0) {
  MapWriter m;
  m.kind = 64;
  m.title = "Fixture Town";
  const int32_t x0 = 1000000 + shiftX, y0 = 1000000;
  for (int i = 0; i < 6; i++) {
    AddStreet(m, "ROW " + std::to_string(i) + " ST", 4, {{x0, y0 + i * 200}, {x0 + 1000, y0 + i * 200}});
    AddStreet(m, "COLUMN " + std::to_string(i) + " AVE", 4, {{x0 + i * 200, y0}, {x0 + i * 200, y0 + 1000}});
  }
  // A small lake inside the block between rows 1 and 2, columns 1 and 2.
  AddArea(m, 3, "LITTLE LAKE", 4, {{{x0 + 280, y0 + 280}, {x0 + 320, y0 + 280}, {x0 + 320, y0 + 320}, {x0 + 280, y0 + 320}, {x0 + 280, y0 + 280}}});
  AddPoint(m, x0 + 606, y0 + 700, "RESTAURANTS", "THE CORNER", "1 ROW 3 ST", 3);
  return m;
}

struct ShellTest : ::testing::Test {
  std::filesystem::path root, home, share, config, runtime;
  std::string mapPath;

  void SetUp() override {
    root = FreshTempFolder("qm-app-t-");
    ASSERT_FALSE(root.empty());
    home = root / "home";
    share = root / "share";
    config = root / "config";
    runtime = root / "run";
    for (auto& p : {home, share, config, runtime})
      std::filesystem::create_directories(p);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("QUILLMERE_HOME", home.c_str(), 1);
    setenv("QUILLMERE_SHARE", share.c_str(), 1);
    setenv("QUILLMERE_CARDS", "", 1);
    setenv("USER", "nobody-quillmere-test", 1);  // no mounted media of this machine
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The artwork the shell loads from the read-only data folder.
    for (const char* name : {"icons.bmp", "toolbar.bmp", "maplist.bmp", "mapmenu.bmp"}) {
      std::error_code ec;
      std::filesystem::copy_file(std::filesystem::path(QM_SHARE_DIR) / name, share / name, ec);
    }
    InitUserInterface();
    ResetMessageQueue();
    ShownBoxes().clear();
    BoxAnswer() = false;
    messageBoxTestHook = RecordBox;
    dialogShownHook = nullptr;
    popupMenuHook = nullptr;
    tapAndHoldHook = nullptr;
    helpViewerHook = [](const char*) {};
    InstallShellHooks();
    InitMapSet();
    ResetMapSet();
    ResetStateToDefaults();
    ResetColours();
    ApplyFirstRunDefaults();
    state.mapFolder.Clear();
    pendingSave = 0;
    commandLine.Clear();
    programFolder = ProgramFolder();
  }

  void TearDown() override {
    if (IsWindowAlive(mainWindow))
      DestroyWindow(mainWindow);
    PumpMessages();
    ResetMessageQueue();
    ResetMapSet();
    messageBoxTestHook = nullptr;
    dialogShownHook = nullptr;
    popupMenuHook = nullptr;
    tapAndHoldHook = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  void WriteFixtureMap() {
    std::filesystem::create_directories(home / "maps");
    mapPath = (home / "maps" / "fixture.mlp").string();
    std::string error;
    ASSERT_TRUE(WriteMapFile(FixtureMap(), mapPath, error)) << error;
  }

  // The main window at a handheld size with the fixture map open and shown at
  // zoom step 1, north up, centred on the lake.
  void OpenMainWindow(bool withMap = true) {
    if (!WindowClassRegistered("Quillmere"))
      RegisterWindowClass("Quillmere", MainWindowProc);
    Window* w = CreateTopWindow("Quillmere", "Quillmere", 240, 300, 0);
    ASSERT_TRUE(w);
    PumpMessages();
    int32_t cw = 0, ch = 0;
    GetClientSize(w, cw, ch);
    ASSERT_GT(cw, 0);
    ASSERT_TRUE(SetUpSurface(cw, ch));
    if (withMap) {
      WriteFixtureMap();
      ASSERT_TRUE(OpenSelection(false, nullptr));
      ASSERT_TRUE(currentMap);
      SetAngle(0);
      SetView(MapPoint{1000300, 1000300}, 1);
      Redraw(kRedrawFull);
    }
    PumpMessages();
  }

  // Runs the loop until done() or the time is up.
  template <class F>
  static bool PumpUntil(F done, int milliseconds) {
    for (int t = 0; t < milliseconds; t += 10) {
      PumpMessages();
      if (done())
        return true;
      usleep(10000);
    }
    PumpMessages();
    return done();
  }
};
