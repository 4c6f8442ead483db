// The DLL's entry points: the loader's notifications, which do nothing, and
// the one export the agent's host calls.
#include <windows.h>

#include "ZRUDiskCtrl.h"
#include "control/ControlLoop.h"
#include "log/DebugLog.h"
#include "ZRUDiskCtrlVersion.h"

namespace {

// Once per process, on the first call: which build support is looking at.
// Written on the caller's thread before the control thread exists, so it is
// the module's first line.
void AnnounceVersionOnce() {
  static volatile LONG announced = 0;
  if (::InterlockedCompareExchange(&announced, 1, 0) != 0) return;
  zr::DebugLog(zr::kLogDebug, L"KVR ZRUDiskCtrl version %s %s", L"" ZR_VERSION_TEXT, L"" ZR_BUILD_COMMIT);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Declared for hosts in ZRUDiskCtrl.h, which this definition must match; the
// .def file exports it under its plain name.
extern "C" int __cdecl UDiskCtrl(void) {
  AnnounceVersionOnce();
  return zr::StartControlThread();
}
