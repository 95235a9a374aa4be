// A receiver rig for the tests: a pseudo-terminal pair from socat (the
// program opens one end, the fake receiver writes into the other), a fake
// receiver thread, a gpsd daemon, and the user-interface side's pump.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Starts a program found on the path; -1 when it cannot be started.
pid_t SpawnProgram(const std::vector<std::string>& argv);
void StopProgram(pid_t& pid);  // SIGTERM, then waits; -1 afterwards
bool ProgramOnPath(const char* name);

std::string MakeTempFolder();
void RemoveTree(const std::string& path);

// socat joins two pseudo-terminals: DIR/gps for the program, DIR/feed for
// the fake receiver.
struct SocatPair {
  std::string folder, gps, feed;
  pid_t pid = -1;
  bool Start();  // waits until both links exist
  void Stop();
};

// Writes lines into the feed end at an interval; reads back what the
// program sent. With `onlyAtBaud`, writes only while the program's end is set
// to that speed (watched through a second descriptor of that end).
struct FakeReceiver {
  std::string feedPath, gpsPath;
  uint32_t onlyAtBaud = 0;
  int intervalMs = 200;
  std::function<std::string()> next;  // the bytes of the next write

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::string received;          // what the program wrote
  std::vector<uint32_t> speeds;  // the program's speeds, as they changed
  std::thread thread;

  bool Start();  // false when an end cannot be opened
  void Stop();
  std::string Received();
  std::vector<uint32_t> Speeds();
};

// The user-interface thread's side: counts the posted notifications and
// runs OnGpsNotify for them.
void InstallPump();
// Pumps until done() or the time has passed; true when done.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
int NotifyCount();

// A free TCP port on localhost.
int FreeLocalPort();

uint32_t NowMs();

// A clock for the reader thread that can skip its idle waits: it runs with
// the real clock, and while skipping, a sleep of the reader moves it on at
// once by the time asked (after a real pause of a millisecond, so that the
// other threads run). A test can also move it on itself. Install puts it in
// gpsTicks and gpsSleep, not skipping; Remove puts the real ones back.
struct SkipClock {
  static void Install(uint32_t start);
  static void Skip(bool on);
  static void Remove();
  static void Advance(uint32_t ms);
  static uint32_t Ticks();
  static void Sleep(uint32_t ms);
};
