// The machine a benchmark row runs on, as the drive scan sees it: the fixed
// system drive and a number of removable drives, each either a USB stick of
// its own or a slot of a card reader on a PCI controller (traced to its disk
// and parent node like a stick, but the parent is no USB device).
#pragma once

#include "FakeDeviceTree.h"

namespace zr::bench {

// The most removable drives a machine can have beside its fixed C:.
inline constexpr int kMostRemovableDrives = 25;

// Describes the machine to `tree`. `removable` is at most kMostRemovableDrives.
void DescribeMachine(zr::test::FakeDeviceTree& tree, int removable, bool usb);

// The drive letters of that machine, as GetLogicalDrives gives them.
DWORD MachineLetters(int removable);

}  // namespace zr::bench
