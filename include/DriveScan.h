// The audit of the USB storage devices present, run by the policy pass when
// the device-control value asks for it.
//
// Not built yet: the drive enumeration and the audit records arrive with the
// detection subsystem. Until then the call does nothing.
#pragma once

namespace zr {

void ScanRemovableDrives();

}  // namespace zr
