// The control thread's loop and the once-per-process start of that thread.
#include "control/ControlLoop.h"

#include "ArrivalAuditSwitch.h"
#include "detection/DriveWatcher.h"
#include "environment/ControlSignals.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"
#include "environment/NeverDestroyed.h"
#include "control/PausePlatform.h"
#include "PolicyPass.h"
#include "environment/SessionUser.h"

namespace zr {

namespace {

// Any object of the module's image: its address names the module to the loader.
const int kModuleAnchor = 0;

// The thread runs the module's code for the life of the process. A host that
// unloads the module (a plug-in reload, an update, a shutdown path) would
// unmap that code under the thread; pinned, the image stays mapped until the
// process ends, whatever FreeLibrary calls follow.
bool PinModule() {
  HMODULE self = nullptr;
  return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(&kModuleAnchor), &self) != FALSE;
}

}  // namespace

void RefreshWakeEvent(ControlLoopState& state) {
  HANDLE opened = ::OpenEventW(EVENT_ALL_ACCESS, FALSE, LoopWakeEvent);
  if (opened) state.wakeEvent.reset(opened);
}

void WaitForNextPass(const ControlLoopState& state) {
  if (!state.wakeEvent) {
    PauseCalls().pause(kPauseWithoutWakeEvent);
    return;
  }
  DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl WaitForSingleObject");
  ::WaitForSingleObject(state.wakeEvent.get(), INFINITE);
  ::ResetEvent(state.wakeEvent.get());
  PauseCalls().pause(kPauseAfterWake);
}

bool RunLoopPass(ControlLoopState& state) {
  RefreshWakeEvent(state);
  RunPolicyPass();
  // A revert that failed during the pass leaves the thread running as the
  // session user; it must not take another step under that identity.
  if (CallingThreadImpersonates()) {
    DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束");
    return false;
  }
  // What the drive watcher does until the next pass: as this pass's policy says.
  PublishArrivalAudit(ModulePolicy());
  WaitForNextPass(state);
  return true;
}

bool RunGuardedLoopPass(ControlLoopState& state) noexcept {
  bool goOn = true;
  RunGuarded([&] { goOn = RunLoopPass(state); }, [&] {
    // Left as another user by a failed revert: the thread ends here, with
    // the one line, and not even the pause runs under that identity.
    if (CallingThreadImpersonates()) {
      DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束");
      goOn = false;
      return;
    }
    // Whatever failed ended this pass only. The wait may not have happened:
    // pause, so that a failure on every pass cannot spin the thread.
    DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl 控制循环异常 本轮结束");
    RunGuarded([] { PauseCalls().pause(kPauseWithoutWakeEvent); }, [] { ::Sleep(kPauseWithoutWakeEvent); });
    goOn = true;
  });
  return goOn;
}

DWORD WINAPI RunControlLoop(LPVOID) {
  static NeverDestroyed<ControlLoopState> state;
  // Audits the drives that appear between two passes' scans; the letters
  // there now are the first pass's scan's, and nothing is said or reported
  // until that pass has read the policy. It ends with this thread; without
  // it (one line said why) the loop runs as before.
  const DriveWatcherThread watcher = StartDriveWatcher();
  while (RunGuardedLoopPass(state.get())) {
  }
  SetArrivalAudit(ArrivalAudit::kOff);
  return 0;
}

int StartControlThread() {
  // 0 not started, 1 starting or running (or ended for good). Both the
  // module's records belong to one control thread, so a second caller must
  // not start another.
  static volatile LONG started = 0;
  if (::InterlockedCompareExchange(&started, 1, 0) != 0) return 0;
  if (!PinModule()) {
    ::InterlockedExchange(&started, 0);
    return 0;
  }
  UniqueHandle thread(::CreateThread(nullptr, 0, RunControlLoop, nullptr, 0, nullptr));
  if (!thread) ::InterlockedExchange(&started, 0);
  return 0;
}

}  // namespace zr
