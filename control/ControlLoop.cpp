// The control thread's loop and the once-per-process start of that thread.
#include "ControlLoop.h"

#include "ControlSignals.h"
#include "DebugLog.h"
#include "PlatformTable.h"
#include "PolicyPass.h"

namespace zr {

void RefreshWakeEvent(ControlLoopState& state) {
  HANDLE opened = ::OpenEventW(EVENT_ALL_ACCESS, FALSE, LoopWakeEvent);
  if (opened) state.wakeEvent.reset(opened);
}

void WaitForNextPass(const ControlLoopState& state) {
  if (!state.wakeEvent) {
    Platform().pause(kPauseWithoutWakeEvent);
    return;
  }
  DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl WaitForSingleObject");
  ::WaitForSingleObject(state.wakeEvent.get(), INFINITE);
  ::ResetEvent(state.wakeEvent.get());
  Platform().pause(kPauseAfterWake);
}

void RunLoopPass(ControlLoopState& state) {
  RefreshWakeEvent(state);
  RunPolicyPass();
  WaitForNextPass(state);
}

DWORD WINAPI RunControlLoop(LPVOID) {
  // Lives as long as the thread, which is as long as the process.
  static ControlLoopState state;
  for (;;) RunLoopPass(state);
}

int StartControlThread() {
  // 0 not started, 1 starting or running. Both the module's records belong to
  // one control thread, so a second caller must not start another.
  static volatile LONG started = 0;
  if (::InterlockedCompareExchange(&started, 1, 0) != 0) return 0;
  UniqueHandle thread(::CreateThread(nullptr, 0, RunControlLoop, nullptr, 0, nullptr));
  if (!thread) ::InterlockedExchange(&started, 0);
  return 0;
}

}  // namespace zr
