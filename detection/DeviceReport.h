// What the drive scan does with one drive and with one device, shared with
// the drive watcher so that a drive that appears between two scans is traced
// and reported exactly as the next scan would trace and report it. Private
// to the detection subsystem and its tests.
#pragma once

#include <windows.h>

#include <string>

namespace zr {

// The scan traces removable drives only; a CD-ROM drive gets its word on
// standard output and nothing more, every other type nothing at all.
inline bool TracedByTheScan(UINT driveType) { return driveType == DRIVE_REMOVABLE; }

// Raises the alert of the USB device with `instanceId` (upper case), as the
// scan does: its VID, PID and serial number with the action text "拔出".
// False, with no alert, when the ID shows neither a vendor nor a product ID.
// The alert reports its own failures; only the copies of the ID made here
// can throw (out of memory), for the caller's guard.
bool ReportUsbDevice(const std::wstring& instanceId);

}  // namespace zr
