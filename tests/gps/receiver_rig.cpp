/*
 * Gives the GPS tests a controllable clock, a simulated receiver behind a pair of linked
 * terminals, and a pump for notifications. The clock and the pump work by replacing global hooks
 * of the GPS code, so they must be installed before the code under test runs. The simulated
 * receiver writes to one terminal from its own thread, while the code under test reads the other.
 * Data shared with that thread is guarded by a mutex, and notifications are counted atomically
 * until PumpUntil handles them on the caller's thread.
 */
#include "receiver_rig.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gps/receiver.h"

extern char** environ;

// Cut to 32 bits, so it wraps after about 49.7 days; unsigned subtraction of two readings still
// gives the right interval across the wrap.
uint32_t NowMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
// Keeps the functions the hooks held at start-up, so that Remove can put them back and Sleep can
// still wait for real.
uint32_t (*const realTicks)() = gpsTicks;
void (*const realSleep)(uint32_t) = gpsSleep;
std::atomic<uint32_t> skipOrigin{0}, skipStart{0}, skipped{0};
std::atomic<bool> skipping{false};
}  // namespace

// Sets the clock's values before the hooks point at it, so the first reading already begins at
// start.
void SkipClock::Install(uint32_t start) {
  skipOrigin = NowMs();
  skipStart = start;
  skipped = 0;
  skipping = false;
  gpsTicks = Ticks;
  gpsSleep = Sleep;
}

void SkipClock::Remove() {
  gpsTicks = realTicks;
  gpsSleep = realSleep;
}

void SkipClock::Skip(bool on) { skipping = on; }

void SkipClock::Advance(uint32_t ms) { skipped += ms; }

// Real time since Install plus whatever was skipped: start 5000, 200 ms elapsed and Advance(1000)
// give 6200. The sum wraps at 32 bits, so a start of 4294967000 reaches 0 after 296 ms.
uint32_t SkipClock::Ticks() { return skipStart + (NowMs() - skipOrigin) + skipped; }

void SkipClock::Sleep(uint32_t ms) {
  if (!skipping) {
    realSleep(ms);
    return;
  }
  // A short real pause lets other threads run, while the clock still moves on by the full time
  // asked for.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  skipped += ms;
}

pid_t SpawnProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the caller's strings and are not copies; argv must hold at least the
  // program name.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Allows about two seconds (100 polls of 20 ms) after SIGTERM, then kills. Either way the child is
// reaped and pid becomes -1, so a second call does nothing.
void StopProgram(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  for (int i = 0; i < 100; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
}

bool ProgramOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    // After the last entry, start passes the end and the loop stops: for "/usr/bin:/bin", 13
    // characters long, it goes 0, 9, 14.
    start = end + 1;
  }
  return false;
}

std::string MakeTempFolder() {
  std::string t = (std::filesystem::temp_directory_path() / "qmgpsXXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated copy.
  // Failure gives an empty string, which RemoveTree ignores.
  std::vector<char> buffer(t.begin(), t.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return std::string();
  return buffer.data();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

bool SocatPair::Start() {
  gps = folder + "/gps";
  feed = folder + "/feed";
  pid = SpawnProgram({"socat", "pty,rawer,link=" + gps, "pty,rawer,link=" + feed});
  if (pid < 0) return false;
  // socat creates the links some time after it starts, so both are awaited for up to three
  // seconds. On a timeout pid stays set and Stop is still needed.
  for (int i = 0; i < 150; i++) {
    struct stat st;
    if (stat(gps.c_str(), &st) == 0 && stat(feed.c_str(), &st) == 0) return true;
    usleep(20000);
  }
  return false;
}

void SocatPair::Stop() { StopProgram(pid); }

// The terminal's speed constants are codes, not rates, hence the table; a speed not listed gives
// 0.
static uint32_t BaudOf(speed_t s) {
  switch (s) {
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

bool FakeReceiver::Start() {
  // Non-blocking, so the one thread can alternate between writing and reading without getting
  // stuck in either. The thread takes over both descriptors and closes them when it ends.
  int feedFd = open(feedPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (feedFd < 0) return false;
  int watchFd = -1;
  if (onlyAtBaud) {
    watchFd = open(gpsPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (watchFd < 0) {
      close(feedFd);
      return false;
    }
  }
  stop = false;
  thread = std::thread([this, feedFd, watchFd] {
    uint32_t lastWrite = 0;
    while (!stop) {
      bool send = true;
      if (watchFd >= 0) {
        termios t;
        uint32_t baud = tcgetattr(watchFd, &t) == 0 ? BaudOf(cfgetospeed(&t)) : 0;
        {
          std::lock_guard<std::mutex> lock(mutex);
          // Only changes are recorded: polls seeing 4800, 4800, 9600 leave 4800, 9600.
          if (speeds.empty() || speeds.back() != baud) speeds.push_back(baud);
        }
        send = baud == onlyAtBaud;
      }
      uint32_t now = NowMs();
      if (send && now - lastWrite >= uint32_t(intervalMs)) {
        std::string bytes = next ? next() : std::string();
        size_t done = 0;
        // A write may take part of the bytes or none when the terminal is full, so it resumes at
        // done. Testing stop here keeps Stop from waiting on a reader that has gone.
        while (done < bytes.size() && !stop) {
          ssize_t n = write(feedFd, bytes.data() + done, bytes.size() - done);
          if (n > 0) done += size_t(n);
          else usleep(5000);
        }
        lastWrite = now;
      }
      char buffer[512];
      ssize_t n;
      while ((n = read(feedFd, buffer, sizeof buffer)) > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(buffer, size_t(n));
      }
      usleep(10000);
    }
    close(feedFd);
    if (watchFd >= 0) close(watchFd);
  });
  return true;
}

void FakeReceiver::Stop() {
  stop = true;
  // After the join nothing more is sent or recorded; the check allows a call without a started
  // thread.
  if (thread.joinable()) thread.join();
}

std::string FakeReceiver::Received() {
  std::lock_guard<std::mutex> lock(mutex);
  return received;
}

std::vector<uint32_t> FakeReceiver::Speeds() {
  std::lock_guard<std::mutex> lock(mutex);
  return speeds;
}

// The hook may run on another thread, so this count is atomic; notified changes only in
// InstallPump and PumpUntil.
static std::atomic<int> posted{0};
static int notified = 0;

void InstallPump() {
  posted = 0;
  notified = 0;
  gpsHooks.postNotify = [] {
    posted++;
    return true;
  };
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  uint32_t start = NowMs();
  for (;;) {
    while (posted > 0) {
      // Taken off before the handler runs, so a notification posted meanwhile is counted and
      // handled in the same loop.
      posted--;
      notified++;
      OnGpsNotify();
    }
    // Tested after pending notifications and before the timeout, so even a timeout of 0 handles
    // what is waiting and checks once.
    if (done()) return true;
    if (int(NowMs() - start) >= timeoutMs) return false;
    usleep(10000);
  }
}

int NotifyCount() { return notified; }

int FreeLocalPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back; if either call
  // fails the result is -1.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}
