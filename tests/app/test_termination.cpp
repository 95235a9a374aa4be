// Ending the navigator from outside: a termination signal while a message box,
// a dialog or the quick menu is up ends those loops, and the ordinary shutdown
// then saves the state; what it cannot write is reported on stderr.
#include <algorithm>
#include <csignal>
#include <string>

#include "app/commands.h"
#include "app/settingspages.h"
#include "gps/receiver.h"
#include "platform/base/registry.h"
#include "platform/ui/instance.h"
#include "tests/app/app_fixture.h"

namespace {

int MarkerByte() {
  std::vector<uint8_t> value;
  if (!platform::RegGetBinary(platform::RegCurrentUser, "Software\\Quillmere", "Active", value) || value.size() != 8)
    return -1;
  return value[0];
}

int realBoxes = 0;
bool blockStateFile = false;
std::string blockedPath;

// Inside the real box's loop: the state file goes (or a folder takes its place,
// which no write gets past, not even the superuser's), then the signal.
void SignalFromTheBox() {
  realBoxes++;
  std::remove(blockedPath.c_str());
  if (blockStateFile)
    std::filesystem::create_directory(blockedPath);
  std::raise(SIGTERM);
}

struct Termination : ShellTest {
  void TearDown() override {
    messageBoxShownHook = nullptr;
    ShellTest::TearDown();
  }
  // A state that opens the fixture map and starts the receiver on a port that
  // does not exist, so that the start shows "GPS Port (...) is not available".
  void PrepareState(bool splash) {
    WriteFixtureMap();
    ASSERT_TRUE(OpenSelection(false, nullptr));
    settings.showSplashMenu = splash ? 1 : 0;
    settings.gpsAtStart = 1;
    state.gpsPortName = "/nonexistent/quillmere-gps";
    ASSERT_TRUE(SaveState());
    ResetMapSet();
  }
  int RunProgram() {
    char arg0[] = "quillmere";
    char* argv[] = {arg0, nullptr};
    ResetMessageQueue();
    return QuillmereMain(1, argv);
  }
};

TEST_F(Termination, ASignalWhileTheStartBoxIsUpEndsTheBoxAndTheShutdownRuns) {
  struct Case {
    bool blockState;
    bool stateWritten;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    PrepareState(false);
    const std::string path = StateFilePath().text;
    dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDCANCEL); };  // no dialog is expected
    realBoxes = 0;
    blockStateFile = c.blockState;
    blockedPath = path;
    messageBoxTestHook = nullptr;
    messageBoxShownHook = SignalFromTheBox;
    // What a save killed in the middle leaves; the start removes it.
    const std::filesystem::path stale = home / "quilmst.bin.tmpQ1w2E3";
    std::ofstream(stale) << "half";
    testing::internal::CaptureStderr();
    const int code = RunProgram();
    const std::string errors = testing::internal::GetCapturedStderr();
    messageBoxShownHook = nullptr;
    EXPECT_EQ(code, 0) << c.blockState;
    EXPECT_EQ(realBoxes, 1) << c.blockState;
    EXPECT_FALSE(gpsReceiver.running);
    EXPECT_FALSE(std::filesystem::exists(stale));
    if (c.stateWritten) {
      EXPECT_TRUE(std::filesystem::is_regular_file(path));  // written again at the end
      EXPECT_EQ(MarkerByte(), 0);  // the next start reopens the map
      EXPECT_EQ(errors.find("Unable to write"), std::string::npos) << errors;
    } else {
      // Nobody is left to press OK: the failure is told on stderr.
      EXPECT_NE(errors.find("Quillmere: Unable to write file: " + path), std::string::npos) << errors;
    }
    std::filesystem::remove_all(path);
    ResetMapSet();
  }
}

// Sends the signal once the quick menu is the foreground window.
intptr_t SignalAtTheQuickMenu(Window* w, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == WM_TIMER && foregroundWindow && foregroundWindow != mainWindow) {
    KillTimer(w, 1);
    std::raise(SIGTERM);
  }
  return 0;
}

TEST_F(Termination, ASignalWhileTheQuickMenuIsUpEndsTheProgram) {
  PrepareState(true);
  const std::string path = StateFilePath().text;
  std::remove(path.c_str());
  if (!WindowClassRegistered("SIGQX"))
    RegisterWindowClass("SIGQX", SignalAtTheQuickMenu);
  Window* signaller = CreateTopWindow("SIGQX", "Signal", 20, 20, 0);
  ASSERT_TRUE(signaller);
  SetTimer(signaller, 1, 20);
  dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDCANCEL); };
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(FileExists(path.c_str()));
  EXPECT_EQ(MarkerByte(), 0);
  if (IsWindowAlive(signaller))
    DestroyWindow(signaller);
}

// A window that records when WM_CLOSE reaches it.
int closesSeen = 0;
intptr_t CloseRecorder(Window* w, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == WM_CLOSE) {
    closesSeen++;
    DestroyWindow(w);
    return 1;
  }
  return 0;
}

const DialogControl kOneButton[] = {{CtlButton, IDOK, "OK", 0, 0, 0}};
const DialogTemplate kSmallDialog = {500, "Small", kOneButton, 1, false, nullptr};

intptr_t PlainDialog(Window*, uint32_t, uintptr_t, intptr_t) { return 0; }

bool answerAfterEnd = true;
int closesWhileOpen = -1;

TEST_F(Termination, ABoxOverADialogEndsWithItAndTheCloseComesAfterBoth) {
  if (!WindowClassRegistered("CLOSQX"))
    RegisterWindowClass("CLOSQX", CloseRecorder);
  Window* frame = CreateTopWindow("CLOSQX", "Frame", 200, 200, 0);
  ASSERT_TRUE(frame);
  PumpMessages();
  CloseOnTermination(frame);
  closesSeen = 0;
  closesWhileOpen = -1;
  messageBoxTestHook = nullptr;
  messageBoxShownHook = [] { std::raise(SIGTERM); };
  // The dialog shows a real question box over itself; the signal comes while
  // both loops run.
  dialogShownHook = [](Window* dlg, int) {
    ShowMessageBox(dlg, 3, "Quillmere", "Go on?");
    closesWhileOpen = closesSeen;
    // No box comes up any more: the question is answered No on stderr.
    testing::internal::CaptureStderr();
    answerAfterEnd = ShowMessageBox(dlg, 3, "Quillmere", "Really?");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "Quillmere: Really?\n");
  };
  EXPECT_EQ(DialogBox(frame, kSmallDialog, PlainDialog, 0), intptr_t(IDCANCEL));
  EXPECT_EQ(closesWhileOpen, 0);
  EXPECT_FALSE(answerAfterEnd);
  EXPECT_EQ(closesSeen, 0);
  // No new dialog opens either.
  dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
  EXPECT_EQ(DialogBox(frame, kSmallDialog, PlainDialog, 0), intptr_t(IDCANCEL));
  PumpMessages();
  EXPECT_EQ(closesSeen, 1);
  EXPECT_FALSE(IsWindowAlive(frame));
  CloseOnTermination(nullptr);
}

}  // namespace

namespace {

// Window records: those of a dialog's controls, also of controls without an
// identifier, and of ended windows are freed, so opening a page again and
// again does not make the program grow.
struct WindowRecords : ShellTest {
  // A turn of the outermost loop, where the widgets ended in the last one go.
  static void Settle() {
    PostQuitMessage(0);
    RunMessageLoop();
    ResetMessageQueue();
  }
};

const DialogControl kUnnamedControls[] = {
    {CtlStatic, -1, "Label", 0, 0, 0}, {CtlStatic, -1, "Another", 0, 0, 0}, {CtlButton, IDOK, "OK", 0, 0, 0}};
const DialogTemplate kUnnamedDialog = {501, "Unnamed", kUnnamedControls, 3, false, nullptr};

TEST_F(WindowRecords, PagesOpenedAgainAndAgainLeaveNoRecordsBehind) {
  OpenMainWindow(false);
  dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDCANCEL); };
  struct Case {
    const char* what;
    void (*open)();
  };
  const Case cases[] = {
      {"GPS settings page", [] { RunSettings(CmdGpsOptions); }},
      {"dialog with unnamed controls", [] { DialogBox(mainWindow, kUnnamedDialog, PlainDialog, 0); }},
      {"top window", [] { DestroyWindow(CreateTopWindow("CLOSQX", "Short", 20, 20, 0)); }},
  };
  if (!WindowClassRegistered("CLOSQX"))
    RegisterWindowClass("CLOSQX", CloseRecorder);
  for (const Case& c : cases) {
    for (int i = 0; i < 40; i++) {
      c.open();
      Settle();
    }
    const size_t settled = WindowRecordCount();
    for (int i = 0; i < 300; i++) {
      c.open();
      Settle();
    }
    // At most the few hundred ended records kept for stale pointers remain.
    EXPECT_LE(WindowRecordCount(), std::max<size_t>(settled, 300)) << c.what;
  }
  EXPECT_TRUE(IsWindowAlive(mainWindow));
}

}  // namespace
