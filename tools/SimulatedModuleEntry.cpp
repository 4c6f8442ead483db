// Entry points of the simulated-device module, ZRUDiskCtrlSimulated.dll: the
// shipped module's code with its device entries bound to the simulated tree,
// and one more export through which the host simulator names the drives of
// the next scan. Built for the simulator only; never shipped.
#include <windows.h>

#include "ControlLoop.h"
#include "SimulatedDeviceTree.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// As the shipped export, after binding the device entries: the table is
// bound before the control thread that reads it exists.
extern "C" int UDiskCtrl(void) {
  static volatile LONG bound = 0;
  if (::InterlockedCompareExchange(&bound, 1, 0) == 0) zr::tools::BindSimulatedDevices();
  return zr::StartControlThread();
}

// The drives the next scan finds, in the format of SimulatedDeviceList.h.
// Returns how many drives were taken, or -1 for a list it cannot read.
extern "C" int SimulatedDeviceList(const wchar_t* list) {
  try {
    std::vector<zr::tools::SimulatedDrive> drives;
    if (list == nullptr || !zr::tools::ParseDeviceList(list, drives)) return -1;
    const int count = static_cast<int>(drives.size());
    zr::tools::SetNextDevices(std::move(drives));
    return count;
  } catch (...) {
    return -1;
  }
}
