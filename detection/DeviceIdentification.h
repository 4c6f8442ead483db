// From a drive letter to the USB device behind it, and from that device's
// instance ID to the vendor ID, product ID and serial number an alert
// reports. Private to the detection subsystem and its tests.
#pragma once

#include <string>

namespace zr {

// How far a drive letter was traced.
enum class DriveTrace {
  kNotLookedAt,  // neither removable nor CD-ROM: nothing was opened
  kNoParent,     // a step failed, or no interface answered the volume's number: no ID
  kNotUsb,       // traced to a parent whose ID holds no "USB"
  kUsb,          // traced to a USB device
};

struct DriveIdentity {
  DriveTrace trace = DriveTrace::kNoParent;
  std::wstring instanceId;  // upper case; set only for kUsb
};

// The identification of QueryDriveInstanceId, which also says why it gave no
// ID. Never throws: a failure inside gives kNoParent and the same "Debug"
// line as QueryDriveInstanceId's.
DriveIdentity IdentifyDrive(const std::wstring& driveLetter);

// The upper-case instance ID of the USB device that carries the removable or
// CD-ROM drive `driveLetter` (only its first character counts), or empty when
// the drive is of another type, any step fails, or the device is not on USB.
// A non-empty result is also written to the debug output as a block of its
// own, whatever the diagnostic switch says. Everything acquired is released
// before it returns. Never throws: a failure gives an empty result and a
// "Debug" line.
std::wstring QueryDriveInstanceId(const std::wstring& driveLetter);

// Cuts `InstanceId` into its "VID_", "PID_" and serial-number parts. Each
// output is written only when its part is found and keeps the caller's value
// otherwise; "PID_" and the serial are looked for only from "VID_" on.
void ParseInstanceId(const std::wstring& InstanceId, std::wstring& VID, std::wstring& PID,
                     std::wstring& SerialNumber);

// ASCII letters raised; every other unit unchanged (instance IDs are compared
// and searched in this form).
std::wstring UpperCaseAscii(std::wstring text);

}  // namespace zr
