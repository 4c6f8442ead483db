// One drive letter that the drive watcher found new: traced and reported as
// the scan would trace and report it, and the line that says what came of
// it. Private to the detection subsystem and its tests.
#pragma once

#include <windows.h>

#include <string>

namespace zr {

enum class ArrivalOutcome {
  kReported,        // a USB device: its alert was raised
  kSameDevice,      // another letter of a device already reported in this look
  kNoVendorId,      // a USB device whose ID shows no vendor or product ID (no alert, as in a scan)
  kNotUsb,          // traced to a parent that is no USB device
  kNotIdentified,   // no ID (a step failed, or no interface answered): tried again
  kNotLookedAt,     // a type the scan does not trace (see driveType)
  kNotAudited,      // DevCtrl is not 4: nothing identified
  kFailed,          // out of memory on the way: nothing reported
};

struct Arrival {
  ArrivalOutcome outcome = ArrivalOutcome::kFailed;
  UINT driveType = DRIVE_UNKNOWN;
};

// The USB devices reported within one look, so that the letters of one
// device that appear together (the slots of a card reader) give one record,
// as they do in a scan.
class ArrivalLook {
 public:
  bool reported(const std::wstring& instanceId) const;
  void add(const std::wstring& instanceId);  // copies: may throw when out of memory

 private:
  std::wstring ids_[26];
  int count_ = 0;
};

// Traces drive `letter` (upper case) and reports its USB device, all in one
// turn of identification. Never throws.
Arrival AuditArrival(wchar_t letter, ArrivalLook& look) noexcept;

// The arrival's one line on "Debug": "KVR ZRUDiskCtrl drive arrived X: ...".
void LogArrival(wchar_t letter, const Arrival& arrival) noexcept;

}  // namespace zr
