// One new drive letter (see DriveArrival.h).
#include "DriveArrival.h"

#include "DeviceIdentification.h"
#include "DeviceReport.h"
#include "detection/DevicePlatform.h"
#include "detection/IdentificationTurn.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"

namespace zr {

namespace {

const wchar_t* NotLookedAtText(UINT driveType) {
  switch (driveType) {
    case DRIVE_CDROM:
      return L"not a drive the scan looks at (cdrom)";
    case DRIVE_FIXED:
      return L"not a drive the scan looks at (fixed)";
    case DRIVE_REMOTE:
      return L"not a drive the scan looks at (network)";
    case DRIVE_RAMDISK:
      return L"not a drive the scan looks at (RAM disk)";
    case DRIVE_NO_ROOT_DIR:
      return L"not a drive the scan looks at (no root)";
    // Also taken for DRIVE_REMOVABLE, when the drive passed the first type check but IdentifyDrive
    // then found another type.
    default:
      return L"not a drive the scan looks at (unknown type)";
  }
}

// Literal texts only: the line is written without an allocation.
const wchar_t* OutcomeText(const Arrival& arrival) {
  switch (arrival.outcome) {
    case ArrivalOutcome::kReported:
      return L"reported";
    case ArrivalOutcome::kSameDevice:
      return L"reported once with another letter of its device";
    case ArrivalOutcome::kNoVendorId:
      return L"USB device without vendor or product ID, not reported";
    case ArrivalOutcome::kNotUsb:
      return L"not USB";
    case ArrivalOutcome::kNotIdentified:
      return L"not identified, trying again for 2 s";
    case ArrivalOutcome::kNotLookedAt:
      return NotLookedAtText(arrival.driveType);
    case ArrivalOutcome::kNotAudited:
      return L"not audited, DevCtrl is not 4";
    case ArrivalOutcome::kFailed:
      break;
  }
  return L"failed (out of memory), not reported";
}

// Turns a trace into an outcome and raises the alert only for a USB device new to this look. If E:
// and F: are two slots of one reader with the same parent ID, E: gives kReported and F: gives
// kSameDevice.
ArrivalOutcome TracedOutcome(const DriveIdentity& identity, ArrivalLook& look) {
  switch (identity.trace) {
    case DriveTrace::kNotLookedAt:  // its type changed since it was asked
      return ArrivalOutcome::kNotLookedAt;
    case DriveTrace::kNoParent:
      return ArrivalOutcome::kNotIdentified;
    case DriveTrace::kNotUsb:
      return ArrivalOutcome::kNotUsb;
    case DriveTrace::kUsb:
      break;
  }
  if (look.reported(identity.instanceId)) return ArrivalOutcome::kSameDevice;
  if (!ReportUsbDevice(identity.instanceId)) return ArrivalOutcome::kNoVendorId;
  // Remembered only after an alert, so a device without vendor and product ID gives kNoVendorId
  // for each of its letters.
  look.add(identity.instanceId);
  return ArrivalOutcome::kReported;
}

}  // namespace

// The comparison is exact and relies on IdentifyDrive's upper-case IDs.
bool ArrivalLook::reported(const std::wstring& instanceId) const {
  for (int i = 0; i < count_; ++i) {
    if (ids_[i] == instanceId) return true;
  }
  return false;
}

void ArrivalLook::add(const std::wstring& instanceId) {
  // There is one slot per letter A to Z; once all 26 are taken, a further ID is dropped instead of
  // written past the array.
  if (count_ == static_cast<int>(sizeof(ids_) / sizeof(ids_[0]))) return;
  ids_[count_] = instanceId;
  // Counted after the copy, so a copy that throws leaves the list as it was.
  ++count_;
}

Arrival AuditArrival(wchar_t letter, ArrivalLook& look) noexcept {
  Arrival arrival;
  // The drive's type too is asked in the turn: while a scan runs, the
  // watcher makes no device call but its look at the letters.
  const IdentificationTurn turn(IdentificationTurn::Holder::kWatcher);
  // The guard keeps an exception from leaving this noexcept function, which would end the process.
  // The turn is declared outside it and so is held until the return, on failure too.
  RunGuarded(
      [&] {
        wchar_t root[] = L"X:\\";
        root[0] = letter;
        arrival.driveType = DeviceCalls().getDriveType(root);
        // Stricter than IdentifyDrive, which would also trace a CD-ROM drive: with DRIVE_CDROM the
        // visit ends here and no device is opened.
        if (!TracedByTheScan(arrival.driveType)) {
          arrival.outcome = ArrivalOutcome::kNotLookedAt;
          return;
        }
        arrival.outcome = TracedOutcome(IdentifyDrive(std::wstring(1, letter)), look);
      },
      [&] { arrival.outcome = ArrivalOutcome::kFailed; });
  return arrival;
}

void LogArrival(wchar_t letter, const Arrival& arrival) noexcept {
  DebugLog(kLogDebug, L"KVR ZRUDiskCtrl drive arrived %c: %s", letter, OutcomeText(arrival));
}

}  // namespace zr
