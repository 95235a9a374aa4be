// The running program: the deferred save, the crash marker and the hand-over
// from a second start.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/commands.h"
#include "app/settingspages.h"
#include "core/files.h"
#include "platform/base/registry.h"
#include "platform/ui/instance.h"
#include "tests/app/app_fixture.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int ActiveByte() {
  std::vector<uint8_t> value;
  if (!platform::RegGetBinary(platform::RegCurrentUser, "Software\\Quillmere", "Active", value) || value.size() != 8)
    return -1;
  return value[0];
}

void SetActive(uint8_t first) {
  uint8_t value[8] = {first, 0, 0, 0, 0, 0, 0, 0};
  platform::RegSetBinary(platform::RegCurrentUser, "Software\\Quillmere", "Active", value, 8);
}

// Starts the navigator as another process with the test's folders.
pid_t StartNavigator(const std::vector<std::string>& args) {
  const std::string program = std::string(QM_BINARY_DIR) + "/app/quillmere";
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the process to end; its exit code, or -1 when it did not end in time.
int WaitFor(pid_t pid, int milliseconds, bool pump) {
  for (int t = 0; t < milliseconds; t += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (pump)
      PumpMessages();
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

struct ShellRun : ShellTest {};

TEST_F(ShellRun, DeferredSaveWritesTheStateFileOnceAfterAChangeAndWaitsForDialogs) {
  OpenMainWindow(false);
  const std::string path = StateFilePath().text;
  std::remove(path.c_str());
  activeMarker = 1;
  SetActive(1);
  RequestDeferredSave(kSaveState);
  RequestDeferredSave(kSaveState);  // a second request joins the first
  // A dialog stays open over the first timer period: nothing is written.
  static bool writtenWhileOpen;
  static std::string statePath;
  statePath = path;
  writtenWhileOpen = false;
  dialogShownHook = [](Window* dlg, int) {
    PumpUntil([] { return false; }, 3600);
    writtenWhileOpen = Exists(statePath);
    ClickItem(dlg, IDOK);
  };
  RunSettings(CmdMapFeatures);
  dialogShownHook = nullptr;
  EXPECT_FALSE(writtenWhileOpen);
  EXPECT_EQ(ActiveByte(), 1);
  // Once idle, the next period writes it, and the crash marker is cleared.
  ASSERT_TRUE(PumpUntil([&] { return Exists(path); }, 4000));
  EXPECT_EQ(pendingSave, 0);
  EXPECT_EQ(ActiveByte(), 0);
  EXPECT_EQ(activeMarker, 0);
  // Only once: no further write in the following periods.
  std::remove(path.c_str());
  PumpUntil([] { return false; }, 3500);
  EXPECT_FALSE(Exists(path));
}

// A state in which the fixture map was open at the last save, and splash off.
struct CrashMarker : ShellTest {
  void PrepareState() {
    WriteFixtureMap();
    ASSERT_TRUE(OpenSelection(false, nullptr));
    settings.showSplashMenu = 0;
    ASSERT_TRUE(SaveState());
    ResetMapSet();
  }
};

// What the program's run saw: the choose-map dialog and the maps open then.
bool chooserShown;
bool mapsOpenAtChooser;
bool mapOpenAtStop;

bool StopAtBox(int, const char*, const char* text) {
  if (std::string(text) == "stop") {
    mapOpenAtStop = currentMap != nullptr;
    PostMessage(mainWindow, WM_CLOSE, 0, 0);
  }
  return false;
}

int RunProgramInProcess() {
  chooserShown = mapsOpenAtChooser = mapOpenAtStop = false;
  messageBoxTestHook = StopAtBox;
  dialogShownHook = [](Window* dlg, int resource) {
    if (resource == 137) {
      chooserShown = true;
      mapsOpenAtChooser = openMaps != nullptr;
      ClickItem(dlg, IDCANCEL);
    }
  };
  char arg0[] = "quillmere", arg1[] = "BTN=stop";
  char* argv[] = {arg0, arg1, nullptr};
  ResetMessageQueue();
  return QuillmereMain(2, argv);
}

TEST_F(CrashMarker, CleanRunReopensTheMapsAndClearsTheMarker) {
  PrepareState();
  SetActive(0);
  EXPECT_EQ(RunProgramInProcess(), 0);
  EXPECT_FALSE(chooserShown);
  EXPECT_TRUE(mapOpenAtStop);
  EXPECT_EQ(ActiveByte(), 0);
}

TEST_F(CrashMarker, RunKilledAfterOpeningMapsLeavesActiveAndTheNextStartOpensNoMap) {
  PrepareState();
  SetActive(0);
  const pid_t pid = StartNavigator({});
  // The program sets the marker, reopens the map and shows it.
  ASSERT_TRUE(PumpUntil([] { return ActiveByte() == 1; }, 5000));
  usleep(800000);
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitFor(pid, 2000, false), 128 + SIGKILL);
  EXPECT_EQ(ActiveByte(), 1);
  // The next start opens no map and asks for one.
  RunProgramInProcess();
  EXPECT_TRUE(chooserShown);
  EXPECT_FALSE(mapsOpenAtChooser);
  EXPECT_EQ(ActiveByte(), 0);
}

struct HandOver : ShellTest {};

TEST_F(HandOver, SecondStartHandsItsCommandToTheRunningOneAndEnds) {
  OpenMainWindow();
  ASSERT_TRUE(ListenForInstances(mainWindow));
  SetView(MapPoint{1000300, 1000300}, 3);
  const std::string handOver = (home / "Quilm.cmd").string();
  const pid_t pid = StartNavigator({"BTN=1"});
  EXPECT_EQ(WaitFor(pid, 10000, true), 0);
  ASSERT_TRUE(PumpUntil([] { return theView.zoomShift == 2; }, 3000));
  EXPECT_FALSE(Exists(handOver));
  // Without arguments the running one only comes to the front.
  const pid_t quiet = StartNavigator({});
  EXPECT_EQ(WaitFor(quiet, 10000, true), 0);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(theView.zoomShift, 2);
  EXPECT_TRUE(ShownBoxes().empty());
  StopListening();
}

}  // namespace

namespace {

std::string helpAsked;

TEST_F(ShellRun, HelpOpensThePageAtTheTopicAndShowHelpForRestoresIt) {
  helpViewerHook = [](const char* argument) { helpAsked = argument; };
  helpContext = "Mft";
  ShowHelp();
  EXPECT_EQ(helpAsked, "file://" + share.string() + "/quillmere.htm#Mft");
  ShowHelpFor("Snd");
  EXPECT_EQ(helpAsked, "file://" + share.string() + "/quillmere.htm#Snd");
  EXPECT_STREQ(helpContext.text, "Mft");
  AfterDialog();
  EXPECT_STREQ(helpContext.text, "Main_Contents");
}

TEST_F(ShellRun, PaintBeforeTheFirstPictureIsTheDefaultBackground) {
  OpenMainWindow(false);
  EXPECT_EQ(SendMessage(mainWindow, WM_ERASEBKGND, 0, 0), 1);
  ReleaseSurface();
  EXPECT_EQ(SendMessage(mainWindow, WM_ERASEBKGND, 0, 0), 0);
  RepaintNow(mainWindow, nullptr);  // paints without a picture
  int32_t w = 0, h = 0;
  GetClientSize(mainWindow, w, h);
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  ASSERT_TRUE(GrabWindow(mainWindow, pixels.data(), w, h));
  EXPECT_EQ(pixels[size_t(h / 2) * size_t(w) + size_t(w / 2)], Rgb(255, 255, 255));
}

}  // namespace
