// Entry points of the simulated-device module, ZRUDiskCtrlSimulated-TEST-ONLY.dll: the
// shipped module's code with its device, clock and pause entries bound to the
// simulated machine, and two more exports: one through which the host
// simulator names the machine of the next scan, one that tells it how far
// the control thread has got. Built for the simulator only; never shipped.
#include <windows.h>

#include "control/ControlLoop.h"
#include "SimulatedDeviceTree.h"
#include "log/BoundaryGuard.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// As the shipped export, after binding the entries: the table is bound
// before the control thread that reads it exists.
extern "C" int UDiskCtrl(void) {
  static volatile LONG bound = 0;
  if (::InterlockedCompareExchange(&bound, 1, 0) == 0) zr::tools::BindSimulatedDevices();
  return zr::StartControlThread();
}

// The machine the next scan finds, in the format of SimulatedDeviceList.h.
// Returns how many drives were taken, or -1 for a list it cannot read.
extern "C" int SimulatedDeviceList(const wchar_t* list) {
  int count = -1;
  zr::RunGuarded(
      [&] {
        zr::tools::SimulatedMachine machine;
        if (list == nullptr || !zr::tools::ParseDeviceList(list, machine)) return;
        const int drives = static_cast<int>(machine.drives.size());
        zr::tools::SetNextMachine(std::move(machine));
        count = drives;
      },
      [&] { count = -1; });
  return count;
}

// The wait steps the control thread has come to so far.
extern "C" int SimulatedWaitSteps(void) { return zr::tools::WaitStepsEntered(); }
