// What the control thread tells the drive watcher: the switch in Local.ini,
// read once per pass, and the pass's DevCtrl; and the watcher between the
// loop's real passes, over a fake device tree, with the pauses recorded and
// the agent tree, INI files, alerts, writers and audit files real.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "AlertEnvironment.h"
#include "AuditCollection.h"
#include "DebugCapture.h"
#include "FakeDeviceTree.h"
#include "WatcherRun.h"
#include "control/ArrivalAuditSwitch.h"
#include "control/ControlLoop.h"
#include "control/PolicyPass.h"
#include "detection/DriveWatcher.h"

namespace {

using namespace zr::test;
using zr::ArrivalAudit;

const std::wstring kResident = L"USB\\VID_0951&PID_1666\\RESIDENT0001";
const std::wstring kVisitor = L"USB\\VID_0781&PID_5581\\VISITOR00001";

std::wstring ArrivalLine(wchar_t letter, const std::wstring& outcome) {
  return std::wstring(L"KVR ZRUDiskCtrl drive arrived ") + letter + L": " + outcome + L"\r\n";
}

class ArrivalAuditTest : public ::testing::Test {
 protected:
  ArrivalAuditTest() {
    alerts.platform.pausesAreRecorded();
    zr::ModulePolicy() = {};
    zr::SetArrivalAudit(ArrivalAudit::kOff);
    devices.addDrive(L'C', DRIVE_FIXED);
  }
  ~ArrivalAuditTest() override {
    watcher.reset();
    zr::ModulePolicy() = {};
  }

  // The "offline" policy with `devCtrl`; a negative number removes the file.
  void writePolicy(int devCtrl) const {
    const std::wstring file = alerts.tree.localSet() + L"\\offline\\ProtectionModControl.ini";
    if (devCtrl < 0) {
      ::DeleteFileW(file.c_str());
      return;
    }
    alerts.tree.makeFolder(L"Data\\LocalSet\\offline");
    WriteUtf16File(file, L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=" + std::to_wstring(devCtrl) +
                             L"\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n");
  }
  // Local.ini with the audit folder and `line` (an ArrivalAudit line, or nothing).
  void writeLocalIni(const std::wstring& line) const {
    WriteUtf16File(alerts.tree.localSet() + L"\\Local.ini",
                   L"[Setting]\r\nTempPath=" + alerts.tree.path(L"Logs") + L"\r\n" + line);
  }
  // The audit files there now, their writers ended, taken away.
  std::vector<CollectedFile> takeFiles(std::size_t atLeast = 0) {
    const ULONGLONG deadline = ::GetTickCount64() + 5000;
    while (ListFiles(alerts.folder(), L"*.xml").size() < atLeast && ::GetTickCount64() < deadline) ::Sleep(10);
    EXPECT_TRUE(alerts.settle());
    std::vector<CollectedFile> files = alerts.collect();
    alerts.removeFiles();
    return files;
  }
  static std::vector<std::wstring> Serials(const std::vector<CollectedFile>& files) {
    std::vector<std::wstring> serials;
    for (const CollectedFile& file : files) serials.push_back(file.records.at(0).field(L"SerialNumber"));
    std::sort(serials.begin(), serials.end());
    return serials;
  }

  AlertEnvironment alerts;
  DebugCapture capture;
  FakeDeviceTree devices;
  zr::ControlLoopState state;
  // Started as the control thread starts it: before the first pass.
  std::optional<WatcherRun> watcher;
};

// Missing, empty or any number but 0: on. 0, and a text without digits (which
// every INI number of the agent reads as 0): off.
TEST_F(ArrivalAuditTest, TheSwitchReadsAsTheAgentsOtherNumbers) {
  struct Case {
    const wchar_t* line;
    bool on;
  };
  const Case cases[] = {
      {L"", true},
      {L"ArrivalAudit=\r\n", true},
      {L"ArrivalAudit=1\r\n", true},
      {L"ArrivalAudit=7\r\n", true},
      {L"ArrivalAudit=-1\r\n", true},
      {L"arrivalaudit= 2\r\n", true},
      {L"ArrivalAudit=0\r\n", false},
      {L"ArrivalAudit=00\r\n", false},
      {L"ArrivalAudit=off\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line, c.line + std::wcslen(c.line)));
    writeLocalIni(c.line);
    EXPECT_EQ(zr::ArrivalAuditSwitchOn(), c.on);
  }
  ::DeleteFileW((alerts.tree.localSet() + L"\\Local.ini").c_str());
  EXPECT_TRUE(zr::ArrivalAuditSwitchOn());
}

// Each pass leaves the mode for the time until the next: the switch, read
// anew, and the DevCtrl read last.
TEST_F(ArrivalAuditTest, EachPassLeavesTheWatchersModeUntilTheNext) {
  struct Step {
    const char* what;
    int devCtrl;  // negative: no policy file
    const wchar_t* switchLine;
    ArrivalAudit mode;
  };
  const Step steps[] = {
      {"before any pass read a policy", -1, L"", ArrivalAudit::kLineOnly},
      {"DevCtrl 4", 4, L"", ArrivalAudit::kAudit},
      {"a pass that finds no policy keeps the DevCtrl read last", -1, L"", ArrivalAudit::kAudit},
      {"DevCtrl 3", 3, L"", ArrivalAudit::kLineOnly},
      {"DevCtrl 4, switch 1", 4, L"ArrivalAudit=1\r\n", ArrivalAudit::kAudit},
      {"DevCtrl 4, switch 0", 4, L"ArrivalAudit=0\r\n", ArrivalAudit::kOff},
      {"DevCtrl 3, switch 0", 3, L"ArrivalAudit=0\r\n", ArrivalAudit::kOff},
      {"the switch back on", 4, L"", ArrivalAudit::kAudit},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    writePolicy(step.devCtrl);
    writeLocalIni(step.switchLine);
    EXPECT_TRUE(zr::RunLoopPass(state));
    EXPECT_EQ(zr::CurrentArrivalAudit(), step.mode);
  }
}

// The gap the watcher closes: a stick plugged in after one scan is reported
// at once, once; the next scan reports it again with the stick that stayed.
TEST_F(ArrivalAuditTest, AStickPluggedInBetweenTwoScansGetsOneRecordFromTheWatcherThenTheScans) {
  writePolicy(4);
  devices.addUsbStorage(kResident, L"E");
  watcher.emplace(ArrivalAudit::kOff);
  ASSERT_TRUE(watcher->started());

  ASSERT_TRUE(zr::RunLoopPass(state));
  EXPECT_EQ(Serials(takeFiles(1)), std::vector<std::wstring>{L"RESIDENT0001"});
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 1));

  devices.addUsbStorage(kVisitor, L"F");
  ASSERT_NE(capture.waitFor(ArrivalLine(L'F', L"reported"), 1, 3000), 0u);
  EXPECT_EQ(Serials(takeFiles(1)), std::vector<std::wstring>{L"VISITOR00001"});
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_TRUE(takeFiles().empty()) << "the watcher reported the stick again";

  ASSERT_TRUE(zr::RunLoopPass(state));
  EXPECT_EQ(Serials(takeFiles(2)), (std::vector<std::wstring>{L"RESIDENT0001", L"VISITOR00001"}));
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive arrived"),
            std::vector<std::wstring>{ArrivalLine(L'F', L"reported")});
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl Alert ").size(), 4u);
  EXPECT_EQ(PlatformOverride::pauses(), (std::vector<unsigned long>{5000, 3000, 5000, 3000}));
}

TEST_F(ArrivalAuditTest, WithDevCtrlThreeAStickGetsItsLineAndNoRecord) {
  writePolicy(3);
  watcher.emplace(ArrivalAudit::kOff);
  ASSERT_TRUE(zr::RunLoopPass(state));
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 1));
  devices.addUsbStorage(kVisitor, L"F");
  ASSERT_NE(capture.waitFor(L"KVR ZRUDiskCtrl drive arrived", 1, 3000), 0u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive arrived"),
            std::vector<std::wstring>{ArrivalLine(L'F', L"not audited, DevCtrl is not 4")});
  EXPECT_EQ(devices.calls(DeviceCall::kOpenVolume), 0);
  EXPECT_TRUE(takeFiles().empty());
}

// Switched off, the watcher neither writes nor reports (nor traces);
// switched on, it takes effect with the next pass, whose scan reports what
// is there, and the letters there then are not new to the watcher.
TEST_F(ArrivalAuditTest, WithArrivalAuditZeroAStickGetsNeitherLineNorRecord) {
  writePolicy(4);
  writeLocalIni(L"ArrivalAudit=0\r\n");
  watcher.emplace(ArrivalAudit::kOff);
  ASSERT_TRUE(zr::RunLoopPass(state));
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 1));
  devices.addUsbStorage(kVisitor, L"F");
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl drive arrived").empty());
  EXPECT_EQ(devices.calls(DeviceCall::kOpenVolume), 0);
  EXPECT_TRUE(takeFiles().empty());

  writeLocalIni(L"");
  ASSERT_TRUE(zr::RunLoopPass(state));
  EXPECT_EQ(Serials(takeFiles(1)), std::vector<std::wstring>{L"VISITOR00001"});
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl drive arrived").empty());
}

}  // namespace
