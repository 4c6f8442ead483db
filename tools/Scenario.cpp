// What a scenario's pass hands the simulated module and what it should lead
// to, worked out the way the device identification and the drive scan trace
// and count devices (see Scenario.h).
#include "Scenario.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <set>

namespace zr::tools {

namespace {

UINT DriveTypeOf(DriveKind kind) {
  switch (kind) {
    case DriveKind::kRemovable:
      return DRIVE_REMOVABLE;
    case DriveKind::kCdRom:
      return DRIVE_CDROM;
    case DriveKind::kFixed:
      return DRIVE_FIXED;
    case DriveKind::kNetwork:
      return DRIVE_REMOTE;
    case DriveKind::kRamDisk:
      return DRIVE_RAMDISK;
    case DriveKind::kUnknown:
      return DRIVE_UNKNOWN;
    case DriveKind::kNoRoot:
      return DRIVE_NO_ROOT_DIR;
  }
  return DRIVE_UNKNOWN;
}

constexpr DWORD kNoDeviceNumber = 0xFFFFFFFF;
constexpr std::size_t kDeviceIdChars = 256;
// As the module's drive watcher tries a letter without an ID again.
constexpr long long kArrivalRetryMs = 2000;
// Past every timed plug and pull: the machine as the pass's scan finds it.
constexpr long long kAtTheScan = 1LL << 40;

bool Is(const SimulatedDrive& drive, DeviceStep step) {
  return drive.failStep == step && drive.failAction == FaultAction::kError;
}

// The parent ID that the identification returns for `volume`, before the
// "USB" test: empty wherever a step fails or no interface answers its number.
std::wstring TracedParentId(const std::vector<SimulatedDrive>& machine, const SimulatedDrive& volume) {
  if (Is(volume, DeviceStep::kVolumeOpen) || Is(volume, DeviceStep::kDeviceNumber)) return {};
  if (volume.volumeNumber == kNoDeviceNumber || Is(volume, DeviceStep::kInterfaceSet)) return {};
  const SimulatedDrive* matched = nullptr;
  bool walkEnded = false;
  for (const SimulatedDrive& disk : machine) {
    if (walkEnded) break;
    if (disk.driveType == DRIVE_CDROM) continue;  // the CD-ROM class is another walk
    for (int n = 0; n < disk.interfaces; ++n) {
      // A failing enumeration ends the walk as its last index does.
      if (n == 0 && Is(disk, DeviceStep::kInterfaceEnum)) {
        walkEnded = true;
        break;
      }
      // One interface that cannot be taken ends the whole identification.
      if (Is(disk, DeviceStep::kDetailSize) || Is(disk, DeviceStep::kDetail) || Is(disk, DeviceStep::kInterfaceOpen)) {
        return {};
      }
      if (!Is(disk, DeviceStep::kInterfaceNumber) && disk.diskNumber == volume.volumeNumber) matched = &disk;
    }
  }
  if (matched == nullptr || Is(*matched, DeviceStep::kParent) || Is(*matched, DeviceStep::kInstanceId)) return {};
  // The ID buffer holds 255 units and the terminator; a longer ID is not given.
  if (matched->parentInstanceId.size() + 1 > kDeviceIdChars) return {};
  return matched->parentInstanceId;
}

std::wstring UpperCase(std::wstring id) {
  for (wchar_t& c : id) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  }
  return id;
}

// The drives there `ms` after the hand-over, numbered as on the whole machine.
std::vector<SimulatedDrive> PresentAt(const std::vector<SimulatedDrive>& whole, long long ms) {
  std::vector<SimulatedDrive> present;
  for (const SimulatedDrive& drive : whole) {
    if (drive.presentAt(ms)) present.push_back(drive);
  }
  return present;
}

// The ID a removable drive's identification reports (upper case), when it
// reaches a USB parent; `traced` false when it reaches no parent at all.
std::wstring ReportedId(const std::vector<SimulatedDrive>& machine, const SimulatedDrive& drive, bool& traced) {
  const std::wstring id = UpperCase(TracedParentId(machine, drive));
  traced = !id.empty();
  // Traced only when the parent is a USB device; reported only with a vendor ID.
  if (id.find(L"USB") == std::wstring::npos || id.find(L"VID_") == std::wstring::npos) return {};
  return id;
}

bool IsPlainFolderName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

// The DevCtrl the module keeps after pass `number`: read by every pass that
// gets as far as it (a policy file in a plain type folder, with an Enable),
// kept from an earlier one otherwise; 1 before any.
int DevCtrlAfter(const Scenario& scenario, int number) {
  int devCtrl = 1;
  for (int n = 1; n <= number; ++n) {
    const ScenarioPass& pass = scenario.pass(n);
    if (!pass.policyFile || !IsPlainFolderName(pass.type.empty() ? L"offline" : pass.type) || pass.enable.empty()) {
      continue;
    }
    devCtrl = pass.devCtrl.empty() ? 1 : static_cast<int>(std::wcstol(pass.devCtrl.c_str(), nullptr, 10));
  }
  return devCtrl;
}

bool ArrivalAuditOn(const Scenario& scenario) {
  return scenario.arrivalAudit.empty() || std::wcstol(scenario.arrivalAudit.c_str(), nullptr, 10) != 0;
}

}  // namespace

SimulatedMachine MachineFor(const Scenario& scenario, const ScenarioPass& pass) {
  SimulatedMachine machine;
  machine.clockFixed = scenario.clockFixed;
  machine.clockSeconds = scenario.clockSeconds;
  for (const std::wstring& name : pass.devices) {
    const auto found = scenario.devices.find(name);
    if (found == scenario.devices.end()) continue;
    const ScenarioDevice& device = found->second;
    for (wchar_t letter : device.drives) {
      SimulatedDrive drive;
      drive.letter = letter;
      drive.driveType = DriveTypeOf(device.kind);
      drive.parentInstanceId = device.instanceId;
      drive.diskNumber = device.diskNumber;
      drive.volumeNumber = device.volumeNumber;
      drive.interfaces = device.interfaces;
      drive.failStep = device.failStep;
      drive.failAction = device.failAction;
      drive.failError = device.failError;
      drive.pluggedMs = device.pluggedMs;
      drive.pulledMs = device.pulledMs;
      machine.drives.push_back(std::move(drive));
    }
  }
  return machine;
}

int ExpectedAlerts(const Scenario& scenario, const ScenarioPass& pass) {
  if (!pass.policyFile || pass.devCtrl.empty() || std::wcstol(pass.devCtrl.c_str(), nullptr, 10) != 4) return 0;
  const std::vector<SimulatedDrive> machine = PresentAt(WholeMachine(MachineFor(scenario, pass).drives), kAtTheScan);
  for (const SimulatedDrive& drive : machine) {
    if (Is(drive, DeviceStep::kDriveList)) return 0;
  }
  std::set<std::wstring> ids;
  for (const SimulatedDrive& drive : machine) {
    if (drive.driveType != DRIVE_REMOVABLE) continue;
    bool traced = false;
    const std::wstring id = ReportedId(machine, drive, traced);
    if (!id.empty()) ids.insert(id);
  }
  return static_cast<int>(ids.size());
}

int ExpectedArrivalAlerts(const Scenario& scenario, int number) {
  if (number < 2 || !ArrivalAuditOn(scenario) || DevCtrlAfter(scenario, number - 1) != 4) return 0;
  std::set<wchar_t> known;  // the letters the watcher saw at its last look
  for (const SimulatedDrive& drive :
       PresentAt(WholeMachine(MachineFor(scenario, scenario.pass(number - 1)).drives), kAtTheScan)) {
    known.insert(drive.letter);
  }
  const std::vector<SimulatedDrive> whole = WholeMachine(MachineFor(scenario, scenario.pass(number)).drives);
  // The moments the machine changes: the hand-over, and every plug and pull.
  std::set<long long> moments = {0};
  for (const SimulatedDrive& drive : whole) {
    if (drive.pluggedMs != kNotTimed) moments.insert(drive.pluggedMs);
    if (drive.pulledMs != kNotTimed) moments.insert(drive.pulledMs);
  }
  std::map<wchar_t, long long> retryUntil;
  int records = 0;
  for (const long long ms : moments) {
    std::vector<SimulatedDrive> machine = PresentAt(whole, ms);
    std::sort(machine.begin(), machine.end(),
              [](const SimulatedDrive& a, const SimulatedDrive& b) { return a.letter < b.letter; });
    std::set<wchar_t> present;
    std::set<std::wstring> reportedInThisLook;
    for (const SimulatedDrive& drive : machine) {
      present.insert(drive.letter);
      const bool arrived = known.count(drive.letter) == 0;
      const auto retry = retryUntil.find(drive.letter);
      const bool tryAgain = !arrived && retry != retryUntil.end() && ms < retry->second;
      if (arrived && retry != retryUntil.end()) retryUntil.erase(retry);
      if ((!arrived && !tryAgain) || drive.driveType != DRIVE_REMOVABLE) continue;
      bool traced = false;
      const std::wstring id = ReportedId(machine, drive, traced);
      if (!traced) {
        if (arrived) retryUntil[drive.letter] = ms + kArrivalRetryMs;
        continue;
      }
      retryUntil.erase(drive.letter);
      if (!id.empty() && reportedInThisLook.insert(id).second) ++records;
    }
    for (auto it = retryUntil.begin(); it != retryUntil.end();) {
      it = present.count(it->first) == 0 ? retryUntil.erase(it) : std::next(it);
    }
    known = present;
  }
  return records;
}

bool PlaysFaultyDevice(const Scenario& scenario) {
  for (const auto& entry : scenario.devices) {
    if (entry.second.failStep != DeviceStep::kNone && entry.second.failAction != FaultAction::kError) return true;
  }
  return false;
}

bool ParseClock(const std::wstring& text, long long& seconds) {
  // Exactly "YYYY-MM-DD HH:MM:SS".
  if (text.size() != 19) return false;
  const wchar_t* shape = L"dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i) {
    const bool digit = text[i] >= L'0' && text[i] <= L'9';
    if (shape[i] == L'd' ? !digit : text[i] != shape[i]) return false;
  }
  const auto field = [&](std::size_t at, std::size_t length) { return std::wcstol(text.substr(at, length).c_str(), nullptr, 10); };
  const long year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const long hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1970 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  if (day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // Days since 1970-01-01 in the proleptic Gregorian calendar.
  const long long y = month <= 2 ? year - 1 : year;
  const long long era = y / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;
  seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace zr::tools
