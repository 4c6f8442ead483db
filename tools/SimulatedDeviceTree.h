// The machine's drives, device tree and clock for the simulated-device
// module: the device entries of the platform table answer from a machine the
// host simulator supplies, so that a drive letter leads through volume, disk
// interface and parent node to a USB instance ID under Wine, without
// hardware, and any step of that path can fail, fault or hang on purpose.
// The clock entries answer a fixed instant when the machine names one. Never
// part of the shipped module.
#pragma once

#include <vector>

#include "SimulatedDeviceList.h"

namespace zr::tools {

// Binds the device, clock and pause entries (and only those) to the
// simulated machine. Called once, before the control thread starts.
void BindSimulatedDevices();

// The machine the next drive scan sees; the scan in progress keeps its own.
// The clock applies at once.
void SetNextMachine(SimulatedMachine machine);

// The control thread's wait steps so far (see SimulatedDeviceList.h).
int WaitStepsEntered();

}  // namespace zr::tools
