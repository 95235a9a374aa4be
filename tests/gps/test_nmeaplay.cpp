// nmeaplay: decoding a log with the program's own framing and parser, and
// playing a log into a pseudo-terminal that the receiver reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "receiver_rig.h"

namespace {

// The nmeaplay program is run as a separate process in its two uses. Decoding is tested by reading
// its standard output line by line; playing is tested by opening the pseudo-terminal it creates,
// first directly and then through the program's own receiver, with StartGps and the pump. In the
// receiver test the sentences are recorded by an observer on the reader thread, so the shared list
// is guarded by a mutex. Timing is checked with wide limits, because the processes run on the real
// clock.
const std::string kTool = std::string(QM_BINARY_DIR) + "/tools/nmeaplay/nmeaplay";

// The command goes through the shell, so the arguments are split at spaces. A line over 511
// characters would arrive as several entries, and a failed start gives an empty list.
std::vector<std::string> RunTool(const std::string& arguments) {
  std::vector<std::string> lines;
  std::FILE* p = popen((kTool + " " + arguments).c_str(), "r");
  if (!p) return lines;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  return lines;
}

struct Decoded {
  long sentence;
  int valid;
  double lat, lon;
  int speedKmh, course, heading, altitude, satellites;
};

// All nine columns must convert, in this order; the "#" heading line fails at the first number.
bool ReadDecoded(const std::string& line, Decoded* d) {
  return std::sscanf(line.c_str(), "%ld %d %lf %lf %d %d %d %d %d", &d->sentence, &d->valid,
                     &d->lat, &d->lon, &d->speedKmh, &d->course, &d->heading, &d->altitude,
                     &d->satellites) == 9;
}

TEST(Nmeaplay, DecodePrintsOneLinePerChangeOfTheFix) {
  std::string folder = MakeTempFolder();
  std::string log = folder + "/trip.nmea";
  {
    std::ofstream out(log, std::ios::binary);
    out << "# recorded on a test bench\r\n"
        << "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
        << "$PMGNST,02.12,3,T,534,05.0,+03327,00*40\r\n"
        << "$GPGSV,1,1,02,07,40,083,46,09,17,308,41*75\r\n"
        << "$GPGSA,A,3,07,09,,,,,,,,,,,2.0,1.0,1.7*30\r\n"
        << "$GNGGA,123520,4807.038,N,01131.000,W,0,08,0.9,545.4,M,46.9,M,,*47\r\n"
        << "$GPRMC,123521,A,4807.0";  // cut off: never complete
  }
  std::vector<std::string> lines = RunTool("--decode " + log);
  // Removed before the assertions, since a failed ASSERT leaves the test at once and the folder
  // would remain.
  RemoveTree(folder);
  // One heading and three changes: the minimum sentence, the satellites and the lost fix. The
  // sentence cut off at the end adds nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0][0], '#');
  Decoded d[3];
  for (int i = 0; i < 3; i++) ASSERT_TRUE(ReadDecoded(lines[size_t(i) + 1], &d[i])) << lines[size_t(i) + 1];
  EXPECT_EQ(d[0].sentence, 1);
  EXPECT_EQ(d[0].valid, 1);
  // One map unit is about 0.00001 degrees, so this allows the rounding to whole units and of the
  // printed decimals.
  EXPECT_NEAR(d[0].lat, 48.1173, 2e-5);
  EXPECT_NEAR(d[0].lon, 11.516667, 2e-5);
  EXPECT_EQ(d[0].speedKmh, 40);
  EXPECT_EQ(d[0].course, 84);
  EXPECT_EQ(d[0].heading, 84);
  EXPECT_EQ(d[0].satellites, 0);
  EXPECT_EQ(d[1].sentence, 2);  // the proprietary sentence is not counted
  EXPECT_EQ(d[1].satellites, 2);
  // The number counts receiver sentences, not output lines: number 3 was the summary, so the lost
  // fix is number 4.
  EXPECT_EQ(d[2].sentence, 4);  // the satellite summary changed nothing
  EXPECT_EQ(d[2].valid, 0);
  EXPECT_EQ(d[2].lat, 0);
  EXPECT_EQ(d[2].heading, -1);
  EXPECT_EQ(d[2].altitude, 545);
}

TEST(Nmeaplay, DecodeRejectsAMissingLog) {
  std::FILE* p = popen((kTool + " --decode /nonexistent/trip.nmea 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  int status = pclose(p);
  EXPECT_NE(status, 0);
}

// A log that crosses midnight, played four times faster and over and over:
// the second after 23:59:59 is 00:00:00, a quarter of a second later.
TEST(Nmeaplay, PlaysAcrossMidnightAndLoops) {
  std::string folder = MakeTempFolder();
  std::string log = folder + "/midnight.nmea";
  std::string link = folder + "/gps";
  {
    std::ofstream out(log, std::ios::binary);
    out << "$GPRMC,235959,A,4807.038,N,01131.000,E,0,0,230394,,*00\r\n"
        << "$GPRMC,000000,A,4807.538,N,01131.000,E,0,0,240394,,*00\r\n";
  }
  pid_t player = SpawnProgram({kTool, log, "--pty", link, "--speed", "4", "--loop"});
  ASSERT_GT(player, 0);
  int fd = -1;
  // The player creates the link some time after it starts; up to 100 tries 20 ms apart give it
  // about two seconds.
  for (int i = 0; i < 100 && fd < 0; i++) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling one, and O_NONBLOCK
    // keeps open and read from hanging.
    fd = open(link.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) usleep(20000);
  }
  ASSERT_GE(fd, 0);
  // Each line as it arrives, with its time.
  std::vector<std::pair<uint32_t, std::string>> arrived;
  std::string pending;
  uint32_t start = NowMs();
  while (NowMs() - start < 1800) {
    pollfd pfd{fd, POLLIN, 0};
    // The short wait lets the loop look at the clock again even when nothing arrives.
    if (poll(&pfd, 1, 50) <= 0) continue;
    char chunk[256];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) continue;
    pending.append(chunk, size_t(n));
    size_t end;
    // A read can end inside a line or hold several, so complete lines are cut from pending and the
    // rest waits for the next read.
    while ((end = pending.find('\n')) != std::string::npos) {
      arrived.push_back({NowMs(), pending.substr(0, end)});
      pending.erase(0, end + 1);
    }
  }
  close(fd);
  StopProgram(player);
  RemoveTree(folder);
  // The lines written before the terminal was opened arrive together: skip them.
  int midnights = 0, loops = 0;
  for (size_t i = 2; i < arrived.size(); i++) {
    bool before = arrived[i - 1].second.starts_with("$GPRMC,235959");
    bool after = arrived[i].second.starts_with("$GPRMC,000000");
    if (before && after) {
      midnights++;
      // A logged second should last 250 ms at this speed; 180 leaves room for scheduling. Two
      // sentences sent without a pause, as a negative time step at midnight might cause, would
      // fail.
      EXPECT_GE(arrived[i].first - arrived[i - 1].first, 180u) << i;
    }
    if (arrived[i].second.starts_with("$GPRMC,235959")) loops++;
  }
  EXPECT_GE(midnights, 2);
  EXPECT_GE(loops, 2);
}

// Guards seen, which RecordRmc fills on the reader thread while the test thread takes its size.
std::mutex seenMutex;
std::vector<std::pair<std::string, MapPoint>> seen;

// Records a sentence with the fix that stood when it was observed, and only with status A, so
// sentences without a position do not count toward the rate.
void RecordRmc(const char* line) {
  char status[12];
  GetField(line, 2, status);
  if (std::strncmp(line + 3, "RMC", 3) != 0 || status[0] != 'A') return;
  std::lock_guard<std::mutex> lock(seenMutex);
  seen.push_back({line, MapPoint{liveFix.x, liveFix.y}});
}

TEST(Nmeaplay, PlaysALogIntoTheReceiverAtItsPace) {
  std::string log = std::string(QM_DATA_DIR) + "/nmea/bradford-drive-2008.nmea";
  std::ifstream in(log, std::ios::binary);
  if (!in) GTEST_SKIP() << "no receiver log";
  std::string folder = MakeTempFolder();
  std::string link = folder + "/gps";
  pid_t player = SpawnProgram({kTool, log, "--pty", link, "--speed", "20"});
  ASSERT_GT(player, 0);
  for (int i = 0; i < 100 && access(link.c_str(), F_OK) != 0; i++) usleep(20000);
  ResetStateToDefaults();
  state.gpsPortName = link.c_str();
  settings.gpsBaudRate = 4800;
  gpsHooks = GpsHooks{};
  InstallPump();
  seen.clear();
  // Set before the reader starts and cleared only after StopGpsNow, so it does not change under a
  // running reader.
  sentenceObserver = RecordRmc;
  ASSERT_TRUE(StartGps());
  // The rate is measured from the first valid fix on, which keeps the start-up time out of it.
  EXPECT_TRUE(PumpUntil([] { return uiFix.valid == 1; }, 5000));
  uint32_t start = NowMs();
  size_t before;
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    before = seen.size();
  }
  // The condition is never true, so this simply keeps the pump running for the full two seconds.
  PumpUntil([] { return false; }, 2000);
  double seconds = (NowMs() - start) / 1000.0;
  StopGpsNow();
  sentenceObserver = nullptr;
  StopProgram(player);
  RemoveTree(folder);
  std::lock_guard<std::mutex> lock(seenMutex);
  // One fix a second in the log, twenty times faster.
  double rate = (seen.size() - before) / seconds;
  // About 20 sentences a second are expected; the limits allow 8 either way for scheduling and for
  // lines that arrive in bunches.
  EXPECT_GT(rate, 12);
  EXPECT_LT(rate, 28);
  // The fixes are those of the log, each sentence whole and in order.
  std::map<std::string, size_t> order;
  {
    std::string line;
    size_t i = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // emplace keeps the first number of a repeated text, while i still advances on each line.
      order.emplace(line, i++);
    }
  }
  ASSERT_GT(seen.size(), 20u);
  size_t last = 0;
  for (const auto& s : seen) {
    auto it = order.find(s.first);
    // The whole text must match a line of the log, so a sentence that was cut or joined to another
    // is not found.
    ASSERT_NE(it, order.end()) << s.first;
    EXPECT_GT(it->second + 1, last) << s.first;
    last = it->second + 1;
  }
}

}  // namespace
