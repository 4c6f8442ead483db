// The drive scan: every removable drive traced to its USB device, each device
// reported once per scan however many drive letters it has. Nothing is kept
// between scans, so a device that stays plugged in is reported every time.
#include "detection/DriveScan.h"

#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "environment/BoundedText.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"
#include "DeviceIdentification.h"
#include "DeviceReport.h"
#include "detection/DevicePlatform.h"
#include "detection/IdentificationTurn.h"

namespace zr {

namespace {

// 26 root paths of four units and the list's end need 105.
constexpr DWORD kDriveListChars = 256;

// %ls is a wide string under both MinGW's and Microsoft's printf rules.
void WriteWord(const wchar_t* word) { std::fwprintf(stdout, L"%ls", word); }

// Code-unit order; the IDs are upper case already.
using InstanceIdSet = std::set<std::wstring>;

void CollectRemovableDevices(InstanceIdSet& ids) {
  wchar_t drives[kDriveListChars] = {};
  const DWORD length = DeviceCalls().getLogicalDriveStrings(kDriveListChars, drives);
  // 0 is a failure; a result beyond the buffer is the size the list would
  // need, and the buffer then holds no list to walk.
  if (length == 0 || length >= kDriveListChars) return;

  for (DWORD position = 0; position < length;) {
    const wchar_t* root = drives + position;
    const std::size_t rootLength = BoundedLength(root, kDriveListChars - position);
    if (position + rootLength == kDriveListChars) return;  // unterminated: not a root path

    const UINT type = DeviceCalls().getDriveType(root);
    if (TracedByTheScan(type)) {
      std::wstring id = QueryDriveInstanceId(std::wstring(1, root[0]));
      if (!id.empty()) ids.insert(std::move(id));
      WriteWord(L"removable media");
    } else if (type == DRIVE_CDROM) {
      WriteWord(L"cdrom");
    }
    position += static_cast<DWORD>(rootLength) + 1;
  }
}

void ReportDevices(const InstanceIdSet& ids) {
  for (const std::wstring& id : ids) ReportUsbDevice(id);
}

}  // namespace

void ScanRemovableDrives() {
  // Out of memory, or a failing device call: the devices not yet reported
  // wait for the next scan, and the audit trail says that some are missing.
  // The whole scan is one turn: the drive watcher waits until it is over.
  const IdentificationTurn turn(IdentificationTurn::Holder::kScan);
  RunGuarded(
      [] {
        InstanceIdSet ids;
        CollectRemovableDevices(ids);
        ReportDevices(ids);
      },
      [] { DebugLog(kLogDebug, L"KVR ScanRemovableDrives failed, devices not reported in this scan"); });
}

}  // namespace zr
