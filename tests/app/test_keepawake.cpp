// Keeping the screen awake: the inhibition asked of a screen saver service on
// a private session bus and released again; nothing without a bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/awake/keepawake.h"
#include "tests/tempfolder.h"

namespace fs = std::filesystem;

namespace {

// A file that does not exist yet reads as an empty string, so the polling loops below can call
// this before the other process has written anything.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the child's pid without waiting for it. A program that cannot be started still yields a
// valid pid: the child ends with 127, and the caller notices only when its polling runs out.
pid_t Spawn(const std::vector<std::string>& argv, const char* out) {
  pid_t pid = fork();
  if (pid == 0) {
    if (out) {
      std::FILE* f = std::freopen(out, "w", stdout);
      (void)f;
    }
    // execvp wants a null-terminated array of mutable pointers. They point into argv, which stays
    // alive in the child until the exec replaces it.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit, not exit: the forked copy must not run the test program's exit handlers or flush its
    // buffered output a second time.
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  // For kill, 0 means the caller's own process group and -1 every process it may signal, so a
  // failed fork must not get that far.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST(KeepAwake, NothingWithoutASessionBus) {
  // Run in a child so that the process's own bus connection stays unmade.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const bool held = platform::InhibitScreenSaver("Quillmere", "GPS running");
    platform::ReleaseScreenSaver();
    // A failed expectation in the child would not reach the parent's results, so the answer
    // travels as the exit status.
    _exit(held ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KeepAwake, InhibitsAndReleasesOnTheSessionBus) {
  if (system("command -v dbus-daemon >/dev/null") != 0) GTEST_SKIP() << "no dbus-daemon";
  const fs::path dir = FreshTempFolder("qm-awake-");
  ASSERT_FALSE(dir.empty());
  const std::string addressFile = (dir / "address").string(), calls = (dir / "calls").string();
  pid_t daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, addressFile.c_str());
  std::string address;
  for (int i = 0; i < 200 && address.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    address = ReadAll(addressFile);
    // A line without its newline is still being written; it is dropped and read again on the next
    // turn, for up to 200 turns of 10 ms.
    if (!address.empty() && address.back() != '\n') address.clear();
  }
  ASSERT_FALSE(address.empty());
  address.pop_back();
  // Set before the fake service is spawned, which inherits the environment, and before this
  // process makes its first call on the bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  pid_t saver = Spawn({std::string(QM_BINARY_DIR) + "/tests/app/fake_screensaver", calls}, nullptr);
  // The service is there once a call succeeds.
  bool held = false;
  for (int i = 0; i < 300 && !held; ++i) {
    held = platform::InhibitScreenSaver("Quillmere", "GPS running");
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(held);
  EXPECT_TRUE(platform::ScreenSaverInhibited());
  EXPECT_TRUE(platform::InhibitScreenSaver("Quillmere", "again"));  // one inhibition only
  platform::ReleaseScreenSaver();
  EXPECT_FALSE(platform::ScreenSaverInhibited());
  std::string log;
  for (int i = 0; i < 200 && log.find("UnInhibit") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = ReadAll(calls);
  }
  // The exact comparison also proves that the second request stayed local: "again" would have
  // added a line.
  EXPECT_EQ(log, "Inhibit Quillmere GPS running\nUnInhibit 7\n");
  Stop(saver);
  Stop(daemon);
  fs::remove_all(dir);
}

}  // namespace
