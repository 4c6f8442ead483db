// The machine's drives, device tree and clock for the simulated-device
// module: the device entries of the platform table answer from a machine the
// host simulator supplies, so that a drive letter leads through volume, disk
// interface and parent node to a USB instance ID under Wine, without
// hardware, any step of that path can fail, fault or hang on purpose, and a
// drive can be plugged in and pulled at given times for the drive watcher.
// The clock entries answer a fixed instant when the machine names one. Never
// part of the shipped module.
#pragma once

#include <vector>

#include "SimulatedDeviceList.h"

namespace zr::tools {

// Binds the device, clock and pause entries (and only those) to the
// simulated machine. Called once, before the control thread starts.
void BindSimulatedDevices();

// The machine from now on: for the wait before the next pass and that pass's
// scan, its timed drives counted from now. It is swapped in between two
// identifications, never during one. The clock applies at once.
void SetNextMachine(SimulatedMachine machine);

// The control thread's wait steps so far (see SimulatedDeviceList.h).
int WaitStepsEntered();

}  // namespace zr::tools
