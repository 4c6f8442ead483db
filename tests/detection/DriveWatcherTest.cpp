// The drive watcher on its own thread over a fake device tree, with
// everything after the device queries real: the debug channel, the alert,
// its writers and the audit files in a real agent tree. A stick plugged in
// or pulled is a change of the tree while the watcher runs; the scan that
// competes with it for the turn of identification runs on the test's thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AlertEnvironment.h"
#include "AuditCollection.h"
#include "DebugCapture.h"
#include "FakeDeviceTree.h"
#include "HandleCount.h"
#include "StandardOutputCapture.h"
#include "WatcherRun.h"
#include "detection/DriveScan.h"
#include "detection/DriveWatcher.h"
#include "detection/IdentificationTurn.h"

namespace {

using namespace zr::test;
using zr::ArrivalAudit;

const std::wstring kStick = L"USB\\VID_0951&PID_1666\\WATCHER00001";
const std::wstring kOtherStick = L"USB\\VID_0781&PID_5581\\WATCHER00002";
const std::wstring kReader = L"USB\\VID_058F&PID_6387\\WATCHREADER";

std::wstring ArrivalLine(wchar_t letter, const std::wstring& outcome) {
  return std::wstring(L"KVR ZRUDiskCtrl drive arrived ") + letter + L": " + outcome + L"\r\n";
}

std::wstring ArrivalsOf(wchar_t letter) { return std::wstring(L"KVR ZRUDiskCtrl drive arrived ") + letter + L": "; }

int Count(const std::vector<CallEvent>& timeline, DeviceCall call, wchar_t letter) {
  return static_cast<int>(std::count_if(timeline.begin(), timeline.end(), [&](const CallEvent& e) {
    return e.call == call && e.letter == letter;
  }));
}

class DriveWatcherTest : public ::testing::Test {
 protected:
  DriveWatcherTest() { devices.addDrive(L'C', DRIVE_FIXED); }

  // Starts the watcher with `mode` and lets it take its first look, which
  // makes the letters there known.
  void startWatching(ArrivalAudit mode = ArrivalAudit::kAudit) {
    watcher.emplace(mode);
    ASSERT_TRUE(watcher->started());
    ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 1));
  }

  // The ".xml" files once `count` have come (or 5 s have gone), their
  // writers ended.
  std::vector<CollectedFile> filesWhen(std::size_t count, DWORD timeoutMs = 5000) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (ListFiles(alerts.folder(), L"*.xml").size() < count && ::GetTickCount64() < deadline) ::Sleep(10);
    EXPECT_TRUE(alerts.settle());
    return alerts.collect();
  }

  AlertEnvironment alerts;
  DebugCapture capture;
  FakeDeviceTree devices;
  // Last: the watcher ends before the tree that it calls into.
  std::optional<WatcherRun> watcher;
};

TEST_F(DriveWatcherTest, AStickPluggedInIsReportedAsTheScanReportsIt) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(ArrivalLine(L'E', L"reported"), 1, 3000), 0u);
  const std::vector<CollectedFile> files = filesWhen(1);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files[0].records.size(), 1u);
  EXPECT_TRUE(files[0].laidOut);
  EXPECT_EQ(files[0].records[0].field(L"VID"), L"VID_0951");
  EXPECT_EQ(files[0].records[0].field(L"PID"), L"PID_1666");
  EXPECT_EQ(files[0].records[0].field(L"SerialNumber"), L"WATCHER00001");
  EXPECT_EQ(files[0].records[0].field(L"Actions"), L"拔出");
  // The scan's alert line and identification block, then the arrival line.
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl Alert "),
            std::vector<std::wstring>{AlertEnvironment::AlertLine(L"VID_0951", L"PID_1666", L"WATCHER00001")});
  EXPECT_EQ(capture.matching(kStick).size(), 1u);
  // Still there at later looks: not new again.
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_EQ(capture.matching(ArrivalsOf(L'E')).size(), 1u);
  EXPECT_EQ(ListFiles(alerts.folder(), L"*.xml").size(), 1u);
}

TEST_F(DriveWatcherTest, LettersThereAtTheFirstLookAreNotNew) {
  devices.addUsbStorage(kStick, L"E");
  startWatching();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl drive arrived").empty());
  EXPECT_EQ(devices.calls(DeviceCall::kOpenVolume), 0);
  EXPECT_TRUE(filesWhen(0).empty());
}

// What a traced drive's line says, and whether a record comes, for every
// end of the trace; each row is one stick plugged in.
TEST_F(DriveWatcherTest, EachEndOfTheTraceHasItsLine) {
  struct Case {
    const char* what;
    std::wstring parentId;
    const wchar_t* outcome;
    std::size_t records;
  };
  const Case cases[] = {
      {"a USB stick", kStick, L"reported", 1},
      {"a lower-case USB ID", L"usb\\vid_abcd&pid_ef01\\sn7a", L"reported", 1},
      {"a parent that is not USB", L"PCI\\VEN_8086&DEV_9D03\\3&1&0&B8", L"not USB", 0},
      {"a USB ID without vendor or product", L"USB\\MASS\\SERIAL", L"USB device without vendor or product ID, not reported",
       0},
  };
  startWatching();
  if (HasFatalFailure()) return;
  wchar_t letter = L'E';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices.addUsbStorage(c.parentId, std::wstring(1, letter));
    EXPECT_NE(capture.waitFor(ArrivalsOf(letter), 1, 3000), 0u);
    EXPECT_EQ(capture.matching(ArrivalsOf(letter)), std::vector<std::wstring>{ArrivalLine(letter, c.outcome)});
    EXPECT_EQ(filesWhen(c.records).size(), c.records);
    alerts.removeFiles();
    ++letter;
  }
}

TEST_F(DriveWatcherTest, TwoSticksPluggedInTogetherGiveTwoRecords) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.together([&] {
    devices.addUsbStorage(kStick, L"E");
    devices.addUsbStorage(kOtherStick, L"F");
  });
  EXPECT_NE(capture.waitFor(L"KVR ZRUDiskCtrl drive arrived", 2, 3000), 0u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive arrived"),
            (std::vector<std::wstring>{ArrivalLine(L'E', L"reported"), ArrivalLine(L'F', L"reported")}));
  std::vector<std::wstring> serials;
  for (const CollectedFile& file : filesWhen(2)) serials.push_back(file.records.at(0).field(L"SerialNumber"));
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::wstring>{L"WATCHER00001", L"WATCHER00002"}));
}

// As in a scan, one device counts once however many of its letters come.
TEST_F(DriveWatcherTest, TheLettersOfOneCardReaderGiveOneRecord) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kReader, L"GH");
  EXPECT_NE(capture.waitFor(L"KVR ZRUDiskCtrl drive arrived", 2, 3000), 0u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive arrived"),
            (std::vector<std::wstring>{ArrivalLine(L'G', L"reported"),
                                       ArrivalLine(L'H', L"reported once with another letter of its device")}));
  EXPECT_EQ(filesWhen(1).size(), 1u);
  ::Sleep(500);
  EXPECT_EQ(ListFiles(alerts.folder(), L"*.xml").size(), 1u);
}

// A letter that appears before its disk interface is ready: the first
// identification gives no ID, one of the looks after it succeeds.
TEST_F(DriveWatcherTest, AnIdentificationThatFailsFirstIsTriedAgainAndReports) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.failCall(DeviceCall::kOpenVolume, devices.calls(DeviceCall::kOpenVolume) + 1);
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(ArrivalsOf(L'E'), 1, 3000), 0u);
  EXPECT_EQ(capture.matching(ArrivalsOf(L'E')),
            std::vector<std::wstring>{ArrivalLine(L'E', L"not identified, trying again for 2 s")});
  const std::vector<CollectedFile> files = filesWhen(1, 2000);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].records.at(0).field(L"SerialNumber"), L"WATCHER00001");
  EXPECT_EQ(Count(devices.timeline(), DeviceCall::kOpenVolume, L'E'), 2);
  // Reported: tried no more, and one line for the letter all along.
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_EQ(Count(devices.timeline(), DeviceCall::kOpenVolume, L'E'), 2);
  EXPECT_EQ(capture.matching(ArrivalsOf(L'E')).size(), 1u);
}

TEST_F(DriveWatcherTest, ALetterWithoutAnIdIsTriedForTwoSecondsThenCountsAsSeen) {
  startWatching();
  if (HasFatalFailure()) return;
  // A volume that names no device: every identification gives no ID.
  devices.together([&] {
    devices.addUsbStorage(kStick, L"E");
    devices.setVolume(L'E', kDiskDeviceType, 0xFFFFFFFF);
  });
  ASSERT_NE(capture.waitFor(ArrivalsOf(L'E'), 1, 3000), 0u);
  ::Sleep(zr::kArrivalRetryMs + 3 * zr::kWatchIntervalMs);
  const int tries = Count(devices.timeline(), DeviceCall::kOpenVolume, L'E');
  // The first try and one at each look for 2 s (the looks' pace varies).
  EXPECT_GE(tries, 4);
  EXPECT_LE(tries, 1 + static_cast<int>(zr::kArrivalRetryMs / zr::kWatchIntervalMs) + 1);
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_EQ(Count(devices.timeline(), DeviceCall::kOpenVolume, L'E'), tries);
  EXPECT_EQ(capture.matching(ArrivalsOf(L'E')),
            std::vector<std::wstring>{ArrivalLine(L'E', L"not identified, trying again for 2 s")});
  EXPECT_TRUE(filesWhen(0).empty());
}

TEST_F(DriveWatcherTest, DrivesTheScanDoesNotTraceGiveTheirLineAndNothingIsOpened) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.together([&] {
    devices.addDrive(L'F', DRIVE_CDROM);
    devices.addDrive(L'K', DRIVE_FIXED);
    devices.addDrive(L'N', DRIVE_REMOTE);
    devices.addDrive(L'R', DRIVE_RAMDISK);
  });
  EXPECT_NE(capture.waitFor(L"KVR ZRUDiskCtrl drive arrived", 4, 3000), 0u);
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive arrived"),
            (std::vector<std::wstring>{ArrivalLine(L'F', L"not a drive the scan looks at (cdrom)"),
                                       ArrivalLine(L'K', L"not a drive the scan looks at (fixed)"),
                                       ArrivalLine(L'N', L"not a drive the scan looks at (network)"),
                                       ArrivalLine(L'R', L"not a drive the scan looks at (RAM disk)")}));
  EXPECT_EQ(devices.calls(DeviceCall::kOpenVolume), 0);
  EXPECT_EQ(devices.calls(DeviceCall::kGetClassDevs), 0);
  EXPECT_TRUE(filesWhen(0).empty());
}

// DevCtrl other than 4: the scan would not run, so nothing is identified;
// the line still shows support that the watcher works.
TEST_F(DriveWatcherTest, WithoutDevCtrlFourANewLetterGetsItsLineAndNoIdentification) {
  startWatching(ArrivalAudit::kLineOnly);
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(ArrivalsOf(L'E'), 1, 3000), 0u);
  EXPECT_EQ(capture.matching(ArrivalsOf(L'E')),
            std::vector<std::wstring>{ArrivalLine(L'E', L"not audited, DevCtrl is not 4")});
  for (const CallEvent& event : devices.timeline()) EXPECT_EQ(event.call, DeviceCall::kGetLogicalDrives);
  EXPECT_TRUE(filesWhen(0).empty());
}

// Switched off, the watcher says and reports nothing, but keeps looking: a
// letter that came meanwhile is not new once it is switched on again.
TEST_F(DriveWatcherTest, SwitchedOffItSaysNothingAndComesBackWithoutArrivals) {
  startWatching(ArrivalAudit::kOff);
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kStick, L"E");
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_EQ(devices.calls(DeviceCall::kGetLogicalDrives), devices.totalCalls()) << "it traced a drive";
  zr::SetArrivalAudit(ArrivalAudit::kAudit);
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 3));
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl drive arrived").empty());
  EXPECT_TRUE(filesWhen(0).empty());
  devices.addUsbStorage(kOtherStick, L"F");
  EXPECT_NE(capture.waitFor(ArrivalLine(L'F', L"reported"), 1, 3000), 0u);
  EXPECT_EQ(filesWhen(1).size(), 1u);
}

TEST_F(DriveWatcherTest, ALetterThatGoesAndComesBackIsNew) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(ArrivalLine(L'E', L"reported"), 1, 3000), 0u);
  devices.removeDrive(L'E');
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 2));
  devices.addDrive(L'E', DRIVE_REMOVABLE);
  EXPECT_NE(capture.waitFor(ArrivalLine(L'E', L"reported"), 2, 3000), 0u);
  EXPECT_EQ(filesWhen(2).size(), 2u);
}

// A scan holds its turn of identification from start to end: a stick plugged
// in during it is seen by the watcher's look, and traced only once the scan
// is over. The scan lists the drives before the stick comes, so the
// watcher's is its only record.
TEST_F(DriveWatcherTest, AScanInProgressMakesTheWatcherWait) {
  devices.addUsbStorage(kStick, L"E");
  startWatching();
  if (HasFatalFailure()) return;
  const DWORD scanThread = ::GetCurrentThreadId();
  std::atomic<std::size_t> pluggedAt{0};
  devices.onCall(DeviceCall::kOpenVolume, [&](wchar_t letter) {
    if (letter != L'E' || ::GetCurrentThreadId() != scanThread || pluggedAt != 0) return;
    devices.addUsbStorage(kOtherStick, L"F");
    pluggedAt = devices.timeline().size();
    ::Sleep(4 * zr::kWatchIntervalMs);
  });
  {
    StandardOutputCapture out;
    zr::ScanRemovableDrives();
    EXPECT_EQ(out.bytes(), "removable media");
  }
  ASSERT_NE(capture.waitFor(ArrivalLine(L'F', L"reported"), 1, 3000), 0u);
  const std::vector<CallEvent> timeline = devices.timeline();
  std::size_t lastOfTheScan = 0, firstTracedByTheWatcher = timeline.size(), looksDuringTheScan = 0;
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    const bool watcherCall = timeline[i].thread != scanThread;
    if (!watcherCall) lastOfTheScan = i;
    if (watcherCall && timeline[i].call != DeviceCall::kGetLogicalDrives) {
      firstTracedByTheWatcher = std::min(firstTracedByTheWatcher, i);
    }
  }
  for (std::size_t i = pluggedAt; i < lastOfTheScan; ++i) {
    if (timeline[i].thread != scanThread && timeline[i].call == DeviceCall::kGetLogicalDrives) ++looksDuringTheScan;
  }
  EXPECT_GE(looksDuringTheScan, 1u) << "the watcher did not look while the scan ran";
  EXPECT_GT(firstTracedByTheWatcher, lastOfTheScan) << "the watcher traced a drive while the scan ran";
  std::vector<std::wstring> serials;
  for (const CollectedFile& file : filesWhen(2)) serials.push_back(file.records.at(0).field(L"SerialNumber"));
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::wstring>{L"WATCHER00001", L"WATCHER00002"}));
}

// The other way round: a scan that comes while the watcher traces one of two
// new drives waits for that one drive only, and the watcher's second drive
// comes after the scan.
TEST_F(DriveWatcherTest, AScanWaitsForOneDriveOfTheWatcherOnly) {
  startWatching();
  if (HasFatalFailure()) return;
  const DWORD testThread = ::GetCurrentThreadId();
  const zr::UniqueHandle watcherInF(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  devices.onCall(DeviceCall::kOpenVolume, [&](wchar_t letter) {
    if (letter != L'F' || ::GetCurrentThreadId() == testThread || ::WaitForSingleObject(watcherInF.get(), 0) == 0) {
      return;
    }
    ::SetEvent(watcherInF.get());
    ::Sleep(3 * zr::kWatchIntervalMs);
  });
  devices.together([&] {
    devices.addUsbStorage(kStick, L"F");
    devices.addUsbStorage(kOtherStick, L"G");
  });
  ASSERT_EQ(::WaitForSingleObject(watcherInF.get(), 3000), WAIT_OBJECT_0);
  {
    StandardOutputCapture out;
    zr::ScanRemovableDrives();
  }
  ASSERT_NE(capture.waitFor(L"KVR ZRUDiskCtrl drive arrived", 2, 3000), 0u);
  const std::vector<CallEvent> timeline = devices.timeline();
  const auto first = [&](bool byTheScan, DeviceCall call, wchar_t letter) {
    for (std::size_t i = 0; i < timeline.size(); ++i) {
      if ((timeline[i].thread == testThread) == byTheScan && timeline[i].call == call && timeline[i].letter == letter) {
        return i;
      }
    }
    return timeline.size();
  };
  const std::size_t watcherF = first(false, DeviceCall::kOpenVolume, L'F');
  const std::size_t scanStart = first(true, DeviceCall::kGetLogicalDriveStrings, 0);
  const std::size_t watcherG = first(false, DeviceCall::kOpenVolume, L'G');
  ASSERT_LT(scanStart, timeline.size());
  EXPECT_LT(watcherF, scanStart);
  EXPECT_LT(scanStart, watcherG) << "the watcher took a second turn before the waiting scan";
  // Both sticks by the watcher, both again by the scan.
  EXPECT_EQ(filesWhen(4).size(), 4u);
}

// A report on the watcher's thread reads the session user's environment; a
// revert that fails there leaves the thread as that user: it says so in one
// line and ends, writing nothing more (not even its arrival line).
TEST_F(DriveWatcherTest, AFailedRevertInAReportEndsTheWatcher) {
  ASSERT_NE(EnsureShellProcess(), 0u) << "Wine's shell process did not start";
  // No configured user: the report asks the session user's environment.
  WriteUtf16File(alerts.tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\n");
  alerts.platform.revertFails();
  startWatching();
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(L"KVR ZRUDiskCtrl RevertToSelf失败 驱动器监视线程结束", 1, 3000), 0u);
  EXPECT_EQ(::WaitForSingleObject(watcher->handle(), 3000), WAIT_OBJECT_0);
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl drive arrived").empty());
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl Alert ").empty());
  EXPECT_TRUE(capture.matching(L"KVR ReportUDiskAlert").empty());
  devices.addUsbStorage(kOtherStick, L"F");
  ::Sleep(4 * zr::kWatchIntervalMs);
  EXPECT_EQ(capture.matching(L"RevertToSelf").size(), 1u);
  EXPECT_TRUE(filesWhen(0).empty());
}

// An OpenThreadToken error other than "no token" (through the seam: Wine's
// never fails so) is no failed revert: each report met then drops its record
// with the line that names the error, and the watcher goes on looking.
TEST_F(DriveWatcherTest, AThreadTokenThatCannotBeOpenedDropsTheRecordNotTheWatcher) {
  alerts.platform.threadTokenFailsWith(ERROR_NO_SYSTEM_RESOURCES);
  startWatching();
  if (HasFatalFailure()) return;
  const std::wstring dropped = L"KVR ReportUDiskAlert thread identity unknown 1450, record not written\r\n";
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(dropped, 1, 3000), 0u);
  devices.addUsbStorage(kOtherStick, L"F");
  ASSERT_NE(capture.waitFor(dropped, 2, 3000), 0u) << "the watcher ended after the first record";
  EXPECT_EQ(::WaitForSingleObject(watcher->handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(capture.matching(L"RevertToSelf").empty());
  EXPECT_TRUE(filesWhen(0).empty());
}

// Between looks the watcher holds nothing: sticks that come and go leave the
// process with the handles it had.
TEST_F(DriveWatcherTest, ArrivalsLeaveNoHandleBehind) {
  startWatching();
  if (HasFatalFailure()) return;
  devices.addUsbStorage(kStick, L"E");
  ASSERT_NE(capture.waitFor(ArrivalLine(L'E', L"reported"), 1, 3000), 0u);
  filesWhen(1);
  alerts.removeFiles();
  devices.removeDrive(L'E');
  ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 2));
  const int handles = CountOpenHandles();
  for (int round = 2; round <= 4; ++round) {
    devices.addDrive(L'E', DRIVE_REMOVABLE);
    ASSERT_NE(capture.waitFor(ArrivalLine(L'E', L"reported"), static_cast<std::size_t>(round), 3000), 0u);
    filesWhen(1);
    alerts.removeFiles();
    devices.removeDrive(L'E');
    ASSERT_TRUE(WatcherRun::WaitForLooks(devices, 2));
  }
  EXPECT_EQ(CountOpenHandles(), handles);
}

TEST_F(DriveWatcherTest, ASecondWatcherIsNotStartedAndSaysSoOnce) {
  startWatching();
  if (HasFatalFailure()) return;
  const zr::DriveWatcherThread second = zr::StartDriveWatcher();
  EXPECT_FALSE(second.started());
  EXPECT_EQ(capture.matching(L"KVR ZRUDiskCtrl drive watcher not started"),
            std::vector<std::wstring>{L"KVR ZRUDiskCtrl drive watcher not started 183\r\n"});
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::DriveWatcherRoutine)), 1);
  EXPECT_TRUE(watcher->stop());
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::DriveWatcherRoutine)), 0);
}

}  // namespace

namespace {

// The turn itself: a watcher that gives its turn back and asks at once for
// the next one lets a scan that waits go first, which a lock alone would not.
TEST(IdentificationTurnTest, AWaitingScanGoesBeforeTheWatchersNextTurn) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::vector<char> order;
    std::mutex orderLock;
    const auto note = [&](char who) {
      const std::lock_guard<std::mutex> lock(orderLock);
      order.push_back(who);
    };
    const zr::UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread watcher([&] {
      {
        const zr::IdentificationTurn turn(zr::IdentificationTurn::Holder::kWatcher);
        ::SetEvent(held.get());
        ::Sleep(200);
      }
      const zr::IdentificationTurn next(zr::IdentificationTurn::Holder::kWatcher);
      note('W');
    });
    ASSERT_EQ(::WaitForSingleObject(held.get(), 5000), WAIT_OBJECT_0);
    {
      const zr::IdentificationTurn turn(zr::IdentificationTurn::Holder::kScan);
      note('S');
      ::Sleep(50);
    }
    watcher.join();
    EXPECT_EQ(order, (std::vector<char>{'S', 'W'}));
  }
}

}  // namespace
