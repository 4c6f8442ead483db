// The drive scan over fake device trees, with everything after the device
// queries real: the standard output, the debug channel, the alert, its writer
// thread and the audit files in a real agent tree.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AlertEnvironment.h"
#include "DebugCapture.h"
#include "detection/DriveScan.h"
#include "FakeDeviceTree.h"
#include "StandardOutputCapture.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;

// Compared with whole captured lines, so the trailing line break is part of the match. The scan
// writes this line twice per block, which is why the count is halved in scan().
const std::wstring kSeparator = L"------------- *************** ------------- \r\n";

// A drive of `type` on its own disk `number` under a parent with `parentId`.
void AddDisk(FakeDeviceTree& devices, wchar_t letter, UINT type, DWORD number, const std::wstring& parentId) {
  // Node handles are derived from the disk number: disk 1 gets node 0x201 and parent 0x301. Disks
  // of one machine therefore need different numbers, and numbers below 0x100, or a disk's node
  // would collide with another's parent.
  const DEVINST disk = 0x200 + number;
  const DEVINST parent = 0x300 + number;
  const bool cdrom = type == DRIVE_CDROM;
  const DWORD deviceType = cdrom ? kCdRomDeviceType : kDiskDeviceType;
  devices.addDrive(letter, type);
  // The volume and the interface below carry the same device type and number. That pair is what
  // ties a drive letter to its disk node and, through it, to the parent's ID; a volume whose
  // number matches no interface yields no block.
  devices.setVolume(letter, deviceType, number);
  devices.addInterface(cdrom ? kCdRomClass : kDiskClass,
                       {L"\\\\?\\storage#" + std::to_wstring(number), deviceType, number, disk});
  devices.addNode(disk, L"USBSTOR\\DISK\\" + std::to_wstring(number), parent);
  devices.addNode(parent, parentId);
}

// What one call of scan() left behind. The output, alerts and blocks belong to that call alone,
// while files counts everything in the audit folder, including files of earlier scans that were
// not removed.
struct Scan {
  std::string output;
  Lines alerts;
  std::size_t blocks = 0;
  std::size_t files = 0;
};

// The alert environment and the capture live as long as one test, so audit files pile up over the
// scans of a test unless it removes them. The device tree is not a member: each test, or each case
// of a table, builds its own before calling scan().
class DriveScanTest : public ::testing::Test {
 protected:
  // Runs one scan and gathers its traces. Clearing the capture first keeps the lines of an earlier
  // scan out of the alert and block counts.
  Scan scan() {
    capture.clear();
    Scan result;
    {
      // Lives in its own scope so that the capture is gone before the expectations that follow,
      // whose failure messages go to standard output too.
      StandardOutputCapture out;
      zr::ScanRemovableDrives();
      result.output = out.bytes();
    }
    // Audit files are written on a separate thread, so this has to come before the file count,
    // which could otherwise miss a file still being written.
    EXPECT_TRUE(alerts.settle());
    result.alerts = capture.matching(L"KVR ZRUDiskCtrl Alert ");
    for (const std::wstring& line : capture.lines()) result.blocks += line == kSeparator ? 1 : 0;
    result.blocks /= 2;
    result.files = ListFiles(alerts.folder(), L"*.xml").size();
    return result;
  }

  AlertEnvironment alerts;
  DebugCapture capture;
};

// Table of machines, each scanned once. Blocks and alerts are counted apart because they can
// differ: an ID without a VID_ part still gives a block but no alert, and two letters of one
// device give two blocks but one alert.
TEST_F(DriveScanTest, EachKindOfMachineGivesItsWordsAndAlerts) {
  struct Case {
    const char* what;
    std::function<void(FakeDeviceTree&)> machine;
    // The words are written with nothing between them, so two removable drives give one
    // run-together string.
    std::string output;
    Lines alerts;
    std::size_t blocks;
    std::wstring opened;  // the letters whose volumes are opened
  };
  const std::wstring stick = L"USB\\VID_0951&PID_1666\\60A44C413A";
  const Case cases[] = {
      {"only fixed drives",
       [&](FakeDeviceTree& d) {
         // Both fixed disks sit under a USB parent, which shows that the drive type decides before
         // the parent's ID is looked at.
         AddDisk(d, L'C', DRIVE_FIXED, 0, stick);
         AddDisk(d, L'Z', DRIVE_FIXED, 1, stick);
       },
       "", {}, 0, L""},
      {"a USB disk reporting itself fixed", [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_FIXED, 1, stick); }, "",
       {}, 0, L""},
      {"a CD-ROM on USB", [&](FakeDeviceTree& d) { AddDisk(d, L'F', DRIVE_CDROM, 0, L"USB\\VID_0E8D&PID_1806\\CD"); },
       "cdrom", {}, 0, L""},
      {"a USB stick", [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, stick); }, "removable media",
       {AlertEnvironment::AlertLine(L"VID_0951", L"PID_1666", L"60A44C413A")}, 1, L"E"},
      {"a lower-case usb ID",
       [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"usb\\vid_abcd&pid_ef01\\sn7a"); },
       "removable media", {AlertEnvironment::AlertLine(L"VID_ABCD", L"PID_EF01", L"SN7A")}, 1, L"E"},
      {"a parent that is not USB",
       [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"PCI\\VEN_8086&DEV_9D03\\3&1&0&B8"); },
       "removable media", {}, 0, L"E"},
      {"a volume of no device",
       [&](FakeDeviceTree& d) {
         // Order matters: AddDisk first gives the volume number 1, then the next line replaces it
         // with a number that no interface has. The drive still prints its words, but no device is
         // found for it.
         AddDisk(d, L'E', DRIVE_REMOVABLE, 1, stick);
         d.setVolume(L'E', kDiskDeviceType, 0xFFFFFFFF);
       },
       "removable media", {}, 0, L"E"},
      {"VID_ without PID_", [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"USB\\VID_1234\\0001"); },
       "removable media", {AlertEnvironment::AlertLine(L"VID_1234", L"", L"0001")}, 1, L"E"},
      {"PID_ before VID_",
       [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"USB\\PID_ABCD&VID_1234\\0001"); },
       "removable media", {AlertEnvironment::AlertLine(L"VID_1234", L"", L"0001")}, 1, L"E"},
      {"PID_ without VID_", [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"USB\\PID_ABCD\\0001"); },
       "removable media", {}, 1, L"E"},
      {"a serial number alone", [&](FakeDeviceTree& d) { AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"USB\\MASS\\SERIAL"); },
       "removable media", {}, 1, L"E"},
      {"two sticks, letters against the order of their IDs",
       [&](FakeDeviceTree& d) {
         // E holds the higher ID and F the lower, so the alerts come out as F's, then E's, while
         // the volumes are still opened in letter order.
         AddDisk(d, L'E', DRIVE_REMOVABLE, 1, L"USB\\VID_BBBB&PID_0002\\SECOND");
         AddDisk(d, L'F', DRIVE_REMOVABLE, 2, L"USB\\VID_AAAA&PID_0001\\FIRST");
       },
       "removable mediaremovable media",
       {AlertEnvironment::AlertLine(L"VID_AAAA", L"PID_0001", L"FIRST"),
        AlertEnvironment::AlertLine(L"VID_BBBB", L"PID_0002", L"SECOND")},
       2, L"EF"},
      {"one card reader with two letters",
       [&](FakeDeviceTree& d) { d.addUsbStorage(L"USB\\VID_058F&PID_6387\\READER", L"GH"); },
       "removable mediaremovable media", {AlertEnvironment::AlertLine(L"VID_058F", L"PID_6387", L"READER")}, 2, L"GH"},
      {"a mixed machine in drive-list order",
       [&](FakeDeviceTree& d) {
         AddDisk(d, L'C', DRIVE_FIXED, 0, stick);
         AddDisk(d, L'D', DRIVE_CDROM, 5, stick);
         AddDisk(d, L'E', DRIVE_REMOVABLE, 1, stick);
         // Has a type but no volume or disk behind it. A remote drive adds no words and is not
         // opened, and neither is the fixed Z below.
         d.addDrive(L'N', DRIVE_REMOTE);
         AddDisk(d, L'R', DRIVE_REMOVABLE, 2, L"SD\\DISK\\0");
         d.addDrive(L'Z', DRIVE_FIXED);
       },
       "cdromremovable mediaremovable media", {AlertEnvironment::AlertLine(L"VID_0951", L"PID_1666", L"60A44C413A")},
       1, L"ER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceTree devices;
    c.machine(devices);
    const Scan result = scan();
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.alerts, c.alerts);
    EXPECT_EQ(result.blocks, c.blocks);
    // One audit file is expected per alert, so the table needs no separate file count.
    EXPECT_EQ(result.files, c.alerts.size());
    // Only removable drives are opened; fixed and CD-ROM drives are left alone.
    std::wstring opened;
    for (const OpenRequest& open : devices.opens()) {
      if (open.path.compare(0, 4, L"\\\\.\\") == 0) opened += open.path[4];
    }
    EXPECT_EQ(opened, c.opened);
    // The environment outlives the case, so its files must go or the next case would count them as
    // its own.
    alerts.removeFiles();
  }
}

TEST_F(DriveScanTest, CdRomOnUsbIsNeverOpened) {
  FakeDeviceTree devices;
  AddDisk(devices, L'F', DRIVE_CDROM, 0, L"USB\\VID_0E8D&PID_1806\\CD");
  EXPECT_EQ(scan().output, "cdrom");
  EXPECT_TRUE(devices.opens().empty());
  // No device class is enumerated either: the scan is done with a CD-ROM once its type is known.
  EXPECT_TRUE(devices.classRequests().empty());
}

// The scan keeps no memory of devices it has already reported. Files are deliberately left in
// place between passes, so their count equals the pass number.
TEST_F(DriveScanTest, StickPresentAcrossThreeScansIsReportedThreeTimes) {
  FakeDeviceTree devices;
  devices.addUsbStorage(L"USB\\VID_0951&PID_1666\\60A44C413A", L"E");
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(testing::Message() << "scan " << pass);
    const Scan result = scan();
    EXPECT_EQ(result.alerts, Lines{AlertEnvironment::AlertLine(L"VID_0951", L"PID_1666", L"60A44C413A")});
    EXPECT_EQ(result.files, static_cast<std::size_t>(pass));
  }
}

TEST_F(DriveScanTest, DriveListThatCannotBeHadGivesNothingAtAll) {
  struct Case {
    const char* what;
    bool fail;
    DWORD result;  // when not failing: what the call returns
  };
  // A result at or beyond the buffer's 256 units is the size a longer list
  // would need; the buffer then holds no complete list.
  const Case cases[] = {{"the call fails", true, 0}, {"one unit too long", false, 256}, {"far too long", false, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceTree devices;
    devices.addUsbStorage(L"USB\\VID_0951&PID_1666\\60A44C413A", L"EFGHIJKLMNOPQRSTUVWXY");
    if (c.fail) {
      devices.failCall(DeviceCall::kGetLogicalDriveStrings);
    } else {
      // Only the returned length is faked. The 21 roots of four units each would fit the buffer
      // easily, so it is the result alone that must stop the scan.
      devices.driveListResultIs(c.result);
    }
    const Scan result = scan();
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.alerts.empty());
    // The list is rejected as a whole before the first root is looked at, not cut down to the part
    // that fits.
    EXPECT_EQ(devices.calls(DeviceCall::kGetDriveType), 0);
  }
  EXPECT_TRUE(capture.lines().empty());
}

// The buffer holds 256 units and the call says 255 of them are the list. 63
// roots "C:\" of four units each fill units 0 to 251; the last root starts at
// unit 252. When its terminator is the buffer's last unit it is walked; when
// the root runs on to the buffer's end without one (a list that grew between
// two calls), nothing past the buffer may be read: the root is not handed on
// and its stick is not reported.
TEST_F(DriveScanTest, ADriveListFillingTheBufferIsReadNoFurtherThanItsEnd) {
  struct Case {
    const char* what;
    std::wstring lastRoot;  // units 252 to 255
    bool walked;
  };
  const Case cases[] = {
      {"the last root ends at the buffer's last unit", std::wstring(L"E:\\") + L'\0', true},
      {"the last root runs to the buffer's end unterminated", L"E:\\E", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceTree devices;
    devices.addDrive(L'C', DRIVE_FIXED);
    devices.addUsbStorage(L"USB\\VID_0951&PID_1666\\60A44C413A", L"E");
    std::wstring list;
    for (int root = 0; root < 63; ++root) list += std::wstring(L"C:\\") + L'\0';
    list += c.lastRoot;
    ASSERT_EQ(list.size(), 256u);
    // 63 roots of four units plus the last four make 256. The reported 255 is below the buffer
    // size, so the scan accepts the list and has to find the end by itself.
    devices.driveListIs(list, 255);
    const Scan result = scan();
    const std::vector<std::wstring>& roots = devices.driveTypeRoots();
    // The complete roots are walked in both cases; an unterminated last root does not discard
    // those before it.
    EXPECT_EQ(std::count(roots.begin(), roots.end(), L"C:\\"), 63);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), L"E:\\") != 0, c.walked);
    EXPECT_EQ(result.output, c.walked ? "removable media" : "");
    EXPECT_EQ(result.alerts.size(), c.walked ? 1u : 0u);
    // No root was handed on that ran past the buffer.
    EXPECT_TRUE(devices.clean()) << devices.describe();
  }
}

// One device on 26 letters gives 26 blocks but a single alert, since alerts are merged by device
// and not by letter. The list takes 26 times 4, or 104 units, well within the buffer.
TEST_F(DriveScanTest, AllTwentySixLettersAreWalked) {
  FakeDeviceTree devices;
  std::wstring letters;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) letters += letter;
  devices.addUsbStorage(L"USB\\VID_0951&PID_1666\\BIG", letters);
  const Scan result = scan();
  std::string expected;
  for (int i = 0; i < 26; ++i) expected += "removable media";
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.blocks, 26u);
  EXPECT_EQ(result.alerts, Lines{AlertEnvironment::AlertLine(L"VID_0951", L"PID_1666", L"BIG")});
}

TEST_F(DriveScanTest, MarkupAndNonAsciiInTheIdReachTheFileEncodedAndExact) {
  FakeDeviceTree devices;
  // The VID part runs up to "&pid_", so its own "&" stays in it: "vid_12&4" becomes VID_12&4. The
  // PID part runs to the next backslash and keeps its trailing "&". Letters a to z are raised to
  // upper case, while ü stays as it is.
  devices.addUsbStorage(L"usb\\vid_12&4&pid_<b>&\\6&2f<1c>ü中\"'", L"E");
  const Scan result = scan();
  ASSERT_EQ(result.alerts, Lines{AlertEnvironment::AlertLine(L"VID_12&4", L"PID_<B>&", L"6&2F<1C>ü中\"'")});
  const std::vector<CollectedFile> files = alerts.collect();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].wellFormed);
  EXPECT_EQ(files[0].bytes, LaidOutAlertFile(L"20240305140709", L"alice", L"VID_12&4", L"PID_<B>&",
                                             L"6&2F<1C>ü中\"'", L"拔出"));
  ASSERT_EQ(files[0].records.size(), 1u);
  EXPECT_EQ(files[0].records[0].field(L"VID"), L"VID_12&4");
  EXPECT_EQ(files[0].records[0].field(L"PID"), L"PID_<B>&");
  EXPECT_EQ(files[0].records[0].field(L"SerialNumber"), L"6&2F<1C>ü中\"'");
  // The raw bytes are checked as well, since the parsed fields above would look the same under
  // another encoding: markup characters must be escaped, and ü and 中 must be the UTF-8 bytes C3 BC
  // and E4 B8 AD.
  const std::string& bytes = files[0].bytes;
  EXPECT_NE(bytes.find("\r\n<VID>VID_12&amp;4</VID>\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\r\n<PID>PID_&lt;B&gt;&amp;</PID>\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<SerialNumber>6&amp;2F&lt;1C&gt;\xC3\xBC\xE4\xB8\xAD"), std::string::npos) << bytes;
}

}  // namespace
