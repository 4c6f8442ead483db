// The machine's drives and device tree for the simulated-device module: the
// device entries of the platform table answer from a list the host simulator
// supplies, so that a drive letter leads through volume, disk interface and
// parent node to a USB instance ID under Wine, without hardware. Never part
// of the shipped module.
#pragma once

#include <vector>

#include "SimulatedDeviceList.h"

namespace zr::tools {

// Binds the device entries (and only those) to the simulated tree. Called
// once, before the control thread starts.
void BindSimulatedDevices();

// The drives the next drive scan sees; the scan in progress keeps its own.
void SetNextDevices(std::vector<SimulatedDrive> drives);

}  // namespace zr::tools
