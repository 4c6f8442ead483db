// The audit of the USB storage devices present, run by the policy pass when
// the device-control value asks for it.
#pragma once

namespace zr {

// Lists the logical drives, writes "removable media" for each removable drive
// and "cdrom" for each CD-ROM drive to standard output (no separators), traces
// every removable drive to its USB device and raises one alert per distinct
// device that shows a vendor or product ID, in ascending order of instance ID.
// The whole scan is one turn of identification: the drive watcher waits for
// it (detection/IdentificationTurn.h). Keeps nothing between calls. Never throws: a failure ends the scan with a
// "Debug" line, and the devices not yet reported wait for the next scan.
void ScanRemovableDrives();

}  // namespace zr
