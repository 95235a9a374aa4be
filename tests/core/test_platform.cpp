// The POSIX platform base: atomic writes, mapping, folders, time, the
// registry store and the measurement system.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "platform/base/clock.h"
#include "platform/base/filesys.h"
#include "platform/base/measure.h"
#include "platform/base/registry.h"
#include "platform/base/storage.h"

namespace fs = std::filesystem;

// Reads in binary mode, so the text comes back byte for byte. A file that cannot be opened gives
// an empty string, which then fails the comparison with the expected text.
static std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileWhole) {
  ScratchFolder dir;
  std::string path = dir / "quilmst.bin";
  std::string old(100, 'o');
  ASSERT_TRUE(platform::WriteFileAtomically(path.c_str(), old.data(), old.size()));
  // The disk fills up in the middle of the write (a file size limit makes the
  // write fail part way).
  struct rlimit saved;
  // The limit holds for the whole process, not for this one file, so the old value is kept here
  // and put back right after the write under test.
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write call fails with an error instead and the function under test can react to
  // it.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering just the soft limit lets the process raise it again without privileges. 1000 lies
  // between the 100 old bytes and the 50000 new ones, so the write gets started and then fails.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string big(50000, 'n');
  // The result is held in a variable and checked after the limit and the handler are restored, so
  // nothing in the checks runs under the small limit.
  bool ok = platform::WriteFileAtomically(path.c_str(), big.data(), big.size());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Slurp(path), old);
  int files = 0;
  // Each regular file adds 1 to the count, so a leftover beside quilmst.bin would make it 2.
  for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST(AtomicWrite, KeepsThePermissionsOfTheOldFile) {
  ScratchFolder dir;
  std::string path = dir / "x";
  ASSERT_TRUE(platform::WriteFileAtomically(path.c_str(), "a", 1));
  // Owner read and write alone is narrower than what a usual umask gives a new file, so a
  // replacement that forgot to carry the old mode over would show up below.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(platform::WriteFileAtomically(path.c_str(), "bb", 2));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Slurp(path), "bb");
}

TEST(Mapping, ReadOnlyAndReadWrite) {
  ScratchFolder dir;
  std::string path = dir / "map.mlp";
  // The temporary stream closes at the end of this statement, which puts the 8 bytes into the file
  // before it is mapped.
  std::ofstream(path, std::ios::binary) << "MAPDATA0";
  platform::FileMapping m;
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), m));
  EXPECT_EQ(m.size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.data), 8), "MAPDATA0");
  platform::UnmapFile(m);
  // Unmapping clears the pointer, and the same FileMapping then serves for the next mapping.
  EXPECT_EQ(m.data, nullptr);
  ASSERT_TRUE(platform::MapFileReadWrite(path.c_str(), m));
  // The change goes through memory; the Slurp below shows that it reached the file, with the final
  // '0' turned into '1'.
  m.data[7] = '1';
  EXPECT_TRUE(platform::FlushMapping(m));
  platform::UnmapFile(m);
  EXPECT_EQ(Slurp(path), "MAPDATA1");
  // Opening and closing the stream is enough to create a file of zero bytes. POSIX cannot map a
  // length of zero, so this must come back as a failure, just like a missing file.
  std::ofstream(dir / "empty.mlp");
  EXPECT_FALSE(platform::MapFileReadOnly((dir / "empty.mlp").c_str(), m));
  EXPECT_FALSE(platform::MapFileReadOnly((dir / "none.mlp").c_str(), m));
}

TEST(Folders, MakeListCopyRemove) {
  ScratchFolder dir;
  std::string deep = dir / "a/b/c";
  EXPECT_TRUE(platform::MakeFolders(deep.c_str()));
  EXPECT_TRUE(platform::IsFolder(deep.c_str()));
  std::ofstream(dir / "a/f.txt") << "hello";
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder((dir / "a").c_str(), entries));
  // The two entries are the folder b and the file f.txt. The deeper folder c is not listed, and
  // neither are "." and "..".
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(platform::CopyFileTo((dir / "a/f.txt").c_str(), (dir / "g.txt").c_str(), true));
  // The same call succeeded a line earlier, when g.txt did not exist. With true as the last
  // argument an existing target makes the copy fail.
  EXPECT_FALSE(platform::CopyFileTo((dir / "a/f.txt").c_str(), (dir / "g.txt").c_str(), true));
  EXPECT_EQ(Slurp(dir / "g.txt"), "hello");
  EXPECT_EQ(platform::FileSizeOf((dir / "g.txt").c_str()), 5);
  EXPECT_TRUE(platform::RemoveTree((dir / "a").c_str()));
  EXPECT_FALSE(platform::PathExists((dir / "a").c_str()));
  EXPECT_TRUE(platform::RemoveFile((dir / "never").c_str()));  // already absent
}

TEST(Clock, TicksAndLocalTime) {
  uint32_t t0 = platform::TickCount();
  platform::SleepMs(30);
  // Unsigned subtraction gives the right distance even if the tick counter wraps between the two
  // readings.
  uint32_t dt = platform::TickCount() - t0;
  EXPECT_GE(dt, 30u);
  // The upper bound is loose because a busy machine may wake the thread late.
  EXPECT_LT(dt, 5000u);
  {
    ScopedEnv tz("TZ", "UTC");
    // Makes the C library read TZ again after the environment has changed.
    tzset();
    // One second of slack, since the two clocks are read one after the other and a second may turn
    // over in between.
    EXPECT_LE(std::llabs(platform::LocalSeconds() - platform::UtcSeconds()), 1);
  }
  {
    // In POSIX notation the number is what must be added to local time to get UTC, so EST5 is five
    // hours behind, and without a daylight rule it stays so all year.
    ScopedEnv tz("TZ", "EST5");
    tzset();
    EXPECT_LE(std::llabs(platform::LocalSeconds() - (platform::UtcSeconds() - 5 * 3600)), 1);
    platform::ClockTime local = platform::LocalTime();
    platform::ClockTime utc = platform::SystemTime();
    // Adding 24 before the remainder handles the two times falling on different days: 2 UTC and 21
    // local give (2 - 21 + 24) % 24 = 5.
    EXPECT_EQ((utc.hour - local.hour + 24) % 24, 5);
  }
  tzset();
}

TEST(StorageRoots, ProgramAndSharedFolders) {
  ScratchFolder dir;
  {
    ScopedEnv home("QUILLMERE_HOME", (dir / "qhome").c_str());
    // The variable is given without a closing slash, and the result carries one, so callers can
    // append a file name directly.
    EXPECT_EQ(platform::ProgramFolder(), dir / "qhome/");
    EXPECT_TRUE(fs::is_directory(dir / "qhome"));  // made on first use
  }
  {
    ScopedEnv home("QUILLMERE_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", (dir / "xdg").c_str());
    EXPECT_EQ(platform::ProgramFolder(), dir / "xdg/quillmere/");
  }
  ScopedEnv share("QUILLMERE_SHARE", (dir / "share").c_str());
  EXPECT_EQ(platform::SharedDataFolder(), dir / "share/");
  ScopedEnv noShare("QUILLMERE_SHARE", nullptr);
  std::string found = platform::SharedDataFolder();
  // Without the override the result depends on the machine, so just its form is checked: not empty
  // and closed by a slash.
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(found.back(), '/');
}

TEST(Measurement, FromTheLocaleVariables) {
  // LC_ALL outranks LC_MEASUREMENT, which outranks LANG, and an empty value counts as unset. In
  // the fourth case fr_FR wins over two en_US values and gives 0; in the ninth the empty LC_ALL
  // lets "es_us@euro" through, where the region matches in lower case and the suffix is ignored,
  // giving 1.
  struct Case {
    const char* all;
    const char* measurement;
    const char* lang;
    // 1 is expected for the regions US, LR and MM, and 0 for the others and for names without a
    // region, such as C or POSIX.
    int system;
  } cases[] = {{nullptr, nullptr, "en_US.UTF-8", 1}, {nullptr, nullptr, "en_GB.UTF-8", 0},
               {nullptr, "en_US.UTF-8", "de_DE.UTF-8", 1}, {"fr_FR", "en_US", "en_US", 0},
               {nullptr, nullptr, "en_LR", 1},          {nullptr, nullptr, "my_MM.UTF-8", 1},
               {nullptr, nullptr, "C", 0},              {nullptr, nullptr, nullptr, 0},
               {"", nullptr, "es_us@euro", 1},          {nullptr, nullptr, "POSIX", 0}};
  for (const Case& c : cases) {
    ScopedEnv a("LC_ALL", c.all), m("LC_MEASUREMENT", c.measurement), l("LANG", c.lang);
    EXPECT_EQ(platform::MeasurementSystem(), c.system)
        << (c.all ? c.all : "-") << " " << (c.measurement ? c.measurement : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// The store's folder follows XDG_CONFIG_HOME, and googletest builds a new fixture for each test,
// so the tests start with an empty store in a scratch folder and do not touch the user's own.
class Registry : public ::testing::Test {
 protected:
  ScratchFolder dir;
  ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir.str().c_str(), 1); }
};

TEST_F(Registry, ValuesRoundTripThroughTheStore) {
  using namespace platform;
  EXPECT_EQ(RegistryFolder(), dir.str() + "quillmere/registry/");
  EXPECT_FALSE(RegKeyExists(RegCurrentUser, "Software\\Quillmere"));
  // The backslash, the quotes, the line break and the byte outside ASCII would each upset a store
  // kept as lines of quoted text unless they are escaped on writing and restored on reading.
  std::string tricky = "C:\\Maps \"quoted\"\nnext line \xe9";
  ASSERT_TRUE(RegSetString(RegCurrentUser, "Software\\Quillmere", "Folder", tricky.c_str()));
  ASSERT_TRUE(RegSetDword(RegCurrentUser, "Software\\Quillmere", "Active", 1));
  uint8_t blob[] = {0, 1, 0xfe, 0xff};
  ASSERT_TRUE(RegSetBinary(RegCurrentUser, "Software\\Quillmere\\Window", "Place", blob, 4));
  std::string text;
  EXPECT_TRUE(RegGetString(RegCurrentUser, "SOFTWARE\\quillmere", "folder", text));  // names ignore case
  EXPECT_EQ(text, tricky);
  uint32_t d = 0;
  EXPECT_TRUE(RegGetDword(RegCurrentUser, "Software\\Quillmere", "Active", d));
  EXPECT_EQ(d, 1u);
  EXPECT_FALSE(RegGetString(RegCurrentUser, "Software\\Quillmere", "Active", text));  // wrong type
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(RegGetBinary(RegCurrentUser, "Software\\Quillmere\\Window", "Place", bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(blob, blob + 4));
  EXPECT_TRUE(RegKeyExists(RegCurrentUser, "Software"));  // parents exist
  EXPECT_FALSE(RegKeyExists(RegLocalMachine, "Software\\Quillmere"));  // roots are separate
  std::vector<std::string> subs;
  EXPECT_TRUE(RegSubKeys(RegCurrentUser, "Software\\Quillmere", subs));
  EXPECT_EQ(subs, std::vector<std::string>{"Window"});
  ASSERT_TRUE(RegSetDword(RegCurrentUser, "Software\\Quillmere", "active", 0));  // replaces
  std::vector<RegistryValue> values;
  EXPECT_TRUE(RegValues(RegCurrentUser, "Software\\Quillmere", values));
  // Folder and Active remain. Writing "active" replaced the value "Active" rather than adding a
  // third one, because names match without regard to case.
  EXPECT_EQ(values.size(), 2u);
  EXPECT_TRUE(RegDeleteValue(RegCurrentUser, "Software\\Quillmere", "Active"));
  EXPECT_FALSE(RegGetDword(RegCurrentUser, "Software\\Quillmere", "Active", d));
  // Deleting a key takes its subkeys along, here Window, but leaves the parent Software in place.
  EXPECT_TRUE(RegDeleteKey(RegCurrentUser, "Software\\Quillmere"));
  EXPECT_FALSE(RegKeyExists(RegCurrentUser, "Software\\Quillmere\\Window"));
  EXPECT_TRUE(RegKeyExists(RegCurrentUser, "Software"));
}

TEST_F(Registry, AGarbledStoreReadsAsFarAsItMakesSense) {
  using namespace platform;
  fs::create_directories(dir / "quillmere/registry");
  // The damage comes in order: loose text, an unclosed key header, a value that belongs to no key,
  // then, under a good key, a number that is not hexadecimal, a string without its closing quote
  // and a hex byte of one digit. The good key and its one good value sit in between and must
  // survive.
  std::ofstream(dir / "quillmere/registry/local-machine.reg")
      << "garbage\n[\n\"orphan\"=dword:1\n[Software\\Microsoft\\Shell\\Rai\\:MSCPROG]\n"
         "\"bad\"=dword:xyz\n\"half\"=\"no end\n\"ok\"=\"yes\"\n\"hex\"=hex:0\n";
  EXPECT_TRUE(RegKeyExists(RegLocalMachine, "Software\\Microsoft\\Shell\\Rai\\:MSCPROG"));
  std::string v;
  EXPECT_TRUE(RegGetString(RegLocalMachine, "Software\\Microsoft\\Shell\\Rai\\:MSCPROG", "ok", v));
  EXPECT_EQ(v, "yes");
  std::vector<RegistryValue> values;
  RegValues(RegLocalMachine, "Software\\Microsoft\\Shell\\Rai\\:MSCPROG", values);
  // Just "ok" counts; the three damaged values are dropped without spoiling their neighbours.
  EXPECT_EQ(values.size(), 1u);
}
