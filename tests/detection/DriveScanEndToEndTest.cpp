// The module's whole job for USB storage: a policy pass with DevCtrl 4 over
// the real agent tree and INI files scans the drives of a fake device tree
// and leaves one collected audit file per device, through the real alert,
// writer threads and collector event.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "AlertEnvironment.h"
#include "DebugCapture.h"
#include "FakeDeviceTree.h"
#include "audit/AuditPlatform.h"
#include "control/PolicyPass.h"
#include "StandardOutputCapture.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;
using Device = std::tuple<std::wstring, std::wstring, std::wstring>;  // VID, PID, SerialNumber

const std::wstring kSeparator = L"------------- *************** ------------- \r\n";

// Lets one writer run at a time, so that no two settings of the collector's
// event merge into one: the alert reads the clock on the control thread
// before it starts its writer, and there the previous writer's setting is
// taken first.
struct OneWriterAtATime {
  static inline AlertEnvironment* environment = nullptr;
  static inline long long (*clock)() = nullptr;
  static inline DWORD controlThread = 0;
  static inline int alerts = 0;
  static inline int signals = 0;

  static long long Clock() {
    if (::GetCurrentThreadId() == controlThread) {
      if (alerts > 0 && environment->takeSignal(20000)) ++signals;
      ++alerts;
    }
    return clock();
  }
  static void Install(AlertEnvironment& env) {
    environment = &env;
    clock = zr::AuditCalls().calendarTime;
    controlThread = ::GetCurrentThreadId();
    alerts = signals = 0;
    zr::AuditCalls().calendarTime = &Clock;
  }
  // After the pass: the last writer's setting.
  static void TakeLast() {
    if (alerts > 0 && environment->takeSignal(20000)) ++signals;
  }
};

class DriveScanEndToEndTest : public ::testing::Test {
 protected:
  DriveScanEndToEndTest() { alerts.platform.pausesAreRecorded(); }

  void writePolicy(int devCtrl) const {
    alerts.tree.makeFolder(L"Data\\LocalSet\\offline");
    WriteUtf16File(alerts.tree.localSet() + L"\\offline\\ProtectionModControl.ini",
                   L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=" + std::to_wstring(devCtrl) +
                       L"\r\nOperationAudit=1\r\nUsbPhoneCtrl=0\r\n");
  }
  std::string pass() {
    StandardOutputCapture out;
    zr::RunPolicyPass(policy);
    return out.bytes();
  }

  AlertEnvironment alerts;
  DebugCapture capture;
  zr::RemovableMediaPolicy policy;
};

TEST_F(DriveScanEndToEndTest, PolicyPassWritesOneAuditFilePerDeviceInIdOrder) {
  FakeDeviceTree devices;
  // Two sticks whose letters run against the order of their IDs, and a card
  // reader with two letters.
  devices.addUsbStorage(L"USB\\VID_BBBB&PID_0002\\SECONDSTICK", L"E");
  devices.addUsbStorage(L"USB\\VID_AAAA&PID_0001\\FIRSTSTICK", L"F");
  devices.addUsbStorage(L"USB\\VID_058F&PID_6387\\READER01", L"GH");
  writePolicy(4);
  OneWriterAtATime::Install(alerts);

  EXPECT_EQ(pass(), "removable mediaremovable mediaremovable mediaremovable media");
  OneWriterAtATime::TakeLast();
  ASSERT_TRUE(alerts.settle());

  // The collector was woken once per file, and not once more.
  EXPECT_EQ(OneWriterAtATime::alerts, 3);
  EXPECT_EQ(OneWriterAtATime::signals, 3);
  EXPECT_FALSE(alerts.takeSignal(0));

  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl Alert "),
            (Lines{AlertEnvironment::AlertLine(L"VID_058F", L"PID_6387", L"READER01"),
                   AlertEnvironment::AlertLine(L"VID_AAAA", L"PID_0001", L"FIRSTSTICK"),
                   AlertEnvironment::AlertLine(L"VID_BBBB", L"PID_0002", L"SECONDSTICK")}));
  // One block per letter, the card reader's two naming the same device.
  const Lines lines = capture.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kSeparator), 8);
  for (const wchar_t* letter : {L"G", L"H"}) {
    const auto at = std::find(lines.begin(), lines.end(), letter);
    ASSERT_NE(at, lines.end());
    ASSERT_LT(at + 2, lines.end());
    EXPECT_EQ(*(at + 2), L"USB\\VID_058F&PID_6387\\READER01");
  }

  const std::vector<CollectedFile> files = alerts.collect();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(ListFiles(alerts.folder(), L"*.tmp").empty());
  std::set<Device> found;
  for (const CollectedFile& file : files) {
    EXPECT_TRUE(file.wellFormed) << file.bytes;
    EXPECT_TRUE(file.laidOut) << file.bytes;
    EXPECT_EQ(file.rootName, L"Records");
    ASSERT_EQ(file.records.size(), 1u);
    const CollectedRecord& record = file.records[0];
    EXPECT_EQ(record.name, L"UDiskOperationAlertRecord");
    EXPECT_EQ(record.field(L"Time"), L"20240305140709");
    EXPECT_EQ(record.field(L"User"), L"alice");
    EXPECT_EQ(record.field(L"Actions"), L"拔出");
    found.insert({record.field(L"VID"), record.field(L"PID"), record.field(L"SerialNumber")});
  }
  const std::set<Device> expected = {{L"VID_058F", L"PID_6387", L"READER01"},
                                     {L"VID_AAAA", L"PID_0001", L"FIRSTSTICK"},
                                     {L"VID_BBBB", L"PID_0002", L"SECONDSTICK"}};
  EXPECT_EQ(found, expected);
}

TEST_F(DriveScanEndToEndTest, OtherDeviceControlValuesRunNoScan) {
  FakeDeviceTree devices;
  devices.addUsbStorage(L"USB\\VID_0951&PID_1666\\60A44C413A", L"E");
  for (int devCtrl : {3, 1, 5}) {
    SCOPED_TRACE(testing::Message() << "DevCtrl " << devCtrl);
    writePolicy(devCtrl);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(policy.DevCtrl, devCtrl);
  }
  ASSERT_TRUE(alerts.settle());
  EXPECT_EQ(devices.totalCalls(), 0);
  EXPECT_TRUE(capture.matching(L"Alert").empty());
  EXPECT_TRUE(ListFiles(alerts.folder(), L"*").empty());

  // The same tree with DevCtrl 4 is reported, so the absence above is the policy's doing.
  writePolicy(4);
  EXPECT_EQ(pass(), "removable media");
  ASSERT_TRUE(alerts.settle());
  EXPECT_EQ(ListFiles(alerts.folder(), L"*.xml").size(), 1u);
}

}  // namespace
