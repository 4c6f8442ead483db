// From a drive letter to the USB device's instance ID, over a fake device
// tree: Wine's SetupAPI enumerates no disks, so a USB stick cannot be had for
// real. The debug block is captured from the real debug channel; no agent
// tree exists, so the switched diagnostic log is off throughout. Every tree
// checks on its way out that all it handed out came back.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "detection/DeviceIdentification.h"
#include "FakeDeviceTree.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;

const std::wstring kSeparator = L"------------- *************** ------------- \r\n";
const std::wstring kStick = L"USB\\VID_0951&PID_1666\\60A44C413A";

Lines Block(const std::wstring& letter, const std::wstring& id) {
  return {kSeparator, letter, L"\r\n", id, L"\r\n", kSeparator};
}

std::wstring DiskPath(int n) {
  return L"\\\\?\\usbstor#disk&ven_test#" + std::to_wstring(n) + L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

// Drive E: of `type` on volume (type 7, `volumeNumber`); one disk interface
// (7, 1) whose node 0x21 has the parent 0x20 with `parentId`, under a hub.
void OneDisk(FakeDeviceTree& devices, const std::wstring& parentId, DWORD volumeNumber = 1,
             UINT type = DRIVE_REMOVABLE) {
  devices.addDrive(L'E', type);
  devices.setVolume(L'E', kDiskDeviceType, volumeNumber);
  devices.addInterface(kDiskClass, {DiskPath(1), kDiskDeviceType, 1, 0x21});
  devices.addNode(0x21, L"USBSTOR\\DISK&VEN_TEST&PROD_ONE\\7&1&0", 0x20);
  devices.addNode(0x20, parentId, 0x10);
  devices.addNode(0x10, L"USB\\VID_FFFF&PID_FFFF\\HUB");
}

class DeviceIdentificationTest : public ::testing::Test {
 protected:
  DebugCapture capture;
};

TEST_F(DeviceIdentificationTest, UsbStickGivesItsDevicesIdAndOneBlock) {
  FakeDeviceTree devices;
  OneDisk(devices, kStick);
  EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), kStick);
  EXPECT_EQ(capture.lines(), Block(L"E", kStick));

  EXPECT_EQ(devices.driveTypeRoots(), std::vector<std::wstring>{L"E:\\"});
  // Volume and interface are opened for queries only.
  ASSERT_EQ(devices.opens().size(), 2u);
  EXPECT_EQ(devices.opens()[0].path, L"\\\\.\\E:");
  EXPECT_EQ(devices.opens()[1].path, DiskPath(1));
  for (const OpenRequest& open : devices.opens()) {
    EXPECT_EQ(open.access, 0u);
    EXPECT_EQ(open.share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(open.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(open.flags, 0u);
    EXPECT_FALSE(open.security);
    EXPECT_FALSE(open.templateFile);
  }
  ASSERT_EQ(devices.classRequests().size(), 1u);
  const ClassRequest& request = devices.classRequests()[0];
  EXPECT_TRUE(IsEqualGUID(request.interfaceClass, kDiskClass));
  EXPECT_FALSE(request.enumerator);
  EXPECT_FALSE(request.parentWindow);
  EXPECT_EQ(request.flags, static_cast<DWORD>(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  // One level up from the disk, no further.
  EXPECT_EQ(devices.calls(DeviceCall::kGetParent), 1);
  EXPECT_EQ(devices.calls(DeviceCall::kGetDeviceId), 1);
  EXPECT_EQ(devices.handlesGiven(), 2);
  EXPECT_EQ(devices.setsGiven(), 1);
  EXPECT_EQ(devices.buffersGiven(), 1);
  EXPECT_TRUE(devices.clean()) << devices.describe();
}

TEST_F(DeviceIdentificationTest, ParentsIdDecidesAndComesBackUpperCase) {
  struct Case {
    const char* what;
    std::wstring parentId;
    std::wstring expected;  // empty: not a USB device
  };
  const Case cases[] = {
      {"lower case", L"usb\\vid_0951&pid_1666\\60a44c413a", kStick},
      {"mixed case", L"Usb\\Vid_0951&Pid_1666\\60a44C413A", kStick},
      {"USB anywhere", L"ROOT\\XUSBX\\0000", L"ROOT\\XUSBX\\0000"},
      {"not on USB", L"PCI\\VEN_8086&DEV_9D03\\3&11583659&0&B8", L""},
      {"SD host", L"SD\\VID_03&OID_5344&PID_SL16G\\5&2D7B8E&0&0", L""},
      {"letters apart", L"U S B\\VID_0951", L""},
      {"empty ID", L"", L""},
      {"non-ASCII and markup kept", L"usb\\vid_0951&pid_1666\\sn-ü中&<x>", L"USB\\VID_0951&PID_1666\\SN-ü中&<X>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.clear();
    FakeDeviceTree devices;
    OneDisk(devices, c.parentId);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), c.expected);
    EXPECT_EQ(capture.lines(), c.expected.empty() ? Lines{} : Block(L"E", c.expected));
  }
}

TEST_F(DeviceIdentificationTest, IdsUpToTheBufferAreTakenWholeAndNeverReadPast) {
  const std::wstring head = L"USB\\VID_0951&PID_1666\\";
  struct Case {
    std::size_t length;  // of the parent's instance ID
    std::size_t taken;   // units of it in the result
  };
  // 200 is the longest ID the system gives; 256 fills the buffer without a
  // terminator; longer ones are cut by the call to what fits.
  const Case cases[] = {{199, 199}, {200, 200}, {255, 255}, {256, 256}, {300, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ID of " << c.length << " characters");
    capture.clear();
    const std::wstring id = head + std::wstring(c.length - head.size(), L'7');
    FakeDeviceTree devices;
    OneDisk(devices, id);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), id.substr(0, c.taken));
    EXPECT_EQ(capture.lines(), Block(L"E", id.substr(0, c.taken)));
  }
}

TEST_F(DeviceIdentificationTest, OnlyRemovableAndCdRomDrivesAreLookedAt) {
  const UINT others[] = {DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR, DRIVE_FIXED, DRIVE_REMOTE, DRIVE_RAMDISK};
  for (UINT type : others) {
    SCOPED_TRACE(testing::Message() << "drive type " << type);
    FakeDeviceTree devices;
    // A USB disk reporting itself fixed, say: it would be found otherwise.
    OneDisk(devices, kStick, 1, type);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), L"");
    EXPECT_EQ(devices.totalCalls(), 1) << devices.describe();
  }
  EXPECT_TRUE(capture.lines().empty());
}

// How far the trace went, which the drive watcher's line tells: only a USB
// parent gives an ID; a parent that is not USB is an answer, while a trace
// that reaches no parent may succeed when tried again.
TEST_F(DeviceIdentificationTest, IdentifyDriveSaysHowFarTheTraceWent) {
  struct Case {
    const char* what;
    std::function<void(FakeDeviceTree&)> machine;
    zr::DriveTrace trace;
    std::wstring id;
  };
  const Case cases[] = {
      {"a USB stick", [](FakeDeviceTree& d) { OneDisk(d, kStick); }, zr::DriveTrace::kUsb, kStick},
      {"a fixed drive", [](FakeDeviceTree& d) { OneDisk(d, kStick, 1, DRIVE_FIXED); }, zr::DriveTrace::kNotLookedAt, L""},
      {"a parent that is not USB", [](FakeDeviceTree& d) { OneDisk(d, L"PCI\\VEN_8086&DEV_9D03\\3&1&0&B8"); },
       zr::DriveTrace::kNotUsb, L""},
      {"a volume of no device", [](FakeDeviceTree& d) { OneDisk(d, kStick, 0xFFFFFFFF); }, zr::DriveTrace::kNoParent,
       L""},
      {"no interface answers the volume's number", [](FakeDeviceTree& d) { OneDisk(d, kStick, 2); },
       zr::DriveTrace::kNoParent, L""},
      {"a volume that cannot be opened",
       [](FakeDeviceTree& d) {
         OneDisk(d, kStick);
         d.failCall(DeviceCall::kOpenVolume);
       },
       zr::DriveTrace::kNoParent, L""},
      {"a parent whose ID cannot be read",
       [](FakeDeviceTree& d) {
         OneDisk(d, kStick);
         d.failCall(DeviceCall::kGetDeviceId);
       },
       zr::DriveTrace::kNoParent, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FakeDeviceTree devices;
      c.machine(devices);
      const zr::DriveIdentity identity = zr::IdentifyDrive(L"E");
      EXPECT_EQ(identity.trace, c.trace);
      EXPECT_EQ(identity.instanceId, c.id);
    }
    FakeDeviceTree devices;
    c.machine(devices);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), c.id);
  }
}

TEST_F(DeviceIdentificationTest, OnlyTheFirstCharacterIsTheLetterAndEmptyIsNone) {
  FakeDeviceTree devices;
  OneDisk(devices, kStick);
  EXPECT_EQ(zr::QueryDriveInstanceId(L""), L"");
  EXPECT_EQ(devices.totalCalls(), 0);
  EXPECT_EQ(zr::QueryDriveInstanceId(L"E:\\"), kStick);
  EXPECT_EQ(devices.driveTypeRoots(), std::vector<std::wstring>{L"E:\\"});
  EXPECT_EQ(devices.opens()[0].path, L"\\\\.\\E:");
}

TEST_F(DeviceIdentificationTest, CdRomDriveIsTracedThroughTheCdRomClass) {
  FakeDeviceTree devices;
  devices.addDrive(L'F', DRIVE_CDROM);
  devices.setVolume(L'F', kCdRomDeviceType, 0);
  // A disk with the same type and number under another parent: the wrong
  // class would find it.
  devices.addInterface(kDiskClass, {DiskPath(9), kCdRomDeviceType, 0, 0x31});
  devices.addNode(0x31, L"USBSTOR\\DISK\\1", 0x30);
  devices.addNode(0x30, L"USB\\VID_AAAA&PID_0001\\WRONG");
  devices.addInterface(kCdRomClass, {L"\\\\?\\usbstor#cdrom#1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
                                     kCdRomDeviceType, 0, 0x41});
  devices.addNode(0x41, L"USBSTOR\\CDROM&VEN_TEST\\1", 0x40);
  devices.addNode(0x40, L"USB\\VID_0E8D&PID_1806\\CD01");

  EXPECT_EQ(zr::QueryDriveInstanceId(L"F"), L"USB\\VID_0E8D&PID_1806\\CD01");
  ASSERT_EQ(devices.classRequests().size(), 1u);
  EXPECT_TRUE(IsEqualGUID(devices.classRequests()[0].interfaceClass, kCdRomClass));
  EXPECT_EQ(capture.lines(), Block(L"F", L"USB\\VID_0E8D&PID_1806\\CD01"));
}

TEST_F(DeviceIdentificationTest, VolumeOfNoDeviceIsGivenUpBeforeAnyInterface) {
  FakeDeviceTree devices;
  OneDisk(devices, kStick, 0xFFFFFFFF);
  devices.addInterface(kDiskClass, {DiskPath(2), kDiskDeviceType, 0xFFFFFFFF, 0x21});
  EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), L"");
  EXPECT_EQ(devices.calls(DeviceCall::kGetClassDevs), 0);
  EXPECT_EQ(devices.handlesGiven(), 1);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DeviceIdentificationTest, TheLastMatchingInterfaceDecides) {
  struct Case {
    const char* what;
    std::vector<FakeInterface> interfaces;
    std::wstring expected;
  };
  // Disk nodes 0x61, 0x62 and 0x63 sit under FIRST, SECOND and THIRD.
  const Case cases[] = {
      {"two match, the later wins",
       {{DiskPath(1), kDiskDeviceType, 1, 0x61}, {DiskPath(2), kDiskDeviceType, 2, 0x62},
        {DiskPath(3), kDiskDeviceType, 1, 0x63}},
       L"USB\\VID_3333&PID_0003\\THIRD"},
      {"same number of another type does not match",
       {{DiskPath(1), kDiskDeviceType, 1, 0x61}, {DiskPath(2), kCdRomDeviceType, 1, 0x62}},
       L"USB\\VID_1111&PID_0001\\FIRST"},
      {"same type with another number does not match",
       {{DiskPath(1), kDiskDeviceType, 2, 0x61}, {DiskPath(2), kDiskDeviceType, 1, 0x62},
        {DiskPath(3), kDiskDeviceType, 0, 0x63}},
       L"USB\\VID_2222&PID_0002\\SECOND"},
      {"no interface matches", {{DiskPath(1), kDiskDeviceType, 2, 0x61}}, L""},
      {"the class has no interface", {}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.clear();
    FakeDeviceTree devices;
    devices.addDrive(L'E', DRIVE_REMOVABLE);
    // The partition is not compared: the interfaces answer partition 0.
    devices.setVolume(L'E', kDiskDeviceType, 1, 3);
    for (const FakeInterface& device : c.interfaces) devices.addInterface(kDiskClass, device);
    devices.addNode(0x51, L"USB\\VID_1111&PID_0001\\FIRST");
    devices.addNode(0x52, L"USB\\VID_2222&PID_0002\\SECOND");
    devices.addNode(0x53, L"USB\\VID_3333&PID_0003\\THIRD");
    devices.addNode(0x61, L"USBSTOR\\DISK\\1", 0x51);
    devices.addNode(0x62, L"USBSTOR\\DISK\\2", 0x52);
    devices.addNode(0x63, L"USBSTOR\\DISK\\3", 0x53);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), c.expected);
    // Every interface is looked at, a match or not.
    EXPECT_EQ(devices.calls(DeviceCall::kOpenInterface), static_cast<int>(c.interfaces.size()));
    EXPECT_EQ(capture.lines(), c.expected.empty() ? Lines{} : Block(L"E", c.expected));
  }
}

TEST_F(DeviceIdentificationTest, OneInterfaceThatCannotBeOpenedEndsTheIdentification) {
  const FakeInterface match = {DiskPath(1), kDiskDeviceType, 1, 0x21};
  const FakeInterface closed = {DiskPath(2), kDiskDeviceType, 2, 0x22, false};
  struct Case {
    const char* what;
    std::vector<FakeInterface> interfaces;
    int opensTried;
  };
  const Case cases[] = {
      {"after the match", {match, closed}, 2},
      {"before the match", {closed, match}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceTree devices;
    devices.addDrive(L'E', DRIVE_REMOVABLE);
    devices.setVolume(L'E', kDiskDeviceType, 1);
    for (const FakeInterface& device : c.interfaces) devices.addInterface(kDiskClass, device);
    devices.addNode(0x21, L"USBSTOR\\DISK\\1", 0x20);
    devices.addNode(0x20, kStick);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), L"");
    EXPECT_EQ(devices.calls(DeviceCall::kOpenInterface), c.opensTried);
    EXPECT_EQ(devices.calls(DeviceCall::kGetParent), 0);
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DeviceIdentificationTest, EveryFailingStepGivesTheEmptyIdWithNothingLeftOpen) {
  const DeviceCall steps[] = {
      DeviceCall::kGetDriveType,   DeviceCall::kOpenVolume,      DeviceCall::kVolumeNumber,
      DeviceCall::kGetClassDevs,   DeviceCall::kEnumInterfaces,  DeviceCall::kDetailSize,
      DeviceCall::kAllocateBuffer, DeviceCall::kDetail,          DeviceCall::kOpenInterface,
      DeviceCall::kInterfaceNumber, DeviceCall::kGetParent,      DeviceCall::kGetDeviceId,
  };
  {
    // The same tree without a failure is found, so each row below fails by its one call.
    FakeDeviceTree devices;
    OneDisk(devices, kStick);
    ASSERT_EQ(zr::QueryDriveInstanceId(L"E"), kStick);
  }
  for (DeviceCall step : steps) {
    SCOPED_TRACE(DeviceCallName(step));
    capture.clear();
    FakeDeviceTree devices;
    OneDisk(devices, kStick);
    devices.failCall(step);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), L"");
    EXPECT_EQ(devices.calls(step), 1);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(devices.clean()) << devices.describe();
  }
}

// The size query's answer is all there is to size the buffer by. One too
// small for the record's fixed part, where cbSize goes, is given up on
// rather than written past; one too small for the path makes the second call
// fail as it should.
TEST_F(DeviceIdentificationTest, DetailSizeTooSmallForTheRecordIsGivenUp) {
  const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  ASSERT_EQ(fixedPart, 6u);
  for (DWORD size : std::vector<DWORD>{0, 1, 2, 4, 5, fixedPart, fixedPart + 10}) {
    SCOPED_TRACE(testing::Message() << "reported size " << size);
    FakeDeviceTree devices;
    OneDisk(devices, kStick);
    devices.detailSizeIs(size);
    EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), L"");
    EXPECT_EQ(devices.buffersGiven(), size < fixedPart ? 0 : 1);
    EXPECT_EQ(devices.calls(DeviceCall::kOpenInterface), 0);
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DeviceIdentificationTest, InterfacePathOfTheLongestLengthIsOpenedWhole) {
  // 32767 units with the terminator: the longest path CreateFileW takes.
  const std::wstring path = L"\\\\?\\usbstor#disk#" + std::wstring(32766 - 17, L'p');
  ASSERT_EQ(path.size(), 32766u);
  FakeDeviceTree devices;
  devices.addDrive(L'E', DRIVE_REMOVABLE);
  devices.setVolume(L'E', kDiskDeviceType, 1);
  devices.addInterface(kDiskClass, {path, kDiskDeviceType, 1, 0x21});
  devices.addNode(0x21, L"USBSTOR\\DISK\\1", 0x20);
  devices.addNode(0x20, kStick);
  EXPECT_EQ(zr::QueryDriveInstanceId(L"E"), kStick);
  ASSERT_EQ(devices.opens().size(), 2u);
  EXPECT_EQ(devices.opens()[1].path, path);
}

TEST_F(DeviceIdentificationTest, CardReaderLettersGiveOneIdAndABlockEach) {
  FakeDeviceTree devices;
  devices.addUsbStorage(L"USB\\VID_058F&PID_6387\\READER01", L"GH");
  EXPECT_EQ(zr::QueryDriveInstanceId(L"G"), L"USB\\VID_058F&PID_6387\\READER01");
  EXPECT_EQ(zr::QueryDriveInstanceId(L"H"), L"USB\\VID_058F&PID_6387\\READER01");
  Lines expected = Block(L"G", L"USB\\VID_058F&PID_6387\\READER01");
  const Lines second = Block(L"H", L"USB\\VID_058F&PID_6387\\READER01");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(capture.lines(), expected);
}

}  // namespace
