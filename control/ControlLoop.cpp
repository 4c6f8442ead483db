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

// Whether the thread may take another step after a pass. A revert that
// failed during the pass leaves it running as the session user: it ends,
// with one line, and not even the pause runs under that identity. A thread
// token that cannot be opened (any error but "no token") says nothing of a
// revert: the pass is over, one line names the error, and the next pass runs.
bool ThreadMayGoOn() {
  DWORD error = 0;
  switch (CallingThreadIdentity(error)) {
    case ThreadIdentity::kImpersonating:
      DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl RevertToSelf失败 控制线程结束");
      return false;
    case ThreadIdentity::kUnknown:
      DebugLog(kLogDebug, L"KVR ZRUDiskCtrl thread identity unknown %d, pass ended", static_cast<int>(error));
      return true;
    case ThreadIdentity::kOwn:
      break;
  }
  return true;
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
  if (!ThreadMayGoOn()) return false;
  // What the drive watcher does until the next pass: as this pass's policy says.
  PublishArrivalAudit(ModulePolicy());
  WaitForNextPass(state);
  return true;
}

bool RunGuardedLoopPass(ControlLoopState& state) noexcept {
  bool goOn = true;
  RunGuarded([&] { goOn = RunLoopPass(state); }, [&] {
    if (!ThreadMayGoOn()) {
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

DWORD WINAPI RunControlLoop(LPVOID build) {
  // The thread's first line names the build support is looking at. It is
  // written here rather than by the export, so that the host's thread does
  // no I/O (the log's switch is in the registry and an INI file).
  if (build != nullptr) {
    const auto* named = static_cast<const ModuleBuild*>(build);
    DebugLog(kLogDebug, L"KVR ZRUDiskCtrl version %s %s", named->version, named->commit);
  }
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

int StartControlThread(const ModuleBuild* build) {
  // 0 not started, 1 starting or running (or ended for good). Both the
  // module's records belong to one control thread, so a second caller must
  // not start another.
  static volatile LONG started = 0;
  if (::InterlockedCompareExchange(&started, 1, 0) != 0) return 0;
  if (!PinModule()) {
    ::InterlockedExchange(&started, 0);
    return 0;
  }
  UniqueHandle thread(::CreateThread(nullptr, 0, RunControlLoop, const_cast<ModuleBuild*>(build), 0, nullptr));
  if (!thread) ::InterlockedExchange(&started, 0);
  return 0;
}

}  // namespace zr
