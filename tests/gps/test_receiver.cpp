// The receiver over pseudo-terminals: port scan and baud detection, the
// watchdog, the receive buffer, the handshake, the notifications and their
// fan-out, and the gpsd pseudo-port against a real daemon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "platform/base/registry.h"
#include "platform/serial/serial.h"
#include "receiver_rig.h"

namespace {

const char kRmcA[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
const char kRmcB[] = "$GPRMC,123520,A,4807.538,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
constexpr int32_t kXA = 980253;

std::vector<int> sounds;
int follows = 0, firstFixes = 0, logged = 0, guidance = 0;
std::vector<std::string> fanOut;

void ResetHooks() {
  gpsHooks = GpsHooks{};
  InstallPump();
  sounds.clear();
  fanOut.clear();
  follows = firstFixes = logged = guidance = 0;
  gpsHooks.queueSound = [](int s) {
    sounds.push_back(s);
    fanOut.push_back("sound");
  };
  gpsHooks.soundQueueEmpty = [] { return true; };
  gpsHooks.guidanceUpdate = [] {
    guidance++;
    fanOut.push_back("guidance");
  };
  gpsHooks.followFix = [](bool first) {
    follows++;
    if (first) firstFixes++;
    fanOut.push_back("follow");
  };
  gpsHooks.logFix = [] {
    logged++;
    fanOut.push_back("log");
  };
  gpsHooks.refreshStatus = [](void*) { fanOut.push_back("status"); };
}

// The reader thread's own clock, kept so that a test that runs it on a
// clock of its own can put it back.
uint32_t (*const realTicks)() = gpsTicks;

int CountSound(int s) {
  int n = 0;
  for (int v : sounds) n += v == s;
  return n;
}

class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramOnPath("socat")) GTEST_SKIP() << "socat is not installed";
    folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    socat.folder = folder;
    // The registry (which may limit a scan) is the test's own, not the user's.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ASSERT_TRUE(socat.Start());
    ResetHooks();
    ResetStateToDefaults();
    settings.useMetric = 1;
    settings.logData = 1;
    gpsReceiver.statusWindow = nullptr;
    gpsReceiver.waitForFix = false;
    gpsReceiver.playback = false;
    gpsViewCentre = [] { return MapPoint{0, 0}; };
  }
  void TearDown() override {
    StopGpsNow();
    sentenceObserver = nullptr;
    SkipClock::Remove();
    gpsTicks = realTicks;
    fake.Stop();
    socat.Stop();
    RemoveTree(folder);
    unsetenv("QUILLMERE_SERIAL");
    unsetenv("XDG_CONFIG_HOME");
    gpsHooks = GpsHooks{};
  }
  void StartFake(std::function<std::string()> next, uint32_t onlyAtBaud = 0) {
    fake.feedPath = socat.feed;
    fake.gpsPath = socat.gps;
    fake.onlyAtBaud = onlyAtBaud;
    fake.next = std::move(next);
    ASSERT_TRUE(fake.Start());
  }
  void Configure(const std::string& port, uint32_t baud) {
    state.gpsPortName = port.c_str();
    settings.gpsBaudRate = baud;
  }
  std::string folder;
  SocatPair socat;
  FakeReceiver fake;
};

TEST_F(Receiver, AutoDetectFindsThePortAndTheBaudRate) {
  // Three listed ports that do not open, then the receiver at 9600 baud.
  std::string ports = folder + "/p0:" + folder + "/p1:" + folder + "/p2:" + socat.gps;
  setenv("QUILLMERE_SERIAL", ports.c_str(), 1);
  Configure("", 0);
  StartFake([] { return std::string(kRmcA); }, 9600);
  static std::vector<std::string> shown;
  shown.clear();
  static bool (*pumpPost)() = gpsHooks.postNotify;
  pumpPost = gpsHooks.postNotify;
  // What the status would show at each notification of the reader thread.
  gpsHooks.postNotify = [] {
    shown.push_back(GpsStateText().c_str());
    return pumpPost();
  };
  uint32_t start = NowMs();
  ASSERT_TRUE(StartGps());
  EXPECT_TRUE(PumpUntil([] { return uiFix.valid == 1; }, 20000));
  uint32_t took = NowMs() - start;
  EXPECT_STREQ(state.gpsPortName.c_str(), socat.gps.c_str());
  EXPECT_EQ(settings.gpsBaudRate, 9600u);
  // 4800 and 57600 each waited their 3 s before 9600 was tried.
  EXPECT_GE(took, 5900u);
  std::vector<uint32_t> speeds = fake.Speeds();
  std::vector<uint32_t> tried;
  for (uint32_t s : speeds)
    if (s == 4800 || s == 57600 || s == 9600) tried.push_back(s);
  EXPECT_EQ(tried, (std::vector<uint32_t>{4800, 57600, 9600}));
  // The status showed the port while its baud rates were tried.
  std::string checking = "Checking " + socat.gps;
  EXPECT_NE(std::find(shown.begin(), shown.end(), checking), shown.end()) << checking;
  EXPECT_EQ(gpsReceiver.state.load(), GpsRunning);
  // Each handshake sent the initialisation string.
  std::string sent = fake.Received();
  EXPECT_NE(sent.find("$PRWIINIT,V,,,"), std::string::npos);
  EXPECT_NE(sent.find("DEZAVU"), std::string::npos);
  EXPECT_EQ(CountSound(SoundFixAcquired), 1);
  EXPECT_EQ(firstFixes, 1);
  EXPECT_EQ(uiFix.x, kXA);
  EXPECT_EQ(settings.lastGpsX, kXA);
}

// The tick at which the reader first told of a receiver not responding.
std::atomic<uint32_t> notRespondingTick{0};
std::atomic<bool> notRespondingSeen{false};

TEST_F(Receiver, SilenceIsNotRespondingUntilDataReturn) {
  SkipClock::Install(0x10000000u);
  Configure(socat.gps, 4800);
  StartFake([] { return std::string(kRmcA); });
  notRespondingSeen = false;
  static bool (*pumpPost)() = gpsHooks.postNotify;
  pumpPost = gpsHooks.postNotify;
  gpsHooks.postNotify = [] {
    if (gpsReceiver.state == GpsNotResponding && !notRespondingSeen.exchange(true))
      notRespondingTick = gpsTicks();
    return pumpPost();
  };
  ASSERT_TRUE(StartGps());
  ASSERT_TRUE(PumpUntil([] { return uiFix.valid == 1; }, 5000));
  EXPECT_EQ(gpsReceiver.state.load(), GpsRunning);
  // The receiver goes away with its terminal.
  fake.Stop();
  socat.Stop();
  // From here the reader's waits through the silence are skipped, not slept.
  SkipClock::Skip(true);
  ASSERT_TRUE(PumpUntil([] { return gpsReceiver.state == GpsNotResponding; }, 10000));
  ASSERT_TRUE(PumpUntil([] { return notRespondingSeen.load(); }, 1000));
  // Declared after 6 s of the reader's time without a sentence (its sleeps
  // are 300 ms; the rest is the real time the steps took).
  uint32_t after = notRespondingTick - gpsReceiver.lastSentenceTime;
  EXPECT_GE(after, 6000u);
  EXPECT_LE(after, 7500u);
  EXPECT_TRUE(PumpUntil([] { return uiFix.valid == 0; }, 1000));
  EXPECT_EQ(uiFix.x, kXA);  // the last good position stays
  EXPECT_EQ(CountSound(SoundFixLost), 1);
  // It comes back: the next retry reopens the port and hands shake.
  ASSERT_TRUE(socat.Start());
  fake.stop = false;
  StartFake([] { return std::string(kRmcB); });
  EXPECT_TRUE(PumpUntil([] { return uiFix.valid == 1 && gpsReceiver.state == GpsRunning; }, 12000));
  EXPECT_EQ(uiFix.y, NmeaToMapUnits(48075380, false));
  EXPECT_EQ(CountSound(SoundFixLost), 1);
  EXPECT_EQ(CountSound(SoundFixAcquired), 2);
}

TEST_F(Receiver, AFullBufferWithoutALineIsDropped) {
  Configure(socat.gps, 4800);
  std::atomic<int> phase{0};
  StartFake([&] {
    if (phase == 0) return std::string(kRmcA);
    if (phase == 1) {
      phase = 2;
      std::string run(3000, 'x');
      run[0] = '$';
      for (int i = 7; i < 3000; i += 97) run[size_t(i)] = 0;
      return run;
    }
    return std::string(kRmcB);
  });
  ASSERT_TRUE(StartGps());
  ASSERT_TRUE(PumpUntil([] { return uiFix.valid == 1 && uiFix.x == kXA; }, 5000));
  phase = 1;
  EXPECT_TRUE(PumpUntil([] { return uiFix.y == NmeaToMapUnits(48075380, false); }, 5000));
  EXPECT_EQ(gpsReceiver.state.load(), GpsRunning);
}

TEST_F(Receiver, AReadBeginningWithAnotherSentenceIsNoHandshake) {
  std::atomic<bool> plain{false};
  StartFake([&] {
    if (plain) return std::string(kRmcA);
    return "$PMGNST,02.12,3,T,534,05.0,+03327,00*40\r\n" + std::string(kRmcA);
  });
  static char buffer[kReceiveBufferSize];
  gpsReceiver.buffer = buffer;
  gpsReceiver.writePos = 0;
  gpsReceiver.stopRequest = 0;
  gpsReceiver.currentPort = socat.gps.c_str();
  gpsReceiver.currentBaud = 4800;
  std::memset(&liveFix, 0, sizeof liveFix);
  ASSERT_TRUE(OpenPort());
  EXPECT_FALSE(Handshake(1500));
  EXPECT_EQ(liveFix.valid, 1);  // the sentence after it was parsed all the same
  EXPECT_EQ(liveFix.x, kXA);
  plain = true;
  EXPECT_TRUE(Handshake(3000));
  platform::CloseSerialPort(gpsReceiver.port);
  gpsReceiver.port = nullptr;
  gpsReceiver.buffer = nullptr;
}

TEST_F(Receiver, SatelliteCyclesAloneNotifyOnlyWithTheStatusWindowOpen) {
  Configure(socat.gps, 4800);
  StartFake([] { return std::string("$GPGSV,1,1,01,07,40,083,46*75\r\n"); });
  ASSERT_TRUE(StartGps());
  ASSERT_TRUE(PumpUntil([] { return gpsReceiver.state == GpsRunningNoFix; }, 5000));
  PumpUntil([] { return false; }, 500);
  int before = NotifyCount();
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(NotifyCount(), before);
  static int statusWindow;
  gpsReceiver.statusWindow = &statusWindow;
  follows = 0;
  before = NotifyCount();
  PumpUntil([] { return false; }, 1500);
  EXPECT_GE(NotifyCount() - before, 4);
  EXPECT_EQ(follows, 0);  // the status window takes the fix instead of the map
  gpsReceiver.statusWindow = nullptr;
}

TEST_F(Receiver, StopRequestEndsTheThreadAndASecondOneBeeps) {
  Configure(socat.gps, 4800);
  StartFake([] { return std::string(kRmcA); });
  static int beeps;
  beeps = 0;
  gpsHooks.beep = [] { beeps++; };
  ASSERT_TRUE(StartGps());
  ASSERT_TRUE(PumpUntil([] { return uiFix.valid == 1; }, 5000));
  RequestGpsStop();
  EXPECT_EQ(gpsReceiver.state.load(), GpsStopping);
  RequestGpsStop();
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(PumpUntil([] { return gpsReceiver.state == GpsNotRunning; }, 5000));
  EXPECT_FALSE(gpsReceiver.running.load());
  EXPECT_EQ(uiFix.valid, 0);
  EXPECT_EQ(liveFix.x, 0);
}

// The tick counter wraps from 2^32 - 1 to 0 four seconds into the reader's
// run. The reader's clock runs with the real one and, once its loop has begun,
// moves on 900 ms more at every sentence (a receiver sends one every 100 ms),
// so that its seconds pass about ten times as fast while it never sees a
// silence. Sped up from the start, a handshake slowed by a busy machine could
// take the clock past the wrap before the loop's first reset.
constexpr uint32_t kClockStart = 0xFFFFFFFFu - 4000;
constexpr uint32_t kTicksPerSentence = 900;
std::atomic<bool> speedUp{false};
void AdvanceAtSentence(const char*) {
  if (speedUp) SkipClock::Advance(kTicksPerSentence);
}
std::mutex awakeMutex;
std::vector<uint32_t> awakeTimes;

TEST_F(Receiver, TheIdleTimerIsResetEveryTenSecondsAcrossTheClockWrap) {
  Configure(socat.gps, 4800);
  settings.disableAutoPowerOff = 1;
  fake.intervalMs = 100;
  StartFake([] { return std::string(kRmcA); });
  awakeTimes.clear();
  gpsHooks.keepAwake = [] {
    std::lock_guard<std::mutex> lock(awakeMutex);
    awakeTimes.push_back(gpsTicks());
  };
  SkipClock::Install(kClockStart);
  speedUp = false;
  sentenceObserver = AdvanceAtSentence;
  ASSERT_TRUE(StartGps());
  ASSERT_TRUE(PumpUntil([] { return uiFix.valid == 1; }, 3000));
  ASSERT_TRUE(PumpUntil(
      [] {
        std::lock_guard<std::mutex> lock(awakeMutex);
        return !awakeTimes.empty();
      },
      3000));
  speedUp = true;
  // Until 16 s of the reader's time after the wrap.
  EXPECT_TRUE(PumpUntil([] { return gpsTicks() > 16000 && gpsTicks() < 0x80000000u; }, 8000));
  std::vector<uint32_t> times;
  {
    std::lock_guard<std::mutex> lock(awakeMutex);
    times = awakeTimes;
  }
  ASSERT_GE(times.size(), 2u);
  EXPECT_GE(times.front(), kClockStart);  // at once, before the wrap
  EXPECT_LT(times.back(), 0x80000000u);   // and again after it
  for (size_t i = 1; i < times.size(); i++)
    EXPECT_GE(times[i] - times[i - 1], 10000u) << i;
  // The wrap is no silence: the receiver kept running with its fix.
  EXPECT_EQ(gpsReceiver.state.load(), GpsRunning);
  EXPECT_EQ(CountSound(SoundFixLost), 0);
  EXPECT_EQ(uiFix.valid, 1);
  // Without "Disable Auto Power Off" the idle timer is left alone (for 12 s
  // of the reader's time).
  settings.disableAutoPowerOff = 0;
  PumpUntil([] { return false; }, 200);
  size_t before;
  {
    std::lock_guard<std::mutex> lock(awakeMutex);
    before = awakeTimes.size();
  }
  const uint32_t from = gpsTicks();
  EXPECT_TRUE(PumpUntil([from] { return gpsTicks() - from >= 12000; }, 8000));
  sentenceObserver = nullptr;
  std::lock_guard<std::mutex> lock(awakeMutex);
  EXPECT_EQ(awakeTimes.size(), before);
}

// ---------------------------------------------------------------------------
// Without a pseudo-terminal

TEST(ReceiverStart, ConfiguredPortThatDoesNotOpen) {
  static std::string shown;
  shown.clear();
  MessageBoxHook saved = messageBoxHook;
  messageBoxHook = [](MessageKind, const char*, const char* text) {
    shown = text;
    return true;
  };
  ResetStateToDefaults();
  state.gpsPortName = "/nonexistent/ttyUSB9";
  EXPECT_FALSE(StartGps());
  EXPECT_EQ(shown, "GPS Port (/nonexistent/ttyUSB9) is not available");
  EXPECT_FALSE(gpsReceiver.running.load());
  EXPECT_EQ(gpsReceiver.state.load(), GpsNotRunning);
  state.gpsPortName = "";
  messageBoxHook = saved;
}

TEST(ReceiverStart, ScanWithoutAnyPortEndsQuietly) {
  std::string folder = MakeTempFolder();
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // a registry of its own
  // Ports listed that do not open, and a pattern that finds no port at all.
  const std::string lists[] = {folder + "/none0:" + folder + "/none1", folder + "/tty*"};
  for (const std::string& ports : lists) {
    setenv("QUILLMERE_SERIAL", ports.c_str(), 1);
    ResetStateToDefaults();
    ResetHooks();
    ASSERT_TRUE(StartGps());
    EXPECT_TRUE(PumpUntil([] { return !gpsReceiver.running; }, 5000)) << ports;
    EXPECT_EQ(gpsReceiver.state.load(), GpsNotRunning) << ports;
    StopGpsNow();
  }
  unsetenv("QUILLMERE_SERIAL");
  unsetenv("XDG_CONFIG_HOME");
  RemoveTree(folder);
  gpsHooks = GpsHooks{};
}

TEST(ReceiverPorts, ListKeepsTheConfiguredPortAndSortsTheRest) {
  std::string folder = MakeTempFolder();
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  setenv("QUILLMERE_SERIAL", "/dev/ttyUSB1:/dev/ttyACM0:/dev/rfcomm0:gpsd:gpsd:2948", 1);
  ResetStateToDefaults();
  StringList list;
  BuildPortList(list, true);
  std::vector<std::string> got(list.items, list.items + list.count);
  EXPECT_EQ(got, (std::vector<std::string>{"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB1", "gpsd",
                                           "gpsd:2948"}));
  state.gpsPortName = "/dev/ttyUSB1";
  BuildPortList(list, false);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list[0], "/dev/ttyUSB1");
  BuildPortList(list, true);
  got.assign(list.items, list.items + list.count);
  EXPECT_EQ(got, (std::vector<std::string>{"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB1", "gpsd",
                                           "gpsd:2948"}));  // not listed twice
  // The registry key limits an automatic scan to the first two ports.
  state.gpsPortName = "";
  ASSERT_TRUE(platform::RegCreateKey(platform::RegLocalMachine,
                                     "Software\\Microsoft\\Shell\\Rai\\:MSCPROG"));
  BuildPortList(list, false);
  got.assign(list.items, list.items + list.count);
  EXPECT_EQ(got, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1"}));
  BuildPortList(list, true);
  EXPECT_EQ(list.count, 5);
  unsetenv("QUILLMERE_SERIAL");
  unsetenv("XDG_CONFIG_HOME");
  RemoveTree(folder);
}

TEST(ReceiverNotify, AtMostOneOutstandingAndTheFanOutOrder) {
  ResetStateToDefaults();
  ResetHooks();
  settings.logData = 1;
  settings.speedAlert = 1;
  settings.speedAlertLimit = 30;
  gpsReceiver.running = true;
  gpsReceiver.stopRequest = 0;
  gpsReceiver.state = GpsRunning;
  gpsReceiver.statusWindow = nullptr;
  std::memset(&uiFix, 0, sizeof uiFix);
  Notify(false);
  Notify(false);
  EXPECT_TRUE(gpsReceiver.notificationPending);
  liveFix = GpsFix{kXA, 5346367, 1, 0, 500, 40, 40, 84, 84};
  fanOut.clear();
  ASSERT_TRUE(PumpUntil([] { return true; }, 0));
  EXPECT_EQ(NotifyCount(), 1);
  EXPECT_FALSE(gpsReceiver.notificationPending);
  EXPECT_EQ(fanOut, (std::vector<std::string>{"sound", "sound", "guidance", "follow", "log"}));
  EXPECT_EQ(sounds, (std::vector<int>{SoundFixAcquired, SoundSpeedAlert}));
  EXPECT_EQ(firstFixes, 1);
  EXPECT_EQ(settings.lastGpsX, kXA);
  EXPECT_EQ(std::memcmp(&uiFix, &liveFix, sizeof uiFix), 0);
  // Losing the fix keeps the last good position in the user's copy.
  liveFix.valid = 0;
  liveFix.x = 0;
  Notify(false);
  fanOut.clear();
  sounds.clear();
  PumpUntil([] { return true; }, 0);
  EXPECT_EQ(sounds, (std::vector<int>{SoundFixLost}));
  EXPECT_EQ(uiFix.valid, 0);
  EXPECT_EQ(uiFix.x, kXA);
  // While checking ports the map does not follow; the status window takes it.
  gpsReceiver.state = GpsChecking;
  fanOut.clear();
  Notify(false);
  PumpUntil([] { return true; }, 0);
  EXPECT_EQ(fanOut, (std::vector<std::string>{"guidance", "log"}));
  static int window;
  gpsReceiver.statusWindow = &window;
  fanOut.clear();
  Notify(false);
  PumpUntil([] { return true; }, 0);
  EXPECT_EQ(fanOut, (std::vector<std::string>{"guidance", "status", "log"}));
  gpsReceiver.statusWindow = nullptr;
  gpsReceiver.running = false;
  gpsReceiver.state = GpsNotRunning;
  gpsHooks = GpsHooks{};
}

// The reader thread ends while the user-interface thread is between its
// look at the stop request and its taking of the pending notification: the
// thread's last notification found one pending and was not posted, so the
// stop is completed through another one.
TEST(ReceiverNotify, AThreadEndingDuringTheHandOverStillCompletesTheStop) {
  ResetStateToDefaults();
  ResetHooks();
  std::memset(&liveFix, 0, sizeof liveFix);
  gpsReceiver.running = true;
  gpsReceiver.state = GpsRunning;
  gpsReceiver.threadEnded = false;
  gpsReceiver.notificationPending = false;
  static std::atomic<bool> locked;
  locked = false;
  Notify(false);  // a changed fix, not yet taken
  RequestGpsStop();
  // A reader thread that ends (as its last steps do) while the other side waits
  // for programLock.
  gpsReceiver.thread = new std::thread([] {
    LockProgram();
    locked = true;
    usleep(200000);
    gpsReceiver.stopRequest = 2;
    gpsReceiver.threadEnded = true;
    Notify(true);
    UnlockProgram();
  });
  while (!locked) usleep(1000);
  EXPECT_TRUE(PumpUntil([] { return !gpsReceiver.running; }, 2000));
  EXPECT_EQ(gpsReceiver.state.load(), GpsNotRunning);
  EXPECT_EQ(gpsReceiver.thread, nullptr);
  EXPECT_FALSE(gpsReceiver.notificationPending);
  StopGpsNow();
  gpsHooks = GpsHooks{};
}

// ---------------------------------------------------------------------------
// The gpsd pseudo-port against a real daemon

struct Seen {
  std::string line;
  int32_t x, y;
};
std::mutex seenMutex;
std::vector<Seen> seen;

void RecordPosition(const char* line) {
  char status[12];
  GetField(line, 2, status);
  if (std::strncmp(line + 3, "RMC", 3) != 0 || status[0] != 'A') return;
  std::lock_guard<std::mutex> lock(seenMutex);
  seen.push_back(Seen{line, liveFix.x, liveFix.y});
}

TEST_F(Receiver, GpsdPortGivesTheSameFixes) {
  if (!ProgramOnPath("gpsd")) GTEST_SKIP() << "gpsd is not installed";
  std::ifstream in(std::string(QM_DATA_DIR) + "/nmea/bradford-drive-2008.nmea", std::ios::binary);
  if (!in) GTEST_SKIP() << "no receiver log";
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line + "\r\n");
  }
  ASSERT_GT(lines.size(), 1000u);
  // The same sentences straight through the framing first.
  std::map<std::string, std::pair<int32_t, int32_t>> expected;
  {
    static char buffer[kReceiveBufferSize];
    gpsReceiver.buffer = buffer;
    gpsReceiver.writePos = 0;
    std::memset(&liveFix, 0, sizeof liveFix);
    sentenceObserver = RecordPosition;
    for (const std::string& l : lines) FeedBytes(l.data(), int64_t(l.size()));
    sentenceObserver = nullptr;
    gpsReceiver.buffer = nullptr;
    for (const Seen& s : seen) expected[s.line] = {s.x, s.y};
    seen.clear();
    ASSERT_GT(expected.size(), 500u);
  }
  int port = FreeLocalPort();
  ASSERT_GT(port, 0);
  char device[4096];
  ASSERT_NE(realpath(socat.gps.c_str(), device), nullptr);
  pid_t gpsd = SpawnProgram({"gpsd", "-N", "-n", "-b", "-S", std::to_string(port), device});
  ASSERT_GT(gpsd, 0);
  std::atomic<size_t> next{0};
  fake.intervalMs = 50;
  StartFake([&] {
    std::string bytes;
    for (int i = 0; i < 6; i++) bytes += lines[next++ % lines.size()];
    return bytes;
  });
  Configure("gpsd:" + std::to_string(port), 0);
  sentenceObserver = RecordPosition;
  // The daemon may take a moment to listen: start again until it answers.
  MessageBoxHook saved = messageBoxHook;
  messageBoxHook = [](MessageKind, const char*, const char*) { return true; };
  bool started = false;
  for (int i = 0; i < 50 && !started; i++) {
    started = StartGps();
    if (!started) PumpUntil([] { return false; }, 100);
  }
  messageBoxHook = saved;
  ASSERT_TRUE(started);
  EXPECT_TRUE(PumpUntil(
      [] {
        std::lock_guard<std::mutex> lock(seenMutex);
        return seen.size() >= 150;
      },
      20000));
  StopGpsNow();
  sentenceObserver = nullptr;
  StopProgram(gpsd);
  std::lock_guard<std::mutex> lock(seenMutex);
  int compared = 0, same = 0;
  for (const Seen& s : seen) {
    auto it = expected.find(s.line);
    if (it == expected.end()) continue;
    compared++;
    if (it->second.first == s.x && it->second.second == s.y) same++;
  }
  EXPECT_GE(compared, 150);
  EXPECT_EQ(same, compared);
  EXPECT_EQ(compared, int(seen.size()));  // every sentence came through whole
  seen.clear();
}

}  // namespace
