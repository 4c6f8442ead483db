// What the module knows of one USB storage device: the instance ID of the
// device behind a drive and the three parts an alert reports. An empty field
// means that part was not found.
#pragma once

#include <string>

namespace zr {

struct UDiskIdentity {
  std::wstring InstanceId;    // upper case; holds "USB" when not empty
  std::wstring VID;           // "VID_" and up to four characters after it
  std::wstring PID;           // "PID_" and up to four characters after it
  std::wstring SerialNumber;  // after the last backslash from the PID (or VID) on
};

}  // namespace zr
