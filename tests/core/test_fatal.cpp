// Messages, the wait cursor, the busy box, the guarded allocator and Fatal.
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "core_test_util.h"

// Drives the error, memory and waiting services through their global hooks and compares what
// reaches those hooks. FatalTrap records boxes and throws ProgramEnded in place of ending the
// process; HeapCounter counts live blocks and can refuse large requests. Fatal has two ways out: a
// message followed by the end of the program, or a RouteFailure exception while routeFailureMode
// is set. Hooks, flags and the wait depth are shared by all tests, so a test that changes them
// must put them back.
TEST(Fatal, InternalErrorShowsItsCodeAndEndsTheProgram) {
  FatalTrap trap;
  try {
    Fatal(3635);
    FAIL();
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, 3635);
  }
  ASSERT_EQ(FatalTrap::Messages().size(), 1u);
  EXPECT_EQ(FatalTrap::Messages()[0].kind, MessageError);
  EXPECT_EQ(FatalTrap::Messages()[0].caption, "Quillmere");
  EXPECT_EQ(FatalTrap::Messages()[0].text, "Should not occur error. Code = 3635");
}

// Without a hook the process ends, and always with a failure status: 3072 is
// a multiple of 256 and must not read as success.
TEST(FatalDeathTest, EndsTheProcessWithAFailureStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit status keeps just the low eight bits: passed on unchanged, 512 (2 * 256) would also
  // read as 0, while 777 would arrive as 9.
  for (int32_t code : {3710, 3072, 512, 777}) {
    EXPECT_EXIT(
        {
          endProgramHook = nullptr;
          Fatal(code);
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "")
        << "code " << code;
  }
}

TEST(Fatal, OutOfMemoryCodeHasItsOwnMessage) {
  FatalTrap trap;
  EXPECT_THROW(Fatal(777), ProgramEnded);
  ASSERT_EQ(FatalTrap::Messages().size(), 1u);
  EXPECT_EQ(FatalTrap::Messages()[0].text,
            "Insufficient Memory. Try closing applications or running again with fewer maps open.");
}

TEST(Fatal, DuringARouteComputationUnwindsWithoutAMessage) {
  FatalTrap trap;
  routeFailureMode = true;
  try {
    Fatal(8055);
    FAIL();
  } catch (const RouteFailure& f) {
    EXPECT_EQ(f.code, 8055);
  }
  EXPECT_TRUE(FatalTrap::Messages().empty());
  routeFailureMode = false;
  // The same code now takes the ordinary path with one message, so the flag decides the way out,
  // not the code.
  EXPECT_THROW(Fatal(8055), ProgramEnded);
  EXPECT_EQ(FatalTrap::Messages().size(), 1u);
}

TEST(Allocator, FailureOutsideARouteFreesTheReserveAndReports777) {
  FatalTrap trap;
  HeapCounter heap;
  ASSERT_TRUE(EnsureMemoryReserve());
  EXPECT_TRUE(MemoryReserveHeld());
  // Set after the reserve is held. HeapCounter then refuses the 1 GiB request itself, so the
  // failure does not depend on the machine's memory, while requests up to 1 MiB still succeed.
  HeapCounter::FailAbove() = 1 << 20;
  try {
    Allocate(size_t(1) << 30);
    FAIL();
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, 777);
  }
  EXPECT_FALSE(MemoryReserveHeld());
  ASSERT_EQ(FatalTrap::Messages().size(), 1u);
  EXPECT_NE(FatalTrap::Messages()[0].text.find("Insufficient Memory"), std::string::npos);
  HeapCounter::FailAbove() = 0;
}

TEST(Allocator, FailureDuringARouteKeepsTheReserve) {
  FatalTrap trap;
  HeapCounter heap;
  ASSERT_TRUE(EnsureMemoryReserve());
  HeapCounter::FailAbove() = 1 << 20;
  routeFailureMode = true;
  void* block = Allocate(16);
  try {
    // The refused request leaves the old block untouched, and the exception skips the assignment,
    // so block still points to the 16 bytes freed below.
    block = Reallocate(block, size_t(1) << 30);
    FAIL();
  } catch (const RouteFailure& f) {
    EXPECT_EQ(f.code, 777);
  }
  routeFailureMode = false;
  EXPECT_TRUE(MemoryReserveHeld());
  EXPECT_TRUE(FatalTrap::Messages().empty());
  FreeAndClear(block);
  EXPECT_EQ(block, nullptr);
  HeapCounter::FailAbove() = 0;
}

TEST(Allocator, ZeroedReallocatedAndFreed) {
  HeapCounter heap;
  uint8_t* p = static_cast<uint8_t*>(AllocateZeroed(100));
  for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], 0);
  p[99] = 7;
  p = static_cast<uint8_t*>(Reallocate(p, 5000));
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(Reallocate(p, 0), nullptr);  // size 0 frees
  // The count drops only in HeapCounter::Free, so 0 here also shows that the size 0 call went
  // through the free hook.
  EXPECT_EQ(heap.live(), 0);
  char* none = nullptr;
  FreeAndClear(none);  // null is fine
}

TEST(Allocator, ReserveProbeFailsWhenMemoryIsShort) {
  HeapCounter heap;
  HeapCounter::FailAbove() = 100000;  // the 114,688-byte probe cannot be had
  EXPECT_FALSE(EnsureMemoryReserve());
  // A limit of 0 switches the refusal off, so the same call can now succeed.
  HeapCounter::FailAbove() = 0;
  EXPECT_TRUE(EnsureMemoryReserve());
}

// Cursor changes and boxes share one log, so their order relative to each other can be checked.
static std::vector<std::string> cursorLog;
static void LogCursor(bool show) { cursorLog.push_back(show ? "hourglass" : "arrow"); }
static bool LogBox(MessageKind, const char*, const char* text) {
  cursorLog.push_back(std::string("box:") + text);
  return true;
}

TEST(WaitCursor, NestingAndSuspensionDuringMessages) {
  WaitCursorHook oldCursor = waitCursorHook;
  MessageBoxHook oldBox = messageBoxHook;
  waitCursorHook = LogCursor;
  messageBoxHook = LogBox;
  cursorLog.clear();
  waitDepth = 0;
  Wait(1);
  Wait(1);
  Wait(0);
  EXPECT_EQ(waitDepth, 1);  // two raises, one lowering: still waiting
  ShowInfo("Map opened");
  EXPECT_EQ(waitDepth, 1);
  Wait(-1);
  EXPECT_EQ(waitDepth, 0);
  Wait(0);
  EXPECT_EQ(waitDepth, 0);  // never below 0
  ShowInfo("idle");
  // The two raises log a single hourglass. The first box has an arrow before it and an hourglass
  // after it because a wait is still pending; after the idle box no hourglass returns.
  std::vector<std::string> expect = {"hourglass", "arrow", "box:Map opened", "hourglass",
                                     "arrow", "arrow", "box:idle"};
  // EXPECT, not ASSERT: a mismatch must not skip restoring the hooks below.
  EXPECT_EQ(cursorLog, expect);
  waitCursorHook = oldCursor;
  messageBoxHook = oldBox;
}

TEST(Messages, FormsAndLimits) {
  FatalTrap trap;
  ShowInfoWith("Unable to open %s now", "x.mlp");
  ShowInfoWithNumber("%s maps", -3);
  // 400 characters go in and 300 come out, as checked below.
  ShowWarning(std::string(400, 'w').c_str());
  FatalTrap::Answer() = true;
  EXPECT_TRUE(ConfirmDelete("Home"));
  FatalTrap::Answer() = false;
  EXPECT_FALSE(ConfirmRestoreDefaults());
  auto& m = FatalTrap::Messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].text, "Unable to open x.mlp now");
  EXPECT_EQ(m[0].kind, MessageInfo);
  EXPECT_EQ(m[1].text, "-3 maps");
  EXPECT_EQ(m[2].kind, MessageWarning);
  EXPECT_EQ(m[2].text.size(), 300u);
  EXPECT_EQ(m[3].text, "Are you sure you want to delete \"Home\" ?");
  EXPECT_EQ(m[3].kind, MessageQuestion);
  EXPECT_EQ(m[4].text, "Restore Defaults?");
}

static int busySteps;
// Calls 1 and 2 return false and call 3 returns true. The loop below asks before it counts a step,
// so done stops at 2.
static bool CancelAfterTwo(const char*) { return ++busySteps > 2; }

TEST(BusyBox, CancelStopsTheWorkAtItsNextStep) {
  BusyBoxHooks old = busyBoxHooks;
  EXPECT_FALSE(UpdateBusyBox("headless never cancels"));
  busyBoxHooks.update = CancelAfterTwo;
  busySteps = 0;
  OpenBusyBox(nullptr, "...Making Category List  Please Wait", 0);
  int done = 0;
  for (int step = 0; step < 10; step++) {
    if (UpdateBusyBox(nullptr)) break;
    done++;
  }
  CloseBusyBox();
  EXPECT_EQ(done, 2);
  busyBoxHooks = old;
}

TEST(ProgramLock, RecursiveAndExclusive) {
  LockProgram();
  LockProgram();  // the same thread may enter again
  UnlockProgram();
  UnlockProgram();
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&counter] {
      for (int i = 0; i < 20000; i++) {
        ProgramLockGuard guard;
        // Reading and writing in separate steps lets threads overwrite each other's updates if the
        // lock fails to exclude them; the total would then fall short of 4 * 20000.
        long v = counter;
        counter = v + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}
