// The machine that the host simulator hands the simulated-device module for
// the wait before a pass and that pass's drive scan: the clock the module
// sees, and one line per drive with its type, its disk's number and
// interfaces, the step of the device path that fails for it and how, when it
// is plugged in and pulled (milliseconds after the hand-over), and its
// parent's instance ID. Shared by both sides so that they read the same format:
//   clock|<seconds>              (optional; absent: the real clock)
//   D|letter|type|disk number|volume number|interfaces|step|action|error|plugged|pulled|ID
// Interfaces, plugged and pulled are written one higher (0: the default, not
// timed).
// The ID comes last, as written; only '%', CR and LF in it are escaped (%25,
// %0D, %0A), so the line format survives an ID that holds a line break.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace zr::tools {

// The simulated module's extra exports; the shipped module has neither.
inline constexpr const char* kSimulatedDeviceListExport = "SimulatedDeviceList";
inline constexpr const char* kSimulatedWaitStepsExport = "SimulatedWaitSteps";
// Takes a machine in the format above; returns the drives taken, or -1.
using SimulatedDeviceListEntry = int (*)(const wchar_t* list);
// How many times the control thread has entered its wait step: every pass,
// its drive scan included, is over when the count passes its number.
using SimulatedWaitStepsEntry = int (*)();

// The steps of the device path at which a drive's identification can fail.
enum class DeviceStep {
  kNone,
  kDriveList,        // GetLogicalDriveStringsW: the scan sees no drive at all
  kVolumeOpen,       // CreateFileW on \\.\X:
  kDeviceNumber,     // the volume's IOCTL_STORAGE_GET_DEVICE_NUMBER
  kInterfaceSet,     // SetupDiGetClassDevsW while this drive is identified
  kInterfaceEnum,    // SetupDiEnumDeviceInterfaces at this drive's interface
  kDetailSize,       // the size query of SetupDiGetDeviceInterfaceDetailW
  kDetail,           // the detail itself
  kInterfaceOpen,    // CreateFileW on this drive's interface path
  kInterfaceNumber,  // the interface's device-number request
  kParent,           // CM_Get_Parent of this drive's disk
  kInstanceId,       // CM_Get_Device_IDW of its parent
};

struct DeviceStepName {
  DeviceStep step;
  const wchar_t* name;
  DWORD defaultError;  // a Win32 error, or a CONFIGRET for the two CM_ steps
};
inline constexpr DeviceStepName kDeviceSteps[] = {
    {DeviceStep::kDriveList, L"DriveList", ERROR_NOT_READY},
    {DeviceStep::kVolumeOpen, L"VolumeOpen", ERROR_FILE_NOT_FOUND},
    {DeviceStep::kDeviceNumber, L"DeviceNumber", ERROR_INVALID_FUNCTION},
    {DeviceStep::kInterfaceSet, L"InterfaceSet", ERROR_INVALID_DATA},
    {DeviceStep::kInterfaceEnum, L"InterfaceEnum", ERROR_NO_MORE_ITEMS},
    {DeviceStep::kDetailSize, L"DetailSize", ERROR_INVALID_PARAMETER},
    {DeviceStep::kDetail, L"Detail", ERROR_INVALID_USER_BUFFER},
    {DeviceStep::kInterfaceOpen, L"InterfaceOpen", ERROR_ACCESS_DENIED},
    {DeviceStep::kInterfaceNumber, L"InterfaceNumber", ERROR_INVALID_FUNCTION},
    {DeviceStep::kParent, L"Parent", 0x0000000D /* CR_NO_SUCH_DEVNODE */},
    {DeviceStep::kInstanceId, L"InstanceId", 0x00000025 /* CR_NO_SUCH_DEVINST */},
};

inline const DeviceStepName* FindDeviceStep(const std::wstring& name) {
  for (const DeviceStepName& step : kDeviceSteps) {
    if (_wcsicmp(step.name, name.c_str()) == 0) return &step;
  }
  return nullptr;
}
inline const wchar_t* DeviceStepText(DeviceStep step) {
  for (const DeviceStepName& entry : kDeviceSteps) {
    if (entry.step == step) return entry.name;
  }
  return L"";
}

// What a failing step does: answers with an error, faults (an access
// violation in the device call) or never returns.
enum class FaultAction { kError, kCrash, kBlock };

inline constexpr DWORD kOwnDiskNumber = 0xFFFFFFFE;  // "the drive's place on the machine"
inline constexpr int kDefaultInterfaces = -1;        // one for disks and CD-ROMs, none for other types
inline constexpr int kNotTimed = -1;                 // there from the hand-over on, or until the next one

struct SimulatedDrive {
  wchar_t letter = 0;
  UINT driveType = DRIVE_REMOVABLE;
  std::wstring parentInstanceId;
  DWORD diskNumber = kOwnDiskNumber;    // answered by the disk's interfaces
  DWORD volumeNumber = kOwnDiskNumber;  // answered by the volume; default: the disk's number
  int interfaces = kDefaultInterfaces;
  DeviceStep failStep = DeviceStep::kNone;
  FaultAction failAction = FaultAction::kError;
  DWORD failError = 0;
  // Milliseconds after the machine was handed over: from `pluggedMs` on (0
  // when not timed) and before `pulledMs` (for ever when not timed) the
  // drive is there.
  int pluggedMs = kNotTimed;
  int pulledMs = kNotTimed;

  bool presentAt(long long sinceHandOverMs) const {
    if (pluggedMs != kNotTimed && sinceHandOverMs < pluggedMs) return false;
    return pulledMs == kNotTimed || sinceHandOverMs < pulledMs;
  }
};

// A clock fixed at one instant, in seconds since 1970 counted without zone
// or daylight rules: the module's local time is that instant as written.
struct SimulatedMachine {
  bool clockFixed = false;
  long long clockSeconds = 0;
  std::vector<SimulatedDrive> drives;
};

// The drives as the simulated tree numbers them: the fixed system disk C:
// first, then the given drives in order, each with its disk number (its
// place, unless given), its volume number (the disk's, unless given) and its
// interface count (one for disks and CD-ROMs, none for other drive types,
// unless given). The simulator works out its expectations on the same list.
inline std::vector<SimulatedDrive> WholeMachine(const std::vector<SimulatedDrive>& drives) {
  std::vector<SimulatedDrive> all;
  SimulatedDrive system;
  system.letter = L'C';
  system.driveType = DRIVE_FIXED;
  system.parentInstanceId = L"PCI\\VEN_8086&DEV_2922&SUBSYS_00000000&REV_02\\3&267A616A&0&FA";
  all.push_back(system);
  all.insert(all.end(), drives.begin(), drives.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SimulatedDrive& drive = all[i];
    if (drive.diskNumber == kOwnDiskNumber) drive.diskNumber = static_cast<DWORD>(i);
    if (drive.volumeNumber == kOwnDiskNumber) drive.volumeNumber = drive.diskNumber;
    if (drive.interfaces == kDefaultInterfaces) {
      const bool hasInterface = drive.driveType == DRIVE_REMOVABLE || drive.driveType == DRIVE_FIXED ||
                                drive.driveType == DRIVE_CDROM;
      drive.interfaces = hasInterface ? 1 : 0;
    }
  }
  return all;
}

namespace device_list_detail {

inline std::wstring Escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'%') {
      out += L"%25";
    } else if (c == L'\r') {
      out += L"%0D";
    } else if (c == L'\n') {
      out += L"%0A";
    } else {
      out += c;
    }
  }
  return out;
}

inline bool Unescape(const std::wstring& text, std::wstring& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') {
      out += text[i];
      continue;
    }
    const std::wstring code = text.substr(i + 1, 2);
    if (code == L"25") {
      out += L'%';
    } else if (code == L"0D") {
      out += L'\r';
    } else if (code == L"0A") {
      out += L'\n';
    } else {
      return false;
    }
    i += 2;
  }
  return true;
}

inline bool Number(const std::wstring& text, unsigned long long most, unsigned long long& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  value = std::wcstoull(text.c_str(), &end, 10);
  return *end == L'\0' && value <= most;
}

}  // namespace device_list_detail

inline std::wstring ComposeDeviceList(const SimulatedMachine& machine) {
  std::wstring text;
  if (machine.clockFixed) text += L"clock|" + std::to_wstring(machine.clockSeconds) + L"\n";
  for (const SimulatedDrive& drive : machine.drives) {
    text += L"D|" + std::wstring(1, drive.letter) + L"|" + std::to_wstring(drive.driveType) + L"|" +
            std::to_wstring(drive.diskNumber) + L"|" + std::to_wstring(drive.volumeNumber) + L"|" +
            std::to_wstring(drive.interfaces + 1) + L"|" + std::to_wstring(static_cast<int>(drive.failStep)) + L"|" +
            std::to_wstring(static_cast<int>(drive.failAction)) + L"|" + std::to_wstring(drive.failError) + L"|" +
            std::to_wstring(drive.pluggedMs + 1) + L"|" + std::to_wstring(drive.pulledMs + 1) + L"|" +
            device_list_detail::Escape(drive.parentInstanceId) + L"\n";
  }
  return text;
}

// False for a line that is not one of the two forms, with a letter A to Z.
inline bool ParseDeviceList(const std::wstring& text, SimulatedMachine& machine) {
  using namespace device_list_detail;
  machine = SimulatedMachine{};
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(L'\n', from);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(from, end - from);
    from = end + 1;
    if (line.empty()) continue;
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    // The ID, the twelfth field of a drive line, keeps any '|' it holds.
    while (fields.size() < 11) {
      const std::size_t bar = line.find(L'|', start);
      if (bar == std::wstring::npos) break;
      fields.push_back(line.substr(start, bar - start));
      start = bar + 1;
    }
    fields.push_back(line.substr(start));
    unsigned long long n = 0;
    if (fields.size() == 2 && fields[0] == L"clock") {
      if (!Number(fields[1], 0x7FFFFFFFFFFFFFFFull, n)) return false;
      machine.clockFixed = true;
      machine.clockSeconds = static_cast<long long>(n);
      continue;
    }
    if (fields.size() != 12 || fields[0] != L"D" || fields[1].size() != 1 || fields[1][0] < L'A' ||
        fields[1][0] > L'Z') {
      return false;
    }
    SimulatedDrive drive;
    drive.letter = fields[1][0];
    if (!Number(fields[2], 0xFFFFFFFFull, n)) return false;
    drive.driveType = static_cast<UINT>(n);
    if (!Number(fields[3], 0xFFFFFFFFull, n)) return false;
    drive.diskNumber = static_cast<DWORD>(n);
    if (!Number(fields[4], 0xFFFFFFFFull, n)) return false;
    drive.volumeNumber = static_cast<DWORD>(n);
    if (!Number(fields[5], 1000, n)) return false;
    drive.interfaces = static_cast<int>(n) - 1;
    if (!Number(fields[6], static_cast<unsigned>(DeviceStep::kInstanceId), n)) return false;
    drive.failStep = static_cast<DeviceStep>(n);
    if (!Number(fields[7], static_cast<unsigned>(FaultAction::kBlock), n)) return false;
    drive.failAction = static_cast<FaultAction>(n);
    if (!Number(fields[8], 0xFFFFFFFFull, n)) return false;
    drive.failError = static_cast<DWORD>(n);
    if (!Number(fields[9], 0x7FFFFFFF, n)) return false;
    drive.pluggedMs = static_cast<int>(n) - 1;
    if (!Number(fields[10], 0x7FFFFFFF, n)) return false;
    drive.pulledMs = static_cast<int>(n) - 1;
    if (!Unescape(fields[11], drive.parentInstanceId)) return false;
    machine.drives.push_back(std::move(drive));
  }
  return true;
}

}  // namespace zr::tools
