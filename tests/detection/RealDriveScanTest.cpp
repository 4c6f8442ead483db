// The drive scan against Wine's own drives, with the real platform. The test
// prefix (scripts/common.sh) has a removable drive D: (Wine's "floppy") and a
// CD-ROM drive E: beside the fixed C: and Z:. Wine's SetupAPI hands out a set
// for the disk class but enumerates no interface in it, so the removable
// drive is traced to nothing: the words are written, nothing is identified.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#include "AlertEnvironment.h"
#include "DebugCapture.h"
#include "detection/DeviceIdentification.h"
#include "detection/DriveScan.h"
#include "HandleCount.h"
#include "detection/DevicePlatform.h"
#include "StandardOutputCapture.h"

namespace {

using namespace zr::test;

// Pass-throughs to the real calls that only note what was opened and how
// many sets were made and destroyed.
std::vector<std::wstring> g_opened;
int g_setsMade = 0;
int g_setsDestroyed = 0;

HANDLE WINAPI OpenAndNote(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
  g_opened.push_back(path);
  return zr::RealDeviceCalls().openDevice(path, access, share, security, disposition, flags, templateFile);
}

HDEVINFO WINAPI ClassDevsAndNote(const GUID* interfaceClass, PCWSTR enumerator, HWND parent, DWORD flags) {
  HDEVINFO set = zr::RealDeviceCalls().getClassDevs(interfaceClass, enumerator, parent, flags);
  if (set != INVALID_HANDLE_VALUE) ++g_setsMade;
  return set;
}

BOOL WINAPI DestroyAndNote(HDEVINFO set) {
  ++g_setsDestroyed;
  return zr::RealDeviceCalls().destroyDeviceInfoList(set);
}

// Wine's SetupAPI enumerates no disk interface, so the walk is the one thing
// presented here: one interface, whose path is a real volume answered by the
// real CreateFileW and IOCTL_STORAGE_GET_DEVICE_NUMBER, and a parent node
// with a USB instance ID.
std::wstring g_interfacePath;
constexpr DEVINST kInterfaceDevice = 42;
constexpr DEVINST kParentDevice = 43;
constexpr const wchar_t* kParentId = L"USB\\VID_1234&PID_ABCD\\REALD01";

BOOL WINAPI OneInterface(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
  if (index > 0) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->Flags = SPINT_ACTIVE;
  return TRUE;
}

BOOL WINAPI InterfaceAtPath(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail,
                            DWORD detailBytes, PDWORD requiredBytes, PSP_DEVINFO_DATA device) {
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (g_interfacePath.size() + 1) * sizeof(wchar_t));
  if (requiredBytes != nullptr) *requiredBytes = needed;
  if (detail == nullptr || detailBytes < needed) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(detail->DevicePath, g_interfacePath.c_str(), g_interfacePath.size() + 1);
  if (device != nullptr) device->DevInst = kInterfaceDevice;
  return TRUE;
}

CONFIGRET WINAPI ParentOf(PDEVINST parent, DEVINST device, ULONG) {
  if (device != kInterfaceDevice) return CR_NO_SUCH_DEVNODE;
  *parent = kParentDevice;
  return CR_SUCCESS;
}

CONFIGRET WINAPI IdOf(DEVINST device, PWSTR buffer, ULONG length, ULONG) {
  if (device != kParentDevice || std::wcslen(kParentId) >= length) return CR_NO_SUCH_DEVNODE;
  std::wmemcpy(buffer, kParentId, std::wcslen(kParentId) + 1);
  return CR_SUCCESS;
}

class RealDriveScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not the module's contract but the prefix's: without it this test
    // would prove nothing.
    ASSERT_EQ(::GetDriveTypeW(L"C:\\"), static_cast<UINT>(DRIVE_FIXED));
    ASSERT_EQ(::GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_REMOVABLE))
        << "the test prefix lacks its floppy drive D: (scripts/common.sh)";
    ASSERT_EQ(::GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_CDROM))
        << "the test prefix lacks its CD-ROM drive E: (scripts/common.sh)";
  }

  std::string scan() {
    capture.clear();
    StandardOutputCapture out;
    zr::ScanRemovableDrives();
    return out.bytes();
  }

  AlertEnvironment alerts;
  DebugCapture capture;
};

TEST_F(RealDriveScanTest, WordsAreWrittenAndNothingIsTracedOrReported) {
  // Warm up what Wine loads on first use (SetupAPI, the mount manager).
  scan();
  const int handles = CountOpenHandles();
  EXPECT_EQ(scan(), "removable mediacdrom");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(alerts.settle());
  EXPECT_TRUE(ListFiles(alerts.folder(), L"*").empty());
  // The volume handle and the device information set were released.
  EXPECT_EQ(CountOpenHandles(), handles);
}

TEST_F(RealDriveScanTest, OnlyTheRemovableDrivesVolumeIsOpened) {
  zr::DevicePlatform& table = zr::DeviceCalls();
  table.openDevice = &OpenAndNote;
  table.getClassDevs = &ClassDevsAndNote;
  table.destroyDeviceInfoList = &DestroyAndNote;
  g_opened.clear();
  g_setsMade = g_setsDestroyed = 0;
  // The environment's PlatformOverride puts the table back afterwards.
  const std::string output = scan();

  EXPECT_EQ(output, "removable mediacdrom");
  // Fixed drives and the CD-ROM are not looked at; no interface was found to open.
  EXPECT_EQ(g_opened, std::vector<std::wstring>{L"\\\\.\\D:"});
  EXPECT_EQ(g_setsMade, 1);
  EXPECT_EQ(g_setsDestroyed, 1);
}

// The removable drive's real volume and device number meet an interface
// whose real volume answers the same number: D: is identified, and an
// interface on another volume (C:, number 0) is not taken for it.
TEST_F(RealDriveScanTest, TheRemovableDriveIsIdentifiedByItsRealDeviceNumber) {
  zr::DevicePlatform& table = zr::DeviceCalls();
  table.enumDeviceInterfaces = &OneInterface;
  table.getDeviceInterfaceDetail = &InterfaceAtPath;
  table.getParentDevice = &ParentOf;
  table.getDeviceId = &IdOf;
  g_interfacePath = L"\\\\.\\D:";
  EXPECT_EQ(zr::QueryDriveInstanceId(L"D"), kParentId);
  EXPECT_EQ(capture.matching(kParentId).size(), 1u);
  g_interfacePath = L"\\\\.\\C:";
  EXPECT_EQ(zr::QueryDriveInstanceId(L"D"), L"");
  // A fixed drive is not looked at, whatever the walk would give.
  EXPECT_EQ(zr::QueryDriveInstanceId(L"C"), L"");
}

TEST_F(RealDriveScanTest, NoDriveOfThePrefixIsIdentified) {
  for (const wchar_t* letter : {L"C", L"D", L"E", L"Z", L"Q"}) {
    SCOPED_TRACE(testing::Message() << "drive " << static_cast<char>(letter[0]));
    EXPECT_EQ(zr::QueryDriveInstanceId(letter), L"");
  }
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
