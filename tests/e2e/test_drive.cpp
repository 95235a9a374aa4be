// End to end: the navigator follows a drive around the Friedrich-Engels-Ring
// in Neubrandenburg. The test compiles the town's map, makes the drive's
// NMEA log with nmeadrive, plays it with nmeaplay into a pseudo-terminal,
// runs quillmere (offscreen) with the GPS started at program start on that
// terminal, ends it as the system would (SIGTERM) and reads what it saved:
// the last GPS position and the map's view must be where the drive ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "mapdata/mapset.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;


pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& output) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extraEnv)
      if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) envText.push_back(entry);
  }
  for (const std::string& x : extraEnv) envText.push_back(x);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Waits up to timeoutMs for the child; its exit status, or -1 when it is
// still running.
int WaitFor(pid_t& pid, int timeoutMs) {
  if (pid <= 0) return -1;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < end);
  return -1;
}

void Kill(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

int RunTool(const std::vector<std::string>& argv, const std::string& output, int timeoutMs) {
  pid_t pid = Spawn(argv, {}, output);
  int status = WaitFor(pid, timeoutMs);
  Kill(pid);
  return status;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last valid position of nmeaplay --decode's listing, in map units.
bool LastValidPosition(const std::string& listing, int32_t& x, int32_t& y) {
  std::istringstream in(listing);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    long count;
    int valid;
    double lat, lon;
    if (std::sscanf(line.c_str(), "%ld %d %lf %lf", &count, &valid, &lat, &lon) == 4 && valid) {
      x = int32_t(lon * 8511605.0 / 100.0 + (lon < 0 ? -0.5 : 0.5));
      y = int32_t(lat * 11111111.0 / 100.0 + (lat < 0 ? -0.5 : 0.5));
      found = true;
    }
  }
  return found;
}

class DriveTest : public ::testing::Test {
 protected:
  std::string root, home;
  pid_t player = -1, navigator = -1;

  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "qmdriveXXXXXX").string();
    std::vector<char> buffer(t.begin(), t.end());
    buffer.push_back(0);
    ASSERT_TRUE(mkdtemp(buffer.data()));
    root = buffer.data();
    home = root + "/home";
    for (const char* d : {"/home", "/config", "/data", "/cards"}) fs::create_directories(root + d);
    fs::create_directories(root + "/run");
    fs::permissions(root + "/run", fs::perms::owner_all);
  }

  void TearDown() override {
    Kill(navigator);
    Kill(player);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::vector<std::string> Environment(const std::string& port) const {
    return {"QUILLMERE_HOME=" + home,      "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data", "XDG_RUNTIME_DIR=" + root + "/run",
            "QUILLMERE_CARDS=" + root + "/cards", "QUILLMERE_AUDIO=null",
            "QUILLMERE_SERIAL=" + port,    "QT_QPA_PLATFORM=offscreen"};
  }
};

// The state the navigator starts with: the town's map open, the GPS on the
// terminal at program start, no quick menu, following and turning with the
// vehicle.
void WriteStartState(const std::string& mapPath, const std::string& port, const std::string& path) {
  ResetStateToDefaults();
  InitMapSet();
  ApplyFirstRunDefaults();
  const int32_t index = FindEntry(mapPath.c_str(), true);
  ASSERT_GE(index, 0);
  ASSERT_TRUE(OpenMap(mapPath.c_str()));
  CloseAllMaps();
  catalogue.entries[index].map = 1;  // open at the last save
  settings.currentIndex = uint16_t(index);
  settings.showSplashMenu = 0;
  settings.gpsAtStart = 1;
  settings.gpsBaudRate = 4800;
  settings.autoScroll = 1;
  settings.autoRotate = 1;
  settings.centerViewForward = 0;
  settings.logData = 0;
  state.gpsPortName = port.c_str();
  ASSERT_TRUE(SaveStateTo(path.c_str()));
  ResetMapSet();
}

TEST_F(DriveTest, NavigatorFollowsTheDriveAroundTheRing) {
  // The town's map, compiled from its OpenStreetMap extract.
  const std::string osm = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
  if (!fs::exists(osm)) GTEST_SKIP() << "the Neubrandenburg extract is not fetched";
  const std::string maps = home + "/maps";
  ASSERT_EQ(RunTool({QM_MAPBUILD, osm, "--out", maps},
                root + "/mapbuild.txt", 60000),
            0)
      << ReadText(root + "/mapbuild.txt");
  const std::string mapPath = maps + "/neubrandenburg.mlp";
  ASSERT_TRUE(fs::exists(mapPath));

  // Six tenths of a lap at 40 km/h after a minute without a fix, so that the
  // drive ends away from where it began; half a minute standing there. The
  // navigator takes the newest fix whenever it is ready for one, so at the
  // pace played below it sees the standing car for more than a second.
  const std::string log = root + "/drive.nmea";
  ASSERT_EQ(RunTool({QM_NMEADRIVE, "--laps", "0.6", "--lead", "60", "--park", "30", "--out", log}, root + "/drive.txt", 10000), 0);
  ASSERT_EQ(RunTool({QM_NMEAPLAY, "--decode", log}, root + "/decoded.txt", 10000), 0);
  int32_t endX = 0, endY = 0;
  ASSERT_TRUE(LastValidPosition(ReadText(root + "/decoded.txt"), endX, endY));

  const std::string port = root + "/gps";
  WriteStartState(mapPath, port, home + "/quilmst.bin");
  // Where the map shows the town before the drive: the saved view is unset.
  ASSERT_TRUE(LoadStateFrom((home + "/quilmst.bin").c_str()));
  ASSERT_EQ(catalogue.count, 1);
  ASSERT_EQ(catalogue.entries[0].viewSaved, 0);

  // The receiver: the log played 25 times faster than it was recorded
  // (2.4 s without a fix, 6.8 s of driving, 1.2 s standing).
  player = Spawn({QM_NMEAPLAY, log, "--pty", port, "--speed", "25"}, {}, root + "/nmeaplay.txt");
  ASSERT_GT(player, 0);
  for (int i = 0; i < 250 && !fs::is_symlink(port); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::is_symlink(port)) << ReadText(root + "/nmeaplay.txt");

  navigator = Spawn({QM_QUILLMERE}, Environment(port), root + "/quillmere.txt");
  ASSERT_GT(navigator, 0);

  // The player ends with the log; the navigator keeps running meanwhile.
  EXPECT_EQ(WaitFor(player, 20000), 0) << ReadText(root + "/nmeaplay.txt");
  ASSERT_EQ(WaitFor(navigator, 0), -1) << "the navigator ended during the drive: "
                                       << ReadText(root + "/quillmere.txt");
  // Ended as the system ends it: the state is saved on the way out.
  kill(navigator, SIGTERM);
  EXPECT_EQ(WaitFor(navigator, 10000), 0) << ReadText(root + "/quillmere.txt");

  ResetStateToDefaults();
  InitMapSet();
  ASSERT_TRUE(LoadStateFrom((home + "/quilmst.bin").c_str()));
  // The last GPS position is where the drive ended (within the rounding of
  // the log's thousandths of a minute).
  EXPECT_NEAR(settings.lastGpsX, endX, 3);
  EXPECT_NEAR(settings.lastGpsY, endY, 3);
  // The map followed the vehicle there.
  ASSERT_EQ(catalogue.count, 1);
  const CatalogueEntry& e = catalogue.entries[0];
  EXPECT_EQ(e.viewSaved, 1);
  EXPECT_NEAR(e.viewX, settings.lastGpsX, 2);
  EXPECT_NEAR(e.viewY, settings.lastGpsY, 2);
  EXPECT_NE(e.map, 0u);
  ResetMapSet();
}

}  // namespace
