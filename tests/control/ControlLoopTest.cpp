// The loop's own steps: the wake event's handle and the wait step. Pauses go
// through the seam; the events and the wait are real.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "WatcherRun.h"
#include "control/ControlLoop.h"
#include "detection/DriveWatcher.h"
#include "environment/ControlSignals.h"
#include "DebugCapture.h"
#include "HandleCount.h"
#include "NamedEvent.h"
#include "PlatformOverride.h"
#include "environment/SessionUser.h"

namespace {

using namespace zr::test;
using Pauses = std::vector<unsigned long>;

class ControlLoopTest : public ::testing::Test {
 protected:
  ControlLoopTest() {
    platform.pausesAreRecorded();
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  }

  // An "offline" policy that lets the pass run to its end without a scan.
  void writeOfflinePolicy() const {
    tree.makeFolder(L"Data\\LocalSet\\offline");
    WriteUtf16File(tree.localSet() + L"\\offline\\ProtectionModControl.ini",
                   L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=3\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n");
  }
  std::size_t waitLines() const { return capture.matching(L"KVR ZRUDiskCtrl WaitForSingleObject").size(); }

  // A pass whose revert fails: in its read-back pause the thread reads the
  // session user's environment and stays that user; `thenWhileImpersonating`
  // runs after that, still in the pause.
  void leaveThreadImpersonatingInThePass(std::function<void()> thenWhileImpersonating = {}) {
    ASSERT_NE(EnsureShellProcess(), 0u) << "Wine's shell process did not start";
    writeOfflinePolicy();
    platform.revertFails();
    platform.pausesAreRecorded([then = std::move(thenWhileImpersonating)](unsigned long milliseconds) {
      if (milliseconds != 5000) return;
      wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
      zr::ReadSessionUserEnvironment(domain, user);
      if (then) then();
    });
  }

  AgentTree tree;
  DebugCapture capture;
  PlatformOverride platform;
  zr::ControlLoopState state;
};

TEST_F(ControlLoopTest, WithoutWakeEventPassesArePacedByTheShortPause) {
  for (int pass = 0; pass < 3; ++pass) zr::RunLoopPass(state);
  EXPECT_FALSE(state.wakeEvent.valid());
  EXPECT_EQ(waitLines(), 0u);
  // No policy file: each pass stops at once and only the loop pauses.
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{3000, 3000, 3000}));
}

TEST_F(ControlLoopTest, FailedFirstStepStillEndsWithTheWait) {
  RemoveAgentKey();
  zr::RunLoopPass(state);
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{3000}));
}

TEST_F(ControlLoopTest, WakeEventIsWaitedOnResetAndFollowedByTheLongPause) {
  NamedEvent wake(zr::LoopWakeEvent, /*initiallySet=*/true);
  zr::RunLoopPass(state);
  EXPECT_TRUE(state.wakeEvent.valid());
  // The pass (which finds no policy file) comes first, the wait line last.
  const std::vector<std::wstring> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"未找到配置文件"), std::wstring::npos);
  EXPECT_EQ(lines[1], L"KVR ZRUDiskCtrl WaitForSingleObject\r\n");
  EXPECT_FALSE(wake.isSet());
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{4000}));
}

TEST_F(ControlLoopTest, WaitBlocksUntilTheEventIsSignalled) {
  NamedEvent wake(zr::LoopWakeEvent);
  std::atomic<bool> done{false};
  std::thread loop([&] {
    zr::RunLoopPass(state);
    done = true;
  });
  // The pass itself is quick; the thread then sits in the wait.
  for (int i = 0; i < 200 && waitLines() == 0; ++i) ::Sleep(10);
  ASSERT_EQ(waitLines(), 1u);
  ::Sleep(200);
  EXPECT_FALSE(done);
  EXPECT_TRUE(PlatformOverride::pauses().empty());
  wake.set();
  loop.join();
  EXPECT_FALSE(wake.isSet());
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{4000}));
}

TEST_F(ControlLoopTest, AtMostOneHandleOnTheWakeEventIsHeld) {
  NamedEvent wake(zr::LoopWakeEvent);
  zr::RefreshWakeEvent(state);
  ASSERT_TRUE(state.wakeEvent.valid());
  const int held = CountOpenHandles();
  for (int pass = 0; pass < 200; ++pass) {
    wake.set();
    zr::RunLoopPass(state);
  }
  EXPECT_EQ(CountOpenHandles(), held);
  EXPECT_EQ(waitLines(), 200u);
}

TEST_F(ControlLoopTest, HandleHeldSoFarIsKeptWhenTheOpenFails) {
  // An event opened in an earlier pass whose name can no longer be opened.
  HANDLE earlier = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(earlier, nullptr);
  state.wakeEvent.reset(earlier);
  zr::RunLoopPass(state);
  EXPECT_EQ(state.wakeEvent.get(), earlier);
  EXPECT_EQ(waitLines(), 1u);
  EXPECT_EQ(::WaitForSingleObject(earlier, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{4000}));
}

TEST_F(ControlLoopTest, NewHandleReplacesTheOldOne) {
  HANDLE earlier = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(earlier, nullptr);
  state.wakeEvent.reset(earlier);
  NamedEvent wake(zr::LoopWakeEvent);
  zr::RefreshWakeEvent(state);
  EXPECT_NE(state.wakeEvent.get(), earlier);
  // The replaced handle was closed.
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(earlier, &flags));
}

// A revert that fails during a pass ends the control thread: one line, no
// wait step, and the thread routine returns. The revert fails inside the
// policy pass's pause, where the reporter identity would read the session
// user's environment on this same thread.
struct ControlRun {
  DWORD result = 1;
  const zr::ModuleBuild* build = nullptr;  // handed to the thread routine
  DWORD threadId = 0;
  static DWORD WINAPI Thread(LPVOID self) {
    auto* run = static_cast<ControlRun*>(self);
    run->result = zr::RunControlLoop(const_cast<zr::ModuleBuild*>(run->build));
    ::RevertToSelf();  // the real revert, for the thread the test lent
    return 0;
  }
  // Runs the control loop on a thread of its own; true when it ended within
  // 20 s (otherwise it is stopped, for the next tests).
  bool endsOnItsOwn() {
    HANDLE control = ::CreateThread(nullptr, 0, &Thread, this, 0, &threadId);
    if (control == nullptr) return false;
    const bool ended = ::WaitForSingleObject(control, 20000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateThread(control, 1);
    ::CloseHandle(control);
    return ended;
  }
};

TEST_F(ControlLoopTest, FailedRevertEndsTheControlThread) {
  leaveThreadImpersonatingInThePass();
  if (HasFatalFailure()) return;
  ControlRun run;
  ASSERT_TRUE(run.endsOnItsOwn()) << "the control loop went on after a failed revert";
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束"),
            std::vector<std::wstring>{L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束\r\n"});
  EXPECT_EQ(waitLines(), 0u);
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000}));
}

// A failure that escapes a pass (here a throwing platform call, inside the
// policy pass and in the loop's own wait) ends that pass only: the next pass
// runs, and the loop keeps its pause.
TEST_F(ControlLoopTest, AFailureEndsThePassNotTheThread) {
  writeOfflinePolicy();
  int calls = 0;
  platform.pausesAreRecorded([&calls](unsigned long) {
    ++calls;
    if (calls == 1) throw std::bad_alloc();          // the policy pass's read-back pause
    if (calls == 2) throw std::runtime_error("x");   // the loop's wait after it
    if (calls == 3) throw std::runtime_error("x");   // and the guard's own pause
  });
  EXPECT_TRUE(zr::RunGuardedLoopPass(state));
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 策略处理异常 本轮结束").size(), 1u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 控制循环异常 本轮结束").size(), 1u);

  capture.clear();
  EXPECT_TRUE(zr::RunGuardedLoopPass(state));
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0").size(), 1u);
  EXPECT_TRUE(capture.matching(L"异常").empty());
  // The first pause of the second pass is the read-back, then the loop's.
  const Pauses pauses = PlatformOverride::pauses();
  ASSERT_EQ(pauses.size(), 5u);
  EXPECT_EQ(pauses[3], 5000u);
  EXPECT_EQ(pauses[4], 3000u);
}

// The same on the control thread's own routine: a pass that throws inside
// the policy pass and then in the loop's wait is followed by whole passes.
// The third pass ends the routine the only way it ends, by a failed revert.
TEST_F(ControlLoopTest, ControlThreadRunsOnAfterAFailingPass) {
  ASSERT_NE(EnsureShellProcess(), 0u) << "Wine's shell process did not start";
  writeOfflinePolicy();
  static std::atomic<int> calls;
  calls = 0;
  platform.pausesAreRecorded([this](unsigned long) {
    const int call = ++calls;
    if (call == 1) throw std::bad_alloc();         // pass 1: the policy pass's read-back pause
    if (call == 2) throw std::runtime_error("x");  // pass 1: the loop's wait
    if (call == 6) {                               // pass 3: the read-back pause
      platform.revertFails();
      wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
      zr::ReadSessionUserEnvironment(domain, user);
    }
  });
  ControlRun run;
  ASSERT_TRUE(run.endsOnItsOwn()) << "the control loop did not reach its third pass";
  EXPECT_EQ(run.result, 0u);
  // Pass 1: read-back pause, wait, the guard's pause; pass 2: read-back
  // pause and wait; pass 3: read-back pause, then the end.
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000, 3000, 3000, 5000, 3000, 5000}));
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 策略处理异常 本轮结束").size(), 1u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 控制循环异常 本轮结束").size(), 1u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0").size(), 2u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束").size(), 1u);
}

// A pass that throws while a failed revert has left the thread as the
// session user: the loop ends, with the one line, and runs no further step
// (no failure line written under that identity, no wait, no further pause).
TEST_F(ControlLoopTest, APassThatThrowsWhileImpersonatingEndsTheLoop) {
  leaveThreadImpersonatingInThePass([] {
    if (!zr::CallingThreadImpersonates()) return;  // the run then fails below
    throw std::runtime_error("fails while impersonating");
  });
  if (HasFatalFailure()) return;
  ControlRun run;
  ASSERT_TRUE(run.endsOnItsOwn()) << "the control loop ran on after a pass threw while impersonating";
  EXPECT_EQ(run.result, 0u);
  // Nothing after the pause but the line that ends the thread: neither the
  // pass's failure line nor anything of the read-back.
  const std::vector<std::wstring> lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束\r\n");
  EXPECT_EQ(capture.matching(L"RevertToSelf").size(), 1u);
  EXPECT_TRUE(capture.matching(L"异常").empty());
  EXPECT_TRUE(capture.matching(L"读取配置文件").empty());
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000}));
}

// The control thread starts the drive watcher before its first pass, and
// the watcher ends when the thread does (here by a failed revert in the first
// pass, which publishes no mode: the watcher never looked).
TEST_F(ControlLoopTest, TheControlThreadStartsTheWatcherAndEndsItWithItself) {
  const void* const watcherRoutine = reinterpret_cast<const void*>(&zr::DriveWatcherRoutine);
  int watchersInThePass = -1;
  leaveThreadImpersonatingInThePass([&] { watchersInThePass = CountThreadsStartedAt(watcherRoutine); });
  if (HasFatalFailure()) return;
  ControlRun run;
  ASSERT_TRUE(run.endsOnItsOwn());
  EXPECT_EQ(watchersInThePass, 1);
  EXPECT_EQ(CountThreadsStartedAt(watcherRoutine), 0);
  EXPECT_EQ(zr::CurrentArrivalAudit(), zr::ArrivalAudit::kOff);
}

// A watcher that cannot be started costs one "Debug" line: the loop runs as
// it would without one.
TEST_F(ControlLoopTest, AWatcherThatCannotStartCostsOneLineAndTheLoopRunsOn) {
  tree.enableDebug(L"Debug");
  // The process's one watcher is taken already.
  const WatcherRun taken(zr::ArrivalAudit::kOff);
  ASSERT_TRUE(taken.started());
  leaveThreadImpersonatingInThePass();
  if (HasFatalFailure()) return;
  ControlRun run;
  ASSERT_TRUE(run.endsOnItsOwn());
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive watcher not started"),
            std::vector<std::wstring>{L"KVR ZRUDiskCtrl drive watcher not started 183\r\n"});
  EXPECT_EQ(capture.matching(L"设置U盘信号 IS_DISABLE_USB=0").size(), 1u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束").size(), 1u);
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000}));
}

// Without a failed revert the verdict is to go on.
TEST_F(ControlLoopTest, PassThatKeepsItsIdentityGoesOn) {
  EXPECT_TRUE(zr::RunLoopPass(state));
  EXPECT_TRUE(capture.matching(L"RevertToSelf").empty());
}

// An OpenThreadToken error other than "no token" (through the seam: Wine's
// never fails so) says nothing of a revert. The pass ends with one Debug line
// that names the error, the wait step follows, and the thread goes on; no
// line claims a failed revert.
TEST_F(ControlLoopTest, AThreadTokenThatCannotBeOpenedEndsThePassNotTheThread) {
  tree.enableDebug(L"Debug");
  writeOfflinePolicy();
  platform.threadTokenFailsWith(ERROR_NO_SYSTEM_RESOURCES);
  EXPECT_TRUE(zr::RunLoopPass(state));
  EXPECT_TRUE(zr::RunGuardedLoopPass(state));
  const std::wstring unknown = L"KVR ZRUDiskCtrl thread identity unknown 1450, pass ended\r\n";
  EXPECT_EQ(capture.matching(L"thread identity"), (std::vector<std::wstring>{unknown, unknown}));
  EXPECT_TRUE(capture.matching(L"RevertToSelf").empty());
  EXPECT_TRUE(capture.matching(L"异常").empty());
  // Each pass ran whole (read-back pause, signals) and waited.
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0").size(), 2u);
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000, 3000, 5000, 3000}));

  // Failures while the token cannot be opened keep their own lines: the
  // policy pass's (its read-back pause throws), the loop's (its wait throws,
  // and the guard tells the identity once more); the loop goes on.
  capture.clear();
  int calls = 0;
  platform.pausesAreRecorded([&calls](unsigned long) {
    ++calls;
    if (calls == 1) throw std::bad_alloc();         // pass 1: the read-back pause
    if (calls == 4) throw std::runtime_error("x");  // pass 2: the loop's wait
  });
  EXPECT_TRUE(zr::RunGuardedLoopPass(state));
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 策略处理异常 本轮结束").size(), 1u);
  EXPECT_EQ(capture.matching(L"thread identity"), (std::vector<std::wstring>{unknown}));
  EXPECT_TRUE(zr::RunGuardedLoopPass(state));
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 控制循环异常 本轮结束").size(), 1u);
  EXPECT_EQ(capture.matching(L"thread identity"), (std::vector<std::wstring>{unknown, unknown, unknown}));
  EXPECT_TRUE(capture.matching(L"RevertToSelf").empty());
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000, 3000, 5000, 3000, 3000}));
}

// The control thread's routine: its first line names the build, on its own
// thread. Two passes whose thread token cannot be opened are followed by a
// third, whose failed revert ends the routine the only way it ends.
TEST_F(ControlLoopTest, TheControlThreadNamesItsBuildFirstAndOutlivesAnUnknownIdentity) {
  ASSERT_NE(EnsureShellProcess(), 0u) << "Wine's shell process did not start";
  tree.enableDebug(L"Debug");
  writeOfflinePolicy();
  platform.threadTokenFailsWith(ERROR_NO_SYSTEM_RESOURCES);
  static std::atomic<int> calls;
  calls = 0;
  platform.pausesAreRecorded([this](unsigned long) {
    if (++calls != 5) return;  // pass 3: the read-back pause
    platform.threadTokenFailsWith(0);
    platform.revertFails();
    wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
    zr::ReadSessionUserEnvironment(domain, user);
  });
  static const zr::ModuleBuild build = {L"9.8.7", L"0123456789ab-dirty"};
  ControlRun run;
  run.build = &build;
  ASSERT_TRUE(run.endsOnItsOwn()) << "the control loop did not reach its third pass";
  EXPECT_EQ(run.result, 0u);
  const std::vector<std::wstring> lines = capture.lines();
  const std::vector<unsigned long> threads = capture.threads();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), L"KVR ZRUDiskCtrl version 9.8.7 0123456789ab-dirty\r\n");
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl version").size(), 1u);
  ASSERT_EQ(threads.size(), lines.size());
  EXPECT_EQ(threads.front(), run.threadId);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl thread identity unknown 1450, pass ended").size(), 2u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0").size(), 3u);
  EXPECT_EQ(lines.back(), L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束\r\n");
  EXPECT_EQ(PlatformOverride::pauses(), (Pauses{5000, 3000, 5000, 3000, 5000}));
}

// Without a build to name, the routine writes no version line.
TEST_F(ControlLoopTest, WithoutABuildTheControlThreadNamesNone) {
  tree.enableDebug(L"Debug");
  leaveThreadImpersonatingInThePass();
  if (HasFatalFailure()) return;
  ControlRun run;
  ASSERT_TRUE(run.endsOnItsOwn());
  EXPECT_TRUE(capture.matching(L"version").empty());
}

}  // namespace
