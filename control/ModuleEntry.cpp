// The DLL's entry points: the loader's notifications, which do nothing, and
// the one export the agent's host calls.
#include <windows.h>

#include "ZRUDiskCtrl.h"
#include "control/ControlLoop.h"
#include "ZRUDiskCtrlVersion.h"

namespace {

// Named by the control thread in its first line: which build support is
// looking at.
constexpr zr::ModuleBuild kThisBuild = {L"" ZR_VERSION_TEXT, L"" ZR_BUILD_COMMIT};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Declared for hosts in ZRUDiskCtrl.h, which this definition must match; the
// .def file exports it under its plain name. It starts the control thread and
// returns: the host's thread reads and writes nothing of the module's.
extern "C" int __cdecl UDiskCtrl(void) { return zr::StartControlThread(&kThisBuild); }
