// What one run of the host simulator plays: the agent's settings, the policy
// of each pass, the devices plugged in during each pass and when the agent
// wakes the module. Read from a small INI file under tools/scenarios/.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "SimulatedDeviceList.h"

namespace zr::tools {

// What GetDriveTypeW says of a device's drives.
enum class DriveKind { kRemovable, kCdRom, kFixed, kNetwork, kRamDisk, kUnknown, kNoRoot };

// One device of the machine: a USB stick, a card reader with several slots
// (several drive letters, one parent), a CD-ROM drive.
struct ScenarioDevice {
  std::wstring name;
  std::wstring drives;      // drive letters, upper case
  std::wstring instanceId;  // the parent node's instance ID, as the device tree gives it
  DriveKind kind = DriveKind::kRemovable;
  // The step of the device path that fails for its drives, and how.
  DeviceStep failStep = DeviceStep::kNone;
  FaultAction failAction = FaultAction::kError;
  DWORD failError = 0;
  DWORD volumeNumber = kOwnDiskNumber;  // what its volumes answer; default: the disk's number
  DWORD diskNumber = kOwnDiskNumber;    // what its disks' interfaces answer; default: the disk's place
  int interfaces = kDefaultInterfaces;  // interfaces per disk
  // When it is plugged in and pulled, in milliseconds after the simulator
  // has plugged the pass's devices in (right after the previous pass's scan):
  // the drive watcher's business. Not timed: there from then on.
  int pluggedMs = kNotTimed;
  int pulledMs = kNotTimed;
};

// The latest time a device may be plugged in or pulled: within the wait,
// which lasts at least 3000 ms, so that the next pass's scan comes after it.
inline constexpr int kLatestTimedMs = 3000;
// A timed device stays at least this long: the watcher looks every 250 ms.
inline constexpr int kShortestStayMs = 500;

struct ScenarioPass {
  int number = 0;
  std::wstring type = L"online";  // "Type" of ProtectionControlType.ini; empty: no type file
  // Policy values as written into ProtectionModControl.ini; an empty value
  // leaves the key out.
  std::wstring enable = L"1";
  std::wstring devCtrl = L"4";
  std::wstring operationAudit = L"1";
  std::wstring usbPhoneCtrl = L"1";
  bool policyFile = true;  // false: the pass finds no policy file
  // Which of the agent's events exist during the pass.
  bool usbEvent = true;
  bool phoneEvent = true;
  bool auditEvent = true;
  std::vector<std::wstring> devices;  // names of [Device.*] sections plugged in
};

struct Scenario {
  std::wstring file;
  std::wstring title;
  int passes = 3;
  // "simulated": the simulated-device module; "shipped": ZRUDiskCtrl.dll.
  std::wstring module = L"shipped";
  bool wakeEvent = true;     // the agent's wake event exists
  int wakeAfterMs = 500;     // after a pass has ended, before the wake event is set
  bool wakeOnKey = false;    // wait for a key instead (falls back to the schedule without a terminal)
  int passTimeoutMs = 30000; // a pass that shows nothing for this long is reported and the run ends
  std::wstring tempPath;     // "TempPath" of Local.ini; relative to the demo folder; empty: not written
  std::wstring arrivalAudit; // "ArrivalAudit" of Local.ini (the drive watcher's switch); empty: not written
  std::wstring user;         // "user" of QDComm.ini; empty: no QDComm.ini
  // "Clock": the instant the simulated module's clock answers, as seconds
  // counted without zone rules, and as written ("2040-02-29 12:00:00").
  bool clockFixed = false;
  long long clockSeconds = 0;
  std::wstring clockText;
  std::map<std::wstring, int> debugSwitches;  // category -> "OutputDebug"
  std::vector<ScenarioPass> passList;         // [Pass.1], [Pass.2], ... in order
  std::map<std::wstring, ScenarioDevice> devices;

  // The settings of pass `n` (from 1): the pass sections repeat when the run
  // has more passes than sections.
  const ScenarioPass& pass(int n) const { return passList[static_cast<std::size_t>(n - 1) % passList.size()]; }
};

// Reads a scenario. False with a message naming the file, the line and the
// key (or what else is wrong) when the file is missing, a section or key is
// unknown, a number is not a number, or a pass names a device not described.
bool ReadScenario(const std::wstring& path, Scenario& scenario, std::wstring& error);

// The machine the simulated module is handed for a pass: its devices' drives
// in the pass's order and the scenario's clock.
SimulatedMachine MachineFor(const Scenario& scenario, const ScenarioPass& pass);

// The audit records a pass's scan should produce: one per distinct USB parent
// that the identification reaches from its removable drives present at the
// scan and whose ID holds a vendor ID, as the drive scan counts them,
// failing steps included.
int ExpectedAlerts(const Scenario& scenario, const ScenarioPass& pass);

// The audit records the drive watcher should raise in the wait before pass
// `number` (from 1): for each letter new at the hand-over of the pass's
// devices or plugged in later, while the passes so far leave DevCtrl 4 and
// the switch on, traced as the watcher traces it (a letter without an ID
// tried again for 2 s); letters of one device that come together count once.
int ExpectedArrivalAlerts(const Scenario& scenario, int number);

// A scenario whose devices fault or hang on purpose: its run ends in a verdict.
bool PlaysFaultyDevice(const Scenario& scenario);

// The time "YYYY-MM-DD HH:MM:SS" as seconds counted without zone rules;
// false for a text of another form or a date that does not exist.
bool ParseClock(const std::wstring& text, long long& seconds);

}  // namespace zr::tools
