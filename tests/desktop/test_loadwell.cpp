// The map installer against a device folder in a temporary folder: every mode,
// the link coming up late or never (time advanced, not waited for), overwrite
// questions, the target folder dialog, a device that runs full, the chunks,
// the queue and the automatic start.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "desktop/installer/loadwell.h"
#include "platform/base/clock.h"
#include "platform/base/devicelink.h"
#include "platform/base/filesys.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "tests/desktop/desktop_fixture.h"

namespace {

// The time that passes in a wait, and what happens meanwhile.
struct VirtualClock {
  // These values live in function statics because the wait hook is a plain function without an
  // object. They outlast a test, so SetUp resets them.
  static uint32_t& Now() {
    static uint32_t now = 0;
    return now;
  }
  static uint32_t& AppearAt() {  // the device folder appears at this time (0: never)
    static uint32_t at = 0;
    return at;
  }
  static std::string& Folder() {
    static std::string folder;
    return folder;
  }
  // Takes the time left in a wait and returns how much of it passed. With the clock at 0, the
  // device due at 3000 and 10000 left, it creates the folder, sets the clock to 3000 and returns
  // 3000. If the device is not due within the wait, the whole time passes.
  static uint32_t Pass(uint32_t left) {
    uint32_t& now = Now();
    if (AppearAt() && now + left >= AppearAt()) {
      // The test before the subtraction keeps the unsigned result from wrapping when the due time
      // is not ahead of the clock.
      uint32_t passed = AppearAt() > now ? AppearAt() - now : 0;
      now = AppearAt();
      fs::create_directories(Folder());
      // Cleared so that the folder is created once per request.
      AppearAt() = 0;
      return passed;
    }
    now += left;
    return left;
  }
};

// Records systemctl command lines without running them. Run gives the same answer to each call,
// and with false it acts as if no user manager were there.
struct SystemctlLog {
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  static bool& Answers() {
    static bool answers = false;
    return answers;
  }
  static bool Run(const char* const* args) {
    std::string call;
    // The argument list ends with a null pointer; the words are joined by single spaces so a test
    // can compare one string per call.
    for (const char* const* a = args; *a; a++) call += (call.empty() ? "" : " ") + std::string(*a);
    Calls().push_back(call);
    return Answers();
  }
};

// What the progress box showed at one moment, copied by the hook because the box is gone when the
// test looks.
struct Progress {
  std::string status, percent;
  int position;
};
std::vector<Progress>& ProgressSeen() {
  static std::vector<Progress> seen;
  return seen;
}

// Runs the installer inside a DesktopWorld with the clock, systemctl and progress display
// replaced. The world is a member, so it is built before SetUp and destroyed after TearDown, and
// the hooks cleared there are gone before the folders are.
class Installer : public ::testing::Test {
 protected:
  DesktopWorld world;
  void SetUp() override {
    // The clock, the call log and the progress list are shared by the whole process, so leftovers
    // of an earlier test must be cleared here.
    VirtualClock::Now() = 0;
    VirtualClock::AppearAt() = 0;
    VirtualClock::Folder() = world.Device().string();
    platform::deviceWaitHook = VirtualClock::Pass;
    SystemctlLog::Calls().clear();
    SystemctlLog::Answers() = false;
    systemctlHook = SystemctlLog::Run;
    ProgressSeen().clear();
    progressShownHook = [](Window* box) {
      char status[200], percent[40];
      GetItemText(box, kIdStatus, status, sizeof status);
      GetItemText(box, kIdPercent, percent, sizeof percent);
      ProgressSeen().push_back(Progress{status, percent, GetPosition(box, kIdProgressBar)});
    };
    // -1 lifts the space limit. It is a process-wide setting, so it is reset both before and after
    // a test.
    platform::SetDeviceSpaceLimit(-1);
  }
  void TearDown() override {
    platform::deviceWaitHook = nullptr;
    systemctlHook = nullptr;
    progressShownHook = nullptr;
    platform::SetDeviceSpaceLimit(-1);
  }

  fs::path Target() const { return world.Device() / "Program Files" / "Quillmere"; }
  // Creating the target folder also creates the device folder above it, so afterwards the link
  // counts as up and no folder question is due.
  void Connect() { fs::create_directories(Target()); }
  // Without a third argument the queue is kept in the program folder.
  int Run(const std::string& line) { return RunInstaller(line.c_str(), world.Prog().c_str()); }
  // Writes a source map outside the program and device folders; the size and seed are enough to
  // rebuild its contents for comparison.
  fs::path MapAt(const std::string& name, size_t size, uint8_t seed = 1) {
    fs::path p = world.root / "maps" / name;
    DesktopWorld::WriteBytes(p, DesktopWorld::Pattern(size, seed));
    return p;
  }
  // A missing value reads as an empty string, which the tests use to check that no automatic start
  // is set.
  std::string AutoStart() {
    std::string v;
    platform::RegGetString(platform::RegLocalMachine, kAutoStartKey, kAutoStartValue, v);
    return v;
  }
  std::string StoredTarget() {
    std::string v;
    platform::RegGetString(platform::RegCurrentUser, kInstallerKey, "Target", v);
    return v;
  }
};

TEST(InstallerCommandLine, ModeLetterAndPath) {
  struct Case {
    const char* line;
    char mode;
    const char* path;
  } cases[] = {
      {"-f /maps/town.mlp", 'f', "/maps/town.mlp"},
      {"-g \t\x01\x1f  /a b/c d.mlp  ", 'g', "/a b/c d.mlp  "},
      {"loadwell -h/x.mlp", 'h', "/x.mlp"},
      {"-c", 'c', ""},
      {"-s", 's', ""},
      {"no dash at all", 0, ""},
      {"", 0, ""},
      {"-", 0, ""},
      {"--f x", '-', "f x"},
      {"-f \"quoted\" 'x' -g", 'f', "\"quoted\" 'x' -g"},
      {"-f /k\xc3\xb6ln/stra\xc3\x9f" "e.mlp", 'f', "/k\xc3\xb6ln/stra\xc3\x9f" "e.mlp"},
  };
  for (const Case& c : cases) {
    // The mode and path start with stale values, so a parser that left either untouched on a line
    // without a mode would be noticed.
    char mode = 'x';
    MapString path("old");
    // The letter after the first dash is the mode, and blanks and control characters before the
    // path are skipped. Trailing blanks and quotes belong to the path. In "--f x" the second dash
    // is itself the mode letter and "f x" the path.
    ParseInstallerCommandLine(c.line, mode, path);
    EXPECT_EQ(mode, c.mode) << c.line;
    EXPECT_STREQ(path.c_str(), c.path) << c.line;
  }
  char* argv[] = {const_cast<char*>("loadwell"), const_cast<char*>("-f"), const_cast<char*>("/a b/m.mlp")};
  // The program name is left out and the rest is joined with spaces, so a path with a blank comes
  // through whole.
  EXPECT_STREQ(JoinArguments(3, argv).c_str(), "-f /a b/m.mlp");
  EXPECT_STREQ(JoinArguments(1, argv).c_str(), "");
}

TEST(InstallerCommandLine, MapExtensionAndName) {
  struct Case {
    const char* path;
    bool map;
    const char* name;
  } cases[] = {
      {"/maps/town.mlp", true, "town"},
      {"/maps/TOWN.MLP", true, "TOWN"},
      {"/maps/Town.MlP", true, "Town"},
      {"/maps/town.mlp.bak", false, "town.mlp"},
      {"/maps/town.mlx", false, "town"},
      {"/maps/town", false, "town"},
      {"/maps.mlp/town", false, "town"},
      {"/maps/.mlp", true, ""},
      {"/maps/a.b.mlp", true, "a.b"},
      {"mlp", false, "mlp"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // The last extension of the last path part decides, in any letter case: "town.mlp.bak" is no
    // map, and the dot in the folder name "/maps.mlp" does not count.
    EXPECT_EQ(IsMapFilePath(c.path), c.map) << c.path;
    EXPECT_STREQ(BaseNameOf(c.path).c_str(), c.name) << c.path;
  }
}

TEST(InstallerProgress, PercentText) {
  struct Case {
    int percent;
    const char* text;
  } cases[] = {{0, "  0% done"}, {7, "  7% done"}, {10, " 10% done"}, {99, " 99% done"}, {100, "100% done"}};
  // The number is padded to three places, so the text keeps the same length from 0 to 100.
  for (const Case& c : cases) EXPECT_STREQ(PercentText(c.percent).c_str(), c.text) << c.percent;
}

TEST_F(Installer, LinkUpSendsTheFileAtOnceInChunks) {
  struct Case {
    size_t size;
    std::vector<std::string> percents;
  } cases[] = {
      {1, {"  0% done"}},
      {30720, {"  0% done"}},
      {30721, {"  0% done", " 99% done"}},
      {100000, {"  0% done", " 30% done", " 61% done", " 92% done"}},
  };
  Connect();
  for (const Case& c : cases) {
    ProgressSeen().clear();
    fs::path map = MapAt("town.mlp", c.size, uint8_t(c.size));
    // Removes the copy from the round before; otherwise the overwrite question would come up and,
    // with no answer queued, be declined.
    fs::remove(Target() / "town.mlp");
    EXPECT_EQ(Run("-g " + map.string()), 0);
    EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "town.mlp"), DesktopWorld::Pattern(c.size, uint8_t(c.size)));
    // The box is updated before each chunk of 30720 bytes with the share already sent, rounded
    // down. For 100000 bytes that is 0, 30720, 61440 and 92160 sent, giving 0, 30, 61 and 92. For
    // 30721 bytes the second chunk is a single byte and shows 99. A finished transfer adds no
    // further update.
    ASSERT_EQ(ProgressSeen().size(), c.percents.size()) << c.size;
    for (size_t i = 0; i < c.percents.size(); i++) {
      EXPECT_EQ(ProgressSeen()[i].percent, c.percents[i]);
      EXPECT_EQ(ProgressSeen()[i].status, "Sending: town");
      // atoi skips the padding blanks and stops at the percent sign, so the bar must stand at the
      // number in the text.
      EXPECT_EQ(ProgressSeen()[i].position, std::atoi(c.percents[i].c_str()));
    }
    // Just the final name may remain, with no temporary file beside it.
    EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{"town.mlp"});
  }
  EXPECT_TRUE(world.messages.empty());
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
  EXPECT_EQ(AutoStart(), "");
  // The default target is stored even though the user was not asked for a folder.
  EXPECT_EQ(StoredTarget(), kDefaultTarget);
  EXPECT_EQ(VirtualClock::Now(), 0u);  // the link was up: no waiting
}

TEST_F(Installer, LinkDownQueuesAndTheNextConnectionSendsTheQueue) {
  fs::path map = MapAt("Big Town.MLP", 50000);
  // Both modes queue the map when the link is down; -h also tells the user, while -g stays silent.
  for (const char* mode : {"-g ", "-h "}) {
    world.messages.clear();
    VirtualClock::Now() = 0;
    Run(mode + map.string());
    // With no device these modes give up after 250 on the virtual clock.
    EXPECT_EQ(VirtualClock::Now(), 250u);
    // The queued copy sits in the program folder with the extension .mlx in place of .MLP. When
    // sent, it gets .mlp in small letters, as the check after the connection shows.
    EXPECT_EQ(DesktopWorld::ReadBytes(world.Prog() + "Big Town.mlx"), DesktopWorld::Pattern(50000));
    EXPECT_EQ(AutoStart(), "\"" + world.Prog() + "loadwell\" -c");
    if (mode[1] == 'h') {
      ASSERT_EQ(world.messages.size(), 1u);
      EXPECT_EQ(world.messages[0].text, "Map File(s) will be installed on next Connection.");
      EXPECT_EQ(world.messages[0].caption, "Quillmere Map Installer");
      EXPECT_EQ(world.messages[0].kind, 2);
    } else {
      EXPECT_TRUE(world.messages.empty());
    }
  }
  MapAt("second.mlp", 10, 9);
  Run("-g " + (world.root / "maps" / "second.mlp").string());

  // The device connects three seconds into the run at connection time.
  VirtualClock::Now() = 0;
  VirtualClock::AppearAt() = 3000;
  // The whole target path appears at once. With the bare device folder the installer would ask for
  // a target, and no driver is queued for that dialog.
  VirtualClock::Folder() = Target().string();
  world.messages.clear();
  Run("-c");
  // The wait ends the moment the device appears, not at its limit.
  EXPECT_EQ(VirtualClock::Now(), 3000u);
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "Big Town.mlp"), DesktopWorld::Pattern(50000));
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "second.mlp"), DesktopWorld::Pattern(10, 9));
  // Once both maps are sent, their queued copies and the automatic start have to go.
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
  EXPECT_EQ(AutoStart(), "");
  EXPECT_TRUE(world.messages.empty());
}

TEST_F(Installer, ConnectionRunWhenTheDeviceNeverAppears) {
  fs::path map = MapAt("town.mlp", 1000);
  Run("-g " + map.string());
  ASSERT_EQ(AutoStart(), "\"" + world.Prog() + "loadwell\" -c");
  VirtualClock::Now() = 0;
  Run("-c");
  // A run with -c waits up to 10000 for the device, far longer than the 250 of -g and -h. After
  // that the queue and the automatic start stay for the next connection.
  EXPECT_EQ(VirtualClock::Now(), 10000u);
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{"town.mlx"});
  EXPECT_NE(AutoStart(), "");
  // An empty queue on connection removes the automatic start.
  fs::remove(world.Prog() + "town.mlx");
  Connect();
  Run("-c");
  EXPECT_EQ(AutoStart(), "");
}

TEST_F(Installer, ExistingFileOnTheDevice) {
  Connect();
  const auto old = DesktopWorld::Pattern(77, 3);
  struct Case {
    const char* mode;
    bool yes;
    bool replaced;
  } cases[] = {{"-g ", true, true}, {"-g ", false, false}, {"-h ", false, false}};
  for (const Case& c : cases) {
    // Written anew in each round, because the first round replaces the file.
    DesktopWorld::WriteBytes(Target() / "town.mlp", old);
    fs::path map = MapAt("town.mlp", 40000);
    world.messages.clear();
    world.answers = {c.yes};
    Run(c.mode + map.string());
    // Exactly one message: with -h, a declined overwrite must not be followed by the notice about
    // the next connection.
    ASSERT_EQ(world.messages.size(), 1u);
    EXPECT_EQ(world.messages[0].kind, 3);
    // The question shows the path as the device sees it, not the local folder it is kept in.
    EXPECT_EQ(world.messages[0].text, "Overwrite existing file: '/Program Files/Quillmere/town.mlp' ?");
    EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "town.mlp"), c.replaced ? DesktopWorld::Pattern(40000) : old);
    // A declined overwrite leaves no queued copy.
    EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
    EXPECT_EQ(AutoStart(), "");
    EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{"town.mlp"});
  }
  // At connection time a declined overwrite still deletes the queued copy.
  DesktopWorld::WriteBytes(world.Prog() + "town.mlx", DesktopWorld::Pattern(5));
  world.answers = {false};
  Run("-c");
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
  // The old map is kept although the queued copy is gone.
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "town.mlp"), old);
}

TEST_F(Installer, MissingTargetFolderAsksForOne) {
  // The device is there but the default target folder is not, which is what brings up the folder
  // dialog.
  fs::create_directories(world.Device() / "Storage Card" / "Maps");
  fs::path map = MapAt("town.mlp", 3000);
  std::string promptAfterMiss;
  world.drivers[kDlgTarget].push_back([&](Window* d) {
    char folder[100];
    GetItemText(d, kIdFolder, folder, sizeof folder);
    EXPECT_STREQ(folder, kDefaultTarget);
    TypeText(d, kIdFolder, "/Nowhere");
    // OK with a folder that does not exist keeps the dialog open and puts the reason in its
    // prompt. The prompt is copied now because the dialog will be closed when the checks run.
    ClickItem(d, IDOK);
    char prompt[200];
    GetItemText(d, kIdPrompt, prompt, sizeof prompt);
    promptAfterMiss = prompt;
    EXPECT_EQ(DialogResource(OpenDialog()), kDlgTarget);  // still open
    TypeText(d, kIdFolder, "\\Storage Card\\Maps");
    ClickItem(d, IDOK);
  });
  Run("-g " + map.string());
  EXPECT_EQ(promptAfterMiss, "'/Nowhere' not found. Please enter the name of a folder on the Pocket PC");
  EXPECT_EQ(DesktopWorld::ReadBytes(world.Device() / "Storage Card" / "Maps" / "town.mlp"),
            DesktopWorld::Pattern(3000));
  // The folder is stored as it was typed, backslashes included, although the map went to the
  // matching local path.
  EXPECT_EQ(StoredTarget(), "\\Storage Card\\Maps");
  // Both attempts took place in one showing of the dialog.
  EXPECT_EQ(world.dialogsShown, std::vector<int>{kDlgTarget});

  // Cancel declines: nothing is sent and nothing is queued.
  platform::RegSetString(platform::RegCurrentUser, kInstallerKey, "Target", "/Gone");
  world.drivers[kDlgTarget].push_back([](Window* d) { ClickItem(d, IDCANCEL); });
  fs::path other = MapAt("other.mlp", 10);
  Run("-g " + other.string());
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
  EXPECT_EQ(AutoStart(), "");
  // Cancel leaves the stored folder as it was.
  EXPECT_EQ(StoredTarget(), "/Gone");

  // "Use Default" puts the default in and acts as OK.
  Connect();
  world.drivers[kDlgTarget].push_back([](Window* d) { ClickItem(d, kIdUseDefault); });
  Run("-g " + other.string());
  EXPECT_EQ(StoredTarget(), kDefaultTarget);
  EXPECT_TRUE(fs::exists(Target() / "other.mlp"));
}

TEST_F(Installer, ConfirmDialogOfModeF) {
  fs::path map = MapAt("town.mlp", 500);
  struct Case {
    bool connected;
    bool ok;
    const char* question;
  } cases[] = {
      {false, false, "Do you want to download this map to your Pocket PC (on next connection) ?"},
      {true, false, "Do you want to download this map to your Pocket PC ?"},
      {true, true, "Do you want to download this map to your Pocket PC ?"},
  };
  for (const Case& c : cases) {
    // The disconnected case has to come first, since nothing in the loop takes the device away
    // again.
    if (c.connected) Connect();
    std::string question, name, folder;
    // Capturing the locals by reference works because the driver runs inside Run, while they still
    // exist.
    world.drivers[kDlgConfirm].push_back([&](Window* d) {
      char buf[300];
      GetItemText(d, kIdQuestion, buf, sizeof buf);
      question = buf;
      GetItemText(d, kIdMapName, buf, sizeof buf);
      name = buf;
      GetItemText(d, kIdFolder, buf, sizeof buf);
      folder = buf;
      ClickItem(d, c.ok ? IDOK : IDCANCEL);
    });
    Run("-f " + map.string());
    EXPECT_EQ(question, c.question);
    EXPECT_EQ(name, "town");
    EXPECT_EQ(folder, kDefaultTarget);
    EXPECT_EQ(fs::exists(Target() / "town.mlp"), c.ok);
    // Cancel in the confirm dialog also stops the map from being queued, even with no device
    // connected.
    EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
  }
}

TEST_F(Installer, ChangeWhileDisconnectedTakesAnyFolderAndQueues) {
  fs::path map = MapAt("town.mlp", 500);
  std::string shownAfter;
  world.drivers[kDlgConfirm].push_back([&](Window* d) {
    // The click opens the folder dialog on top of this one, and its driver finishes before
    // ClickItem returns. The folder field read next therefore already shows the new choice.
    ClickItem(d, kIdChange);
    char buf[300];
    GetItemText(d, kIdFolder, buf, sizeof buf);
    shownAfter = buf;
    ClickItem(d, IDOK);
  });
  world.drivers[kDlgTarget].push_back([](Window* d) {
    // With no device connected the folder cannot be looked up, so any text is accepted.
    TypeText(d, kIdFolder, "/Not/Checked");
    ClickItem(d, IDOK);
  });
  Run("-f " + map.string());
  EXPECT_EQ(shownAfter, "/Not/Checked");
  EXPECT_EQ(StoredTarget(), "/Not/Checked");
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{"town.mlx"});
}

TEST_F(Installer, DeviceRunningFullLeavesNoPartialMap) {
  Connect();
  const auto old = DesktopWorld::Pattern(1234, 7);
  DesktopWorld::WriteBytes(Target() / "kept.mlp", old);
  fs::path map = MapAt("town.mlp", 100000);
  // The first chunk of 30720 bytes fits but the second would reach 61440, so the transfer breaks
  // off in the middle.
  platform::SetDeviceSpaceLimit(40000);
  Run("-g " + map.string());
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].text, "Unable to Create: /Program Files/Quillmere/town.mlp");
  EXPECT_EQ(world.messages[0].kind, 1);
  EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{"kept.mlp"});
  // The map that failed is queued whole for a later try.
  EXPECT_EQ(DesktopWorld::ReadBytes(world.Prog() + "town.mlx"), DesktopWorld::Pattern(100000));
  EXPECT_NE(AutoStart(), "");

  // A failing replacement keeps the older map whole.
  platform::SetDeviceSpaceLimit(100);
  // The user agrees to the overwrite, yet the old map has to survive, so it may not be touched
  // before the new one is complete.
  world.answers = {true};
  fs::path kept = MapAt("kept.mlp", 5000);
  Run("-g " + kept.string());
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "kept.mlp"), old);

  // At connection time the run stops at the file that fails: it and the
  // automatic start stay.
  platform::SetDeviceSpaceLimit(10);
  // One answer is enough: of the two queued maps, only kept.mlp already exists on the device.
  world.answers = {true};
  Run("-c");
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), (std::vector<std::string>{"kept.mlx", "town.mlx"}));
  EXPECT_NE(AutoStart(), "");
  EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{"kept.mlp"});
  platform::SetDeviceSpaceLimit(-1);
  world.answers = {true};
  Run("-c");
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "town.mlp"), DesktopWorld::Pattern(100000));
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "kept.mlp"), DesktopWorld::Pattern(5000));
  EXPECT_EQ(AutoStart(), "");
}

TEST_F(Installer, FilesThatAreNotSent) {
  Connect();
  struct Case {
    const char* name;
    size_t size;
    bool message;
  } cases[] = {
      {"town.mlp.bak", 100, false},  // another last extension
      {"town", 100, false},
      {"empty.mlp", 0, false},       // stops silently
  };
  for (const Case& c : cases) {
    world.messages.clear();
    fs::path map = MapAt(c.name, c.size);
    Run("-g " + map.string());
    // No row expects a message: wrong extensions and an empty map end the run without a word and
    // without a queued copy.
    EXPECT_EQ(world.messages.empty(), !c.message) << c.name;
    EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{}) << c.name;
  }
  // A file that cannot be read: the system's text, captioned with its name.
  Run("-g " + (world.root / "maps" / "missing.mlp").string());
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].caption, "missing.mlp");
  EXPECT_EQ(world.messages[0].text, platform::ErrorText(ENOENT));
  EXPECT_EQ(world.messages[0].kind, 2);
  // Unknown letters and no mode do nothing beyond start-up and shutdown.
  fs::path map = MapAt("town.mlp", 10);
  // "-G" shows that mode letters are case-sensitive.
  for (const char* line : {"-x ", "", "-G "}) {
    Run(line + map.string());
    EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{}) << line;
  }
}

TEST_F(Installer, PathsWithSpacesQuotesAndNonAscii) {
  Connect();
  // Quotes, a dollar sign and "%s" would change the name if it went through a shell or were used
  // as a format string.
  const std::string name = "Ma'p \"K\xc3\xb6ln\" $HOME %s";
  fs::path map = MapAt(name + ".mlp", 321);
  Run("-g   " + map.string());
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / (name + ".mlp")), DesktopWorld::Pattern(321));
  // With the device folder gone the link is down, so the same name is now tried on the way into
  // the queue.
  fs::remove_all(world.Device());
  Run("-h " + map.string());
  EXPECT_EQ(DesktopWorld::ReadBytes(world.Prog() + name + ".mlx"), DesktopWorld::Pattern(321));
}

TEST_F(Installer, DeviceThatIsNotAFolder) {
  fs::path map = MapAt("town.mlp", 100);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"file", [](const fs::path& p) { DesktopWorld::WriteBytes(p, {1, 2}); }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }},
  };
  for (const Case& c : cases) {
    // Also clears what the round before left there; for a link, remove_all deletes the link itself
    // and not what it points to.
    fs::remove_all(world.Device());
    fs::remove_all(world.root / "prog");
    fs::create_directories(world.root / "prog");
    c.make(world.Device());
    VirtualClock::Now() = 0;
    Run("-g " + map.string());
    EXPECT_EQ(VirtualClock::Now(), 0u) << c.what;  // the failure is known at once
    EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{"town.mlx"}) << c.what;
  }
  // A link to a folder is a device like any other.
  fs::remove_all(world.Device());
  fs::create_directories(world.root / "card" / "Program Files" / "Quillmere");
  fs::create_symlink(world.root / "card", world.Device());
  // Sends the town.mlx that the last round of the loop left in the queue.
  Run("-c");
  EXPECT_TRUE(fs::exists(world.root / "card" / "Program Files" / "Quillmere" / "town.mlp"));
  EXPECT_EQ(AutoStart(), "");
}

TEST_F(Installer, NoDeviceNamedIsAnInitialisationFailure) {
  // The world's constructor has already saved the earlier value, so its destructor restores the
  // variable despite this direct call.
  unsetenv("QUILLMERE_DEVICE");
  fs::path map = MapAt("town.mlp", 100);
  Run("-g " + map.string());
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].text, "RAPI Init Failed");
  EXPECT_EQ(world.messages[0].kind, 1);
  // This failure ends the run before the map is queued, unlike a device that is merely absent.
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), std::vector<std::string>{});
}

TEST_F(Installer, QueuedCopiesThatAreEmptyOrNotFiles) {
  Connect();
  // An empty queued copy is deleted without being sent. "UPPER.MLX" shows that the extension is
  // matched in any letter case, and the map arrives as "UPPER.mlp".
  DesktopWorld::WriteBytes(world.Prog() + "empty.mlx", {});
  DesktopWorld::WriteBytes(world.Prog() + "UPPER.MLX", DesktopWorld::Pattern(64));
  DesktopWorld::WriteBytes(world.Prog() + "notes.txt", {1});
  fs::create_directories(world.Prog() + "folder.mlx");
  // Any value will do; it is set so that its removal can be seen.
  platform::RegSetString(platform::RegLocalMachine, kAutoStartKey, kAutoStartValue, "x");
  Run("-c");
  EXPECT_EQ(DesktopWorld::Names(world.root / "prog"), (std::vector<std::string>{"folder.mlx", "notes.txt"}));
  EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{"UPPER.mlp"});
  // The folder named like a queued map stays behind but does not keep the automatic start alive.
  EXPECT_EQ(AutoStart(), "");
  EXPECT_TRUE(world.messages.empty());
}

TEST_F(Installer, VoiceOutputOfModeS) {
  Connect();
  fs::create_directories(world.Device() / "Card");
  // Mode s takes this file from the program folder; at 70000 bytes it needs three chunks.
  DesktopWorld::WriteBytes(world.Prog() + "zEdaze.mlp", DesktopWorld::Pattern(70000, 5));
  world.drivers[kDlgVoice].push_back([](Window* d) { ClickItem(d, IDCANCEL); });
  Run("-s");
  // Cancel sends nothing, though the link is up and the default folder exists.
  EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{});
  world.drivers[kDlgVoice].push_back([](Window* d) {
    char folder[100];
    GetItemText(d, kIdFolder, folder, sizeof folder);
    EXPECT_STREQ(folder, kDefaultTarget);
    TypeText(d, kIdFolder, "/Card");
    ClickItem(d, IDOK);
  });
  Run("-s");
  EXPECT_EQ(DesktopWorld::ReadBytes(world.Device() / "Card" / "zEdaze.mlp"), DesktopWorld::Pattern(70000, 5));
  // The folder chosen here becomes the stored target, as it does in the map dialogs.
  EXPECT_EQ(StoredTarget(), "/Card");
  EXPECT_EQ(world.dialogsShown, (std::vector<int>{kDlgVoice, kDlgVoice}));
}

TEST_F(Installer, PathUnitWhenAUserManagerAnswers) {
  const fs::path units = world.root / "config" / "systemd" / "user";
  fs::path map = MapAt("town.mlp", 10);
  // None answers: the registry value alone.
  Run("-g " + map.string());
  EXPECT_NE(AutoStart(), "");
  EXPECT_FALSE(fs::exists(units));
  // The installer first asks for the environment to learn whether a user manager answers. When
  // none does, no unit files are written and no further command follows.
  EXPECT_EQ(SystemctlLog::Calls(), std::vector<std::string>{"show-environment"});

  SystemctlLog::Answers() = true;
  SystemctlLog::Calls().clear();
  // The blank and the percent sign test the quoting. The folder does not exist yet, so the map is
  // queued.
  world.SetEnvironment("QUILLMERE_DEVICE", (world.root / "my dev%1").string());
  VirtualClock::Folder() = (world.root / "my dev%1").string();
  Run("-g " + map.string());
  // The reload stands between writing the units and enabling them, so that systemd knows the new
  // files when they are enabled.
  EXPECT_EQ(SystemctlLog::Calls(),
            (std::vector<std::string>{"show-environment", "daemon-reload", "enable --now quillmere-loadwell.path"}));
  const auto pathBytes = DesktopWorld::ReadBytes(units / "quillmere-loadwell.path");
  const std::string path(pathBytes.begin(), pathBytes.end());
  // systemd expands percent signs in unit files, so a literal one has to be doubled.
  EXPECT_NE(path.find("\nPathExists=" + (world.root / "my dev%%1").string() + "\n"), std::string::npos) << path;
  EXPECT_NE(path.find("\nUnit=quillmere-loadwell.service\n"), std::string::npos);
  const auto service = DesktopWorld::ReadBytes(units / "quillmere-loadwell.service");
  const std::string text(service.begin(), service.end());
  EXPECT_NE(text.find("\nExecStart=\"" + world.Prog() + "loadwell\" -c\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nEnvironment=\"QUILLMERE_DEVICE=" + (world.root / "my dev%%1").string() + "\"\n"),
            std::string::npos)
      << text;

  // The queue sent: the units go.
  SystemctlLog::Calls().clear();
  fs::create_directories(world.root / "my dev%1" / "Program Files" / "Quillmere");
  Run("-c");
  EXPECT_EQ(AutoStart(), "");
  EXPECT_FALSE(fs::exists(units / "quillmere-loadwell.path"));
  EXPECT_FALSE(fs::exists(units / "quillmere-loadwell.service"));
  // The path unit is stopped and disabled before the manager is told to reload.
  EXPECT_EQ(SystemctlLog::Calls(), (std::vector<std::string>{"show-environment", "disable --now quillmere-loadwell.path",
                                                             "daemon-reload"}));
}

TEST(InstallerUnits, ProgramPathsAreQuotedForSystemd) {
  MapString service = ServiceUnitText("/opt/a \"b\"\\c $X 50%/loadwell", "/dev");
  // A quote and a backslash each get a backslash in front, while the dollar and percent signs are
  // doubled, since systemd would otherwise expand them.
  EXPECT_NE(std::string(service.c_str()).find("\nExecStart=\"/opt/a \\\"b\\\"\\\\c $$X 50%%/loadwell\" -c\n"),
            std::string::npos)
      << service.c_str();
}

TEST(InstallerLink, RealWaitWakesWhenTheDeviceAppears) {
  // Uses its own world without the Installer class, so no wait hook is set and the first waits
  // take real time.
  DesktopWorld world;
  platform::DeviceLinkInit init;
  ASSERT_TRUE(platform::DeviceInitEx(init));
  // The device's parent does not exist yet either: the watch moves down.
  world.SetEnvironment("QUILLMERE_DEVICE", (world.root / "media" / "card").string());
  // The link is closed and opened again so that it picks up the device path just set.
  platform::DeviceUninit(init);
  ASSERT_TRUE(platform::DeviceInitEx(init));
  // A second thread plays the user plugging in the device while this one waits.
  std::thread plug([&]() { fs::create_directories(world.root / "media" / "card" / "Program Files"); });
  const uint32_t start = platform::TickCount();
  EXPECT_TRUE(platform::DeviceWaitEvent(init, 20000));
  plug.join();
  // The wait may last 20000 milliseconds, so returning within half of that shows it was woken and
  // did not run out.
  EXPECT_LT(platform::TickCount() - start, 10000u);
  EXPECT_EQ(init.result, 0);
  platform::DeviceUninit(init);
  // A zero limit only looks.
  fs::remove_all(world.root / "media");
  ASSERT_TRUE(platform::DeviceInitEx(init));
  EXPECT_FALSE(platform::DeviceWaitEvent(init, 0));
  platform::DeviceUninit(init);
  // A folder that is empty and no mount point may be a card's mount point
  // before the card is mounted: taken when something arrives in it, or at the
  // end of the wait.
  fs::create_directories(world.root / "media" / "card");
  ASSERT_TRUE(platform::DeviceInitEx(init));
  std::thread fill([&]() { DesktopWorld::WriteBytes(world.root / "media" / "card" / "x", {1}); });
  EXPECT_TRUE(platform::DeviceWaitEvent(init, 20000));
  fill.join();
  // The start time is still the one taken before the first wait, so both waits together have to
  // stay under the limit.
  EXPECT_LT(platform::TickCount() - start, 10000u);
  platform::DeviceUninit(init);
  fs::remove(world.root / "media" / "card" / "x");
  VirtualClock::Now() = 0;
  // From here the virtual clock takes over. The folder is empty again, so the full 10000 passes
  // before it is accepted as the device.
  platform::deviceWaitHook = VirtualClock::Pass;
  ASSERT_TRUE(platform::DeviceInitEx(init));
  EXPECT_TRUE(platform::DeviceWaitEvent(init, 10000));
  EXPECT_EQ(VirtualClock::Now(), 10000u);
  EXPECT_EQ(init.result, 0);
  // No TearDown runs for this test, so the hook has to be cleared by hand, and before the last
  // looks at the device.
  platform::deviceWaitHook = nullptr;
  platform::DeviceUninit(init);
  // Gone again: nothing is there.
  fs::remove_all(world.root / "media");
  ASSERT_TRUE(platform::DeviceInitEx(init));
  EXPECT_FALSE(platform::DeviceWaitEvent(init, 0));
  platform::DeviceUninit(init);
}

TEST(InstallerLink, HandheldPathsStayInsideTheDevice) {
  DesktopWorld world;
  const std::string d = world.Device().string();
  struct Case {
    const char* remote;
    std::string local;
  } cases[] = {
      {"\\Program Files\\Quillmere\\a.mlp", d + "/Program Files/Quillmere/a.mlp"},
      {"/x//y/./z", d + "/x/y/z"},
      {"..\\..\\etc\\passwd", d + "/etc/passwd"},
      {"/a/../../b", d + "/b"},
      {"", d},
  };
  // Backslashes count as separators, empty parts and "." are dropped, and ".." cannot climb above
  // the device folder: "/a/../../b" ends at "b" directly inside it.
  for (const Case& c : cases) EXPECT_EQ(platform::DevicePath(c.remote), c.local) << c.remote;
}

TEST(InstallerLock, RunsTakeTurns) {
  DesktopWorld world;
  int held = platform::AcquireNamedLock("QUILLMEREMIQ");
  ASSERT_GE(held, 0);
  const std::string file = (world.root / "run" / "QUILLMEREMIQ.lock").string();
  // Opened separately because flock belongs to the open file, so a second open conflicts with the
  // first even within one process.
  int other = open(file.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  // LOCK_NB makes a held lock fail at once; without it this call would wait for a release that
  // comes later in the same thread.
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  platform::ReleaseNamedLock(held);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  // A name that would leave the lock folder is refused with -1.
  EXPECT_EQ(platform::AcquireNamedLock("../escape"), -1);
}

}  // namespace

namespace {

TEST_F(Installer, SystemInstallKeepsTheQueueInTheUsersFolder) {
  world.SetEnvironment("QUILLMERE_HOME", (world.root / "home").string());
  // This folder is not created, which stands for an installation the user cannot write to; the
  // queue then goes below QUILLMERE_HOME.
  const std::string missing = (world.root / "usr" / "lib" / "quillmere").string() + "/";
  EXPECT_STREQ(QueueDirectoryFor(world.Prog().c_str()).c_str(), world.Prog().c_str());
  const MapString queue = QueueDirectoryFor(missing.c_str());
  EXPECT_EQ(std::string(queue.c_str()), (world.root / "home" / "loadwell").string() + "/");
  // QueueDirectoryFor also creates the folder it returns, so the installer can write there
  // straight away.
  EXPECT_TRUE(fs::is_directory(queue.c_str()));
  fs::path map = MapAt("town.mlp", 2000);
  RunInstaller(("-g " + map.string()).c_str(), missing.c_str(), queue.c_str());
  EXPECT_EQ(DesktopWorld::ReadBytes(std::string(queue.c_str()) + "town.mlx"), DesktopWorld::Pattern(2000));
  // The automatic start still names the installer where it is installed.
  EXPECT_EQ(AutoStart(), "\"" + missing + "loadwell\" -c");
  Connect();
  // The third argument has to be given again, since the queue is looked for in that folder and not
  // beside the program.
  RunInstaller("-c", missing.c_str(), queue.c_str());
  EXPECT_EQ(DesktopWorld::ReadBytes(Target() / "town.mlp"), DesktopWorld::Pattern(2000));
  EXPECT_EQ(DesktopWorld::Names(queue.c_str()), std::vector<std::string>{});
}

}  // namespace

namespace {

TEST_F(Installer, MapPathsThatAreNoFiles) {
  Connect();
  fs::create_directories(world.root / "maps" / "folder.mlp");
  const fs::path pipe = world.root / "maps" / "pipe.mlp";
  // Opening a pipe for reading normally blocks until a writer comes, and none does here.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    int error;
  } cases[] = {{world.root / "maps" / "folder.mlp", EISDIR}, {pipe, EINVAL}};
  for (const Case& c : cases) {
    world.messages.clear();
    Run("-g " + c.path.string());  // returns: a pipe is not waited on
    ASSERT_EQ(world.messages.size(), 1u) << c.path;
    EXPECT_EQ(world.messages[0].caption, c.path.filename().string());
    // Each kind has its own system text: EISDIR for the folder and EINVAL for the pipe.
    EXPECT_EQ(world.messages[0].text, platform::ErrorText(c.error));
    EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

TEST_F(Installer, NoPathUnitForPathsSystemdCannotTake) {
  SystemctlLog::Answers() = true;
  fs::path map = MapAt("town.mlp", 10);
  struct Case {
    std::string program, device;
  } cases[] = {
      {(world.root / "it's").string() + "/", world.Device().string()},
      {(world.root / "back\\slash").string() + "/", world.Device().string()},
      {world.Prog(), (world.root / "dev \"1\"").string()},
      {world.Prog(), "relative/dev"},
  };
  // The first two rows have an apostrophe and a backslash in the program path; the others have a
  // quoted and a relative device path.
  for (const Case& c : cases) {
    fs::create_directories(c.program);
    world.SetEnvironment("QUILLMERE_DEVICE", c.device);
    SystemctlLog::Calls().clear();
    RunInstaller(("-g " + map.string()).c_str(), c.program.c_str());
    // The registry entry is written all the same, so the automatic start does not depend on the
    // unit.
    EXPECT_EQ(AutoStart(), "\"" + c.program + "loadwell\" -c") << c.program << c.device;
    // The paths are judged before systemctl is asked anything, so not even the environment query
    // appears.
    EXPECT_TRUE(SystemctlLog::Calls().empty()) << c.program << c.device;
    EXPECT_FALSE(fs::exists(world.root / "config" / "systemd"));
  }
}

}  // namespace

namespace {

TEST_F(Installer, TargetFoldersWithNonAsciiNames) {
  const std::string munich = "/Karten/M\xc3\xbcnchen \xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd1\x8b";  // UTF-8
  fs::create_directories(world.Device().string() + munich);
  platform::RegSetString(platform::RegCurrentUser, kInstallerKey, "Target", munich.c_str());
  fs::path map = MapAt("K\xc3\xb6ln.mlp", 100);
  std::string shownName, shownFolder;
  world.drivers[kDlgConfirm].push_back([&](Window* d) {
    char buf[300];
    // The UTF-8 getter is used so that the text can be compared byte for byte with the file name
    // and the registry value.
    GetItemTextUtf8(d, kIdMapName, buf, sizeof buf);
    shownName = buf;
    GetItemTextUtf8(d, kIdFolder, buf, sizeof buf);
    shownFolder = buf;
    ClickItem(d, IDOK);
  });
  Run("-f " + map.string());
  EXPECT_EQ(shownName, "K\xc3\xb6ln");
  EXPECT_EQ(shownFolder, munich);
  EXPECT_TRUE(fs::exists(world.Device().string() + munich + "/K\xc3\xb6ln.mlp"));

  // Typed into the folder field, and cut at 400 characters.
  fs::create_directories(world.Device() / "Gr\xc3\xbcn");
  platform::RegSetString(platform::RegCurrentUser, kInstallerKey, "Target", "/Missing");
  std::string stored;
  world.drivers[kDlgTarget].push_back([&](Window* d) {
    // This is 1 + 300 + 150 = 451 characters. Cut at 400, it keeps the slash, all 300 x and 99 y,
    // which is what the prompt must show.
    SetItemTextUtf8(d, kIdFolder, (std::string("/") + std::string(300, 'x') + std::string(150, 'y')).c_str());
    ClickItem(d, IDOK);
    char prompt[2000];
    GetItemTextUtf8(d, kIdPrompt, prompt, sizeof prompt);
    stored = prompt;
    // The dialog is still open after the miss, so the same driver can enter a folder that exists.
    SetItemTextUtf8(d, kIdFolder, "/Gr\xc3\xbcn");
    ClickItem(d, IDOK);
  });
  Run("-g " + map.string());
  EXPECT_EQ(stored, "'/" + std::string(300, 'x') + std::string(99, 'y') +
                        "' not found. Please enter the name of a folder on the Pocket PC");
  EXPECT_EQ(StoredTarget(), "/Gr\xc3\xbcn");
  EXPECT_TRUE(fs::exists(world.Device() / "Gr\xc3\xbcn" / "K\xc3\xb6ln.mlp"));
}

}  // namespace

namespace {

TEST_F(Installer, LongestNameThatFitsIsSent) {
  Connect();
  // 251 characters and the four of ".mlp" make 255 bytes, the usual limit for a file name on
  // Linux. A temporary name made by adding to the full name would be too long, so this also tests
  // the name used during the transfer.
  const std::string name(251, 'n');  // with ".mlp", the longest name a folder takes
  fs::path map = MapAt(name + ".mlp", 100);
  Run("-g " + map.string());
  EXPECT_TRUE(world.messages.empty());
  EXPECT_EQ(DesktopWorld::Names(Target()), std::vector<std::string>{name + ".mlp"});
}

}  // namespace

namespace {

// The copy inside the system, and the plain read-and-write it falls back to
// (a destination opened for appending refuses the inside copy).
TEST(InstallerCopy, BytesOfAFileReachAnotherWhole) {
  DesktopWorld world;
  const auto bytes = DesktopWorld::Pattern(200000, 4);
  DesktopWorld::WriteBytes(world.root / "from", bytes);
  struct Case {
    int64_t offset;
    size_t n;
    bool append;
    int64_t copied;
  } cases[] = {
      {0, 200000, false, 200000}, {0, 200000, true, 200000}, {30720, 30721, false, 30721},
      {30720, 30721, true, 30721}, {199000, 5000, false, 1000},  {199000, 5000, true, 1000},
      {200000, 10, false, 0},      {0, 0, false, 0},
  };
  for (const Case& c : cases) {
    int from = platform::OpenForRead((world.root / "from").c_str());
    const fs::path out = world.root / "to";
    // Each round starts with no output file, so the size check sees the bytes of this copy alone.
    fs::remove(out);
    int to = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (c.append ? O_APPEND : 0), 0600);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_EQ(platform::CopyFileBytes(from, c.offset, to, c.n), c.copied) << c.offset << " " << c.append;
    close(to);
    platform::CloseFile(from);
    const auto got = DesktopWorld::ReadBytes(out);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + c.offset) && int64_t(got.size()) == c.copied)
        << c.offset << " " << c.append;
  }
  // The whole file through a temporary name; a source shorter than said leaves nothing.
  int from = platform::OpenForRead((world.root / "from").c_str());
  EXPECT_TRUE(platform::CopyFileAtomically((world.root / "copy").c_str(), from, 200000));
  EXPECT_EQ(DesktopWorld::ReadBytes(world.root / "copy"), bytes);
  // Asks for one byte more than the file holds, so the copy has to report failure.
  EXPECT_FALSE(platform::CopyFileAtomically((world.root / "short").c_str(), from, 200001));
  platform::CloseFile(from);
  // Neither "short" nor a temporary file may be left; "to" is the output of the last round above.
  EXPECT_EQ(DesktopWorld::Names(world.root),
            (std::vector<std::string>{"config", "copy", "from", "prog", "run", "to"}));
}

}  // namespace
