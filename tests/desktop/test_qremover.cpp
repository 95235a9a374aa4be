// The uninstaller's two stages on an installed folder in a temporary prefix.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "desktop/uninstaller/qremover.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "tests/desktop/desktop_fixture.h"

// Runs the uninstaller against a made-up installation: an install folder and registry keys under a
// temporary root. Most tests call RunRemover in this process with a path whose file name selects
// the stage, then check its exit code, the recorded messages, the keys and the folder. Hooks
// replace pausing, deleting and starting the copy, so retries and failures can be produced at
// will; their state is static and is reset before each test. Two tests at the end of their
// sections use the built program as a separate process instead.
extern char** environ;

namespace {

using platform::RegClassesRoot;
using platform::RegCurrentUser;
using platform::RegLocalMachine;

// Takes the place of the real pause: the requested lengths are collected and no time passes, so a
// test can check how often and how long the remover would have waited.
struct Pauses {
  static std::vector<uint32_t>& Seen() {
    static std::vector<uint32_t> seen;
    return seen;
  }
  static void Record(uint32_t ms) { Seen().push_back(ms); }
};

// Fails as many deletions as Left() says, then deletes for real. The count is shared by all files
// of a run, not kept per file.
struct FailingDeletes {
  static int& Left() {  // failures still to come
    static int left = 0;
    return left;
  }
  static bool Delete(const char* path) {
    if (Left() > 0) {
      Left()--;
      // The remover's message is expected to end with the text of this error, so it has to be set
      // before the failure is returned.
      errno = EBUSY;
      return false;
    }
    return std::remove(path) == 0;
  }
};

class Remover : public ::testing::Test {
 protected:
  DesktopWorld world;
  fs::path dir;
  std::vector<std::string> started;

  void SetUp() override {
    dir = world.root / "prefix" / "lib" / "quillmere";
    fs::create_directories(dir);
    world.SetEnvironment("TMPDIR", (world.root / "tmp").string());
    fs::create_directories(world.root / "tmp");
    // The list and the counter are static and outlive a test, so leftovers from the test before
    // would be counted here.
    Pauses::Seen().clear();
    removerSleepHook = Pauses::Record;
    removerDeleteHook = nullptr;
    FailingDeletes::Left() = 0;
    static std::vector<std::string>* startedList;
    // Assigned separately from the declaration on purpose: an initializer on a static runs once,
    // and later tests would then write to the vector of a fixture that is already destroyed.
    startedList = &started;
    // The lambda captures nothing and reaches the current fixture through the static pointer. It
    // reports success without starting anything, which keeps stage one apart from stage two.
    removerStartHook = [](const char* path) {
      startedList->push_back(path);
      return true;
    };
    Register();
  }
  // The hooks are globals. Left in place, the start hook would go on pointing at this fixture's
  // vector after it is gone.
  void TearDown() override {
    removerSleepHook = nullptr;
    removerStartHook = nullptr;
    removerDeleteHook = nullptr;
  }

  // Writes the keys an installation leaves. The nested Deep\Deeper key makes the removal go down
  // more than one level, and the type parameter sets who owns .mlp. Runs of stage two delete these
  // keys, so tests that loop call this again for each case.
  void Register(const char* type = "quilmmap") {
    platform::RegSetString(RegLocalMachine, kUninstallKey, "UninstallString", (dir / "uninstall").c_str());
    platform::RegSetString(RegLocalMachine, "SOFTWARE\\Quillmere", "Active", "1");
    platform::RegSetString(RegLocalMachine, "SOFTWARE\\Quillmere\\Deep\\Deeper", "x", "1");
    platform::RegSetString(RegCurrentUser, "Software\\QuillmereSoft\\Loadwell", "Target", "/Maps");
    platform::RegSetString(RegClassesRoot, ".mlp", "", type);
    platform::RegSetString(RegClassesRoot, "quilmmap", "", "Quillmere Map");
    platform::RegSetString(RegClassesRoot, "quilmmap\\shell\\open\\command", "", "loadwell -f");
  }
  void Files(int n) {
    for (int i = 0; i < n; i++) DesktopWorld::WriteBytes(dir / ("file" + std::to_string(i)), {uint8_t(i)});
  }
  // The copy stage two runs as.
  std::string StageTwoPath() {
    // The file is written anew on each call, because a successful run deletes the copy together
    // with its folder.
    fs::path p = world.root / "tmp" / "quillmere-remove-test" / "qremover";
    DesktopWorld::WriteBytes(p, {0x7f});
    return p.string();
  }
  bool Key(platform::RegistryRoot root, const char* key) { return platform::RegKeyExists(root, key); }
};

TEST_F(Remover, StageOneAsksCopiesAndStartsTheCopy) {
  // Stage one changes the working folder to "/". The destructor puts it back even when an ASSERT
  // leaves the test early.
  struct KeepFolder {
    fs::path was = fs::current_path();
    ~KeepFolder() { fs::current_path(was); }
  } keep;
  DesktopWorld::WriteBytes(dir / "uninstall", DesktopWorld::Pattern(5000));
  // No: nothing happens.
  world.answers = {false};
  // Refusing and accepting both return 0, so the exit code does not tell them apart; the list of
  // started programs does.
  EXPECT_EQ(RunRemover((dir / "uninstall").c_str()), 0);
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].text, "Do you want to remove Quillmere from the Desktop Computer?");
  EXPECT_EQ(world.messages[0].caption, "Quillmere Uninstall");
  EXPECT_TRUE(started.empty());

  world.answers = {true};
  fs::rename(dir / "uninstall", dir / "UnInstall");  // the name is compared ignoring case
  EXPECT_EQ(RunRemover((dir / "UnInstall").c_str()), 0);
  ASSERT_EQ(started.size(), 1u);
  const fs::path copy = started[0];
  EXPECT_EQ(copy.filename(), "qremover");
  EXPECT_EQ(copy.parent_path().parent_path(), world.root / "tmp");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // folder name begins with the prefix.
  EXPECT_EQ(copy.parent_path().filename().string().rfind(kTempFolderPrefix, 0), 0u);
  EXPECT_EQ(DesktopWorld::ReadBytes(copy), DesktopWorld::Pattern(5000));
  EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The copy is about to be executed, so no one but its owner may read, enter or change its
  // folder.
  EXPECT_EQ(fs::status(copy.parent_path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  // A process that keeps the install folder as its working folder would hold on to the folder
  // being removed.
  EXPECT_EQ(fs::current_path(), "/");
  // Stage one removes nothing.
  EXPECT_TRUE(fs::exists(dir / "UnInstall"));
  EXPECT_TRUE(Key(RegLocalMachine, kUninstallKey));

  // The copy does the removal, and removes itself and its folder.
  EXPECT_EQ(RunRemover(copy.c_str()), 1);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(copy.parent_path()));
}

TEST_F(Remover, StageOneFailures) {
  world.answers = {true};
  world.SetEnvironment("TMPDIR", (world.root / "no such folder").string());
  fs::remove(world.root / "tmp" / "x");
  RunRemover((dir / "uninstall").c_str());
  // The question is message 0 and the failure is message 1.
  ASSERT_EQ(world.messages.size(), 2u);
  // Compares just the beginning, so the error text after "GetTempfailed. " is left open.
  EXPECT_EQ(world.messages[1].text.rfind("Unable to delete directory: '" + dir.string() + "'. GetTempfailed. ", 0), 0u)
      << world.messages[1].text;
  world.SetEnvironment("TMPDIR", (world.root / "tmp").string());
  world.answers = {true};
  world.messages.clear();
  // The running program is not there to copy.
  RunRemover((dir / "uninstall").c_str());
  ASSERT_EQ(world.messages.size(), 2u);
  EXPECT_EQ(world.messages[1].text, "Unable to delete directory: '" + dir.string() + "'. CopyFilefailed. " +
                                        platform::ErrorText(ENOENT));
  EXPECT_TRUE(started.empty());
  // The temporary folder made for the copy must be gone again after the copying failed.
  EXPECT_EQ(DesktopWorld::Names(world.root / "tmp"), std::vector<std::string>{});
}

TEST_F(Remover, StageTwoRemovesKeysFilesAndFolder) {
  // Ten files are the most that are removed; the eleventh makes the run refuse. The report field
  // only separates success from failure below, where the full messages are spelled out.
  struct Case {
    int files;
    bool dotFolder;
    int exitCode;
    const char* report;
  } cases[] = {
      {10, false, 1, nullptr},
      {0, false, 1, nullptr},
      {11, false, 0, "Too many Files"},
      {3, true, 0, "RemoveDirectory"},
  };
  for (const Case& c : cases) {
    // Failing cases leave files behind, and each run deletes the keys, so both are set up afresh.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Register();
    Files(c.files);
    if (c.dotFolder) fs::create_directories(dir / ".cache");
    world.messages.clear();
    EXPECT_EQ(RunRemover(StageTwoPath().c_str()), c.exitCode) << c.files;
    // The keys go in every case.
    EXPECT_FALSE(Key(RegClassesRoot, ".mlp"));
    EXPECT_FALSE(Key(RegClassesRoot, "quilmmap"));
    EXPECT_FALSE(Key(RegLocalMachine, kUninstallKey));
    EXPECT_FALSE(Key(RegLocalMachine, "SOFTWARE\\Quillmere"));
    EXPECT_FALSE(Key(RegCurrentUser, "Software\\QuillmereSoft\\Loadwell"));
    // Only the Loadwell key is removed; its parent may hold other things and stays.
    EXPECT_TRUE(Key(RegCurrentUser, "Software\\QuillmereSoft"));
    if (!c.report) {
      EXPECT_FALSE(fs::exists(dir)) << c.files;
      EXPECT_TRUE(world.messages.empty());
      continue;
    }
    ASSERT_EQ(world.messages.size(), 1u) << c.files;
    EXPECT_EQ(world.messages[0].kind, 2);
    EXPECT_EQ(world.messages[0].caption, "Quillmere Uninstall");
    if (c.files > 10) {
      EXPECT_EQ(world.messages[0].text, "Unable to delete directory: '" + dir.string() + "'. Too many Files");
      // All 11 files are still there, so the count is checked before the first deletion.
      EXPECT_EQ(DesktopWorld::Names(dir).size(), 11u);
    } else {
      // The dot folder is skipped: the files go, the folder stays.
      EXPECT_EQ(world.messages[0].text, "Unable to delete directory: '" + dir.string() + "'. RemoveDirectoryfailed. " +
                                            platform::ErrorText(ENOTEMPTY));
      EXPECT_EQ(DesktopWorld::Names(dir), std::vector<std::string>{".cache"});
    }
  }
}

TEST_F(Remover, ASubfolderStopsEverything) {
  Files(2);
  fs::create_directories(dir / "maps");
  EXPECT_EQ(RunRemover(StageTwoPath().c_str()), 0);
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].text, "Unable to delete directory: '" + dir.string() + "'. Contains subdirectory");
  // Both files survive, so the subfolder is noticed before anything is deleted. A folder whose
  // name starts with a dot behaves differently: there the files go first.
  EXPECT_EQ(DesktopWorld::Names(dir), (std::vector<std::string>{"file0", "file1", "maps"}));
}

TEST_F(Remover, FileTypeOfAnotherProgramStays) {
  // The owner is compared ignoring case, so "QuilmMap" counts as ours. An empty value does not,
  // and then both keys stay.
  struct Case {
    const char* type;
    bool ours;
  } cases[] = {{"quilmmap", true}, {"QuilmMap", true}, {"otherapp.map", false}, {"", false}};
  for (const Case& c : cases) {
    Register(c.type);
    fs::create_directories(dir);
    RunRemover(StageTwoPath().c_str());
    EXPECT_EQ(Key(RegClassesRoot, ".mlp"), !c.ours) << c.type;
    EXPECT_EQ(Key(RegClassesRoot, "quilmmap"), !c.ours) << c.type;
    // Cases that keep the keys would otherwise hand them on to the next one.
    platform::RegDeleteKey(RegClassesRoot, ".mlp");
    platform::RegDeleteKey(RegClassesRoot, "quilmmap");
  }
}

TEST_F(Remover, DeletionIsRetried) {
  // A file gets ten attempts with a pause between them, none after the last. With 3 failures the
  // fourth attempt works after 3 pauses; with 9 the tenth works after 9; with 10 the run gives up,
  // also after 9 pauses.
  struct Case {
    int failures;
    int exitCode;
    size_t pauses;
  } cases[] = {{0, 1, 0}, {3, 1, 3}, {9, 1, 9}, {10, 0, 9}};
  removerDeleteHook = FailingDeletes::Delete;
  for (const Case& c : cases) {
    fs::create_directories(dir);
    Register();
    Files(2);
    Pauses::Seen().clear();
    world.messages.clear();
    FailingDeletes::Left() = c.failures;
    EXPECT_EQ(RunRemover(StageTwoPath().c_str()), c.exitCode) << c.failures;
    // Checks number and length together: 3 failures must give {300, 300, 300}.
    EXPECT_EQ(Pauses::Seen(), std::vector<uint32_t>(c.pauses, 300u)) << c.failures;
    if (c.exitCode == 0) {
      ASSERT_EQ(world.messages.size(), 1u);
      EXPECT_EQ(world.messages[0].text,
                "Unable to delete directory: '" + dir.string() + "'. DeleteFilefailed. " + platform::ErrorText(EBUSY));
      // The tenth failure uses up the counter, so going on to the second file would have deleted
      // it. Finding both shows that the run stops at the first file it cannot delete.
      EXPECT_EQ(DesktopWorld::Names(dir), (std::vector<std::string>{"file0", "file1"}));
    }
  }
}

TEST_F(Remover, NothingWithoutARegistrationOrUnderAnotherName) {
  Files(2);
  // The whole file name has to match: an added ".exe" is enough to make the program do nothing,
  // without even a message.
  for (const char* name : {"loadwell", "qremover.exe", "uninstall.exe", "other"}) {
    EXPECT_EQ(RunRemover((world.root / "tmp" / name).c_str()), 0) << name;
    EXPECT_TRUE(world.messages.empty()) << name;
    EXPECT_TRUE(Key(RegLocalMachine, kUninstallKey)) << name;
  }
  EXPECT_EQ(RunRemover(""), 0);
  struct Case {
    // Values that give no usable install folder: nothing at all, a name without a folder, and a
    // file directly under the root. The run must stop before it touches keys or files.
    const char* value;
  } cases[] = {{""}, {"uninstall"}, {"/uninstall"}};
  for (const Case& c : cases) {
    platform::RegSetString(RegLocalMachine, kUninstallKey, "UninstallString", c.value);
    EXPECT_EQ(RunRemover(StageTwoPath().c_str()), 0) << c.value;
    EXPECT_TRUE(Key(RegCurrentUser, "Software\\QuillmereSoft\\Loadwell")) << c.value;
  }
  EXPECT_EQ(DesktopWorld::Names(dir), (std::vector<std::string>{"file0", "file1"}));
}

TEST_F(Remover, KeyTreesOfMoreThanAHundredSubKeysStay) {
  for (int i = 0; i < 101; i++)
    platform::RegSetString(RegLocalMachine, ("SOFTWARE\\Wide\\k" + std::to_string(i)).c_str(), "v", "1");
  EXPECT_FALSE(RemoveKeyTree(RegLocalMachine, "SOFTWARE\\Wide"));
  EXPECT_TRUE(Key(RegLocalMachine, "SOFTWARE\\Wide"));
  std::vector<std::string> left;
  platform::RegSubKeys(RegLocalMachine, "SOFTWARE\\Wide", left);
  // One call removes at most 100 subkeys: of 101 one is left and the call returns false. The
  // second call finds that one, removes it and the key itself, and returns true.
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(RemoveKeyTree(RegLocalMachine, "SOFTWARE\\Wide"));
  // A key that does not exist counts as a failure, not as already removed.
  EXPECT_FALSE(RemoveKeyTree(RegLocalMachine, "SOFTWARE\\Missing"));
}

// The real program: its name decides what it does.
TEST_F(Remover, ProgramByItsFileName) {
  const fs::path built = fs::path(QM_BINARY_DIR) / "desktop" / "uninstaller" / "qremover";
  ASSERT_TRUE(fs::exists(built));
  // Returns the exit code, or -1 if the program could not be started or was ended by a signal, so
  // neither can be mistaken for the 0 or 1 the tests expect. It waits for the child, so the checks
  // that follow see its finished work.
  auto run = [&](const fs::path& program) {
    pid_t pid;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  Files(3);
  const fs::path other = world.root / "tmp" / "qremover-renamed";
  fs::copy_file(built, other);
  EXPECT_EQ(run(other), 0);
  EXPECT_EQ(DesktopWorld::Names(dir).size(), 3u);
  // The copy needs a folder of its own, since the folder is removed along with it.
  fs::create_directories(world.root / "tmp" / "quillmere-remove-x");
  const fs::path copy = world.root / "tmp" / "quillmere-remove-x" / "qremover";
  fs::copy_file(built, copy);
  EXPECT_EQ(run(copy), 1);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(Key(RegLocalMachine, kUninstallKey));
  EXPECT_FALSE(fs::exists(copy.parent_path()));
}

}  // namespace

namespace {

TEST_F(Remover, LinuxFormsOfTheFileTypeGoWithItsKeys) {
  const fs::path apps = world.root / "prefix" / "share" / "applications";
  const fs::path mime = world.root / "prefix" / "share" / "mime" / "packages";
  // The second package path climbs from share/mime/packages to the prefix and names
  // bin/quillmere.xml.bak, so it differs in both folder and name. The third case has a relative
  // entry and no package.
  struct Case {
    std::string entry, package;
    bool entryGoes, packageGoes;
  } cases[] = {
      {(apps / "quillmere-loadwell.desktop").string(), (mime / "quillmere.xml").string(), true, true},
      // Only files of our own names: a value that names anything else is left.
      {(apps / "firefox.desktop").string(), (mime / "../../../bin/quillmere.xml.bak").string(), false, false},
      {"quillmere-loadwell.desktop", "", false, false},
  };
  for (const Case& c : cases) {
    fs::create_directories(dir);
    Register();
    platform::RegSetString(RegClassesRoot, "quilmmap", kDesktopEntryValue, c.entry.c_str());
    platform::RegSetString(RegClassesRoot, "quilmmap", kMimePackageValue, c.package.c_str());
    for (const std::string& f : {c.entry, c.package})
      if (!f.empty() && f[0] == '/') DesktopWorld::WriteBytes(f, {1});
    // Leaving a file it does not recognise is no failure: the run still returns 1.
    EXPECT_EQ(RunRemover(StageTwoPath().c_str()), 1);
    if (c.entry[0] == '/') {
      EXPECT_EQ(fs::exists(c.entry), !c.entryGoes) << c.entry;
    }
    if (!c.package.empty()) {
      EXPECT_EQ(fs::exists(c.package), !c.packageGoes) << c.package;
    }
  }
  // Another program's type: our entry stays too.
  fs::create_directories(dir);
  Register("otherapp.map");
  const fs::path entry = apps / "quillmere-loadwell.desktop";
  DesktopWorld::WriteBytes(entry, {1});
  platform::RegSetString(RegClassesRoot, "quilmmap", kDesktopEntryValue, entry.c_str());
  RunRemover(StageTwoPath().c_str());
  EXPECT_TRUE(fs::exists(entry));
}

}  // namespace

namespace {

// Both stages for real: the installed program asks, copies itself and starts
// the copy, which removes the folder and itself.
TEST_F(Remover, BothStagesOfTheRealProgram) {
  struct KeepFolder {
    fs::path was = fs::current_path();
    ~KeepFolder() { fs::current_path(was); }
  } keep;
  // Without the hook, stage one really starts the copy it has made. Stage one itself still runs in
  // this process, which is why its question can be answered and counted here.
  removerStartHook = nullptr;
  const fs::path built = fs::path(QM_BINARY_DIR) / "desktop" / "uninstaller" / "qremover";
  fs::copy_file(built, dir / "uninstall");
  fs::permissions(dir / "uninstall", fs::perms::owner_all);
  Files(3);
  world.answers = {true};
  EXPECT_EQ(RunRemover((dir / "uninstall").c_str()), 0);
  ASSERT_EQ(world.messages.size(), 1u);
  // The copy runs on its own: its work shows as the folder going.
  for (int i = 0; i < 2000 && (fs::exists(dir) || !DesktopWorld::Names(world.root / "tmp").empty()); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(Key(RegLocalMachine, kUninstallKey));
  EXPECT_EQ(DesktopWorld::Names(world.root / "tmp"), std::vector<std::string>{});
}

}  // namespace
