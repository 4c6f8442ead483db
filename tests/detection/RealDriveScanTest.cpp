// The drive scan against Wine's own drives, with the real platform. The test
// prefix (scripts/common.sh) has a removable drive D: (Wine's "floppy") and a
// CD-ROM drive E: beside the fixed C: and Z:. Wine's SetupAPI hands out a set
// for the disk class but enumerates no interface in it, so the removable
// drive is traced to nothing: the words are written, nothing is identified.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "AlertEnvironment.h"
#include "DebugCapture.h"
#include "DeviceIdentification.h"
#include "DriveScan.h"
#include "HandleCount.h"
#include "PlatformTable.h"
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
  return zr::RealPlatform().openDevice(path, access, share, security, disposition, flags, templateFile);
}

HDEVINFO WINAPI ClassDevsAndNote(const GUID* interfaceClass, PCWSTR enumerator, HWND parent, DWORD flags) {
  HDEVINFO set = zr::RealPlatform().getClassDevs(interfaceClass, enumerator, parent, flags);
  if (set != INVALID_HANDLE_VALUE) ++g_setsMade;
  return set;
}

BOOL WINAPI DestroyAndNote(HDEVINFO set) {
  ++g_setsDestroyed;
  return zr::RealPlatform().destroyDeviceInfoList(set);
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
  zr::PlatformTable& table = zr::Platform();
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

TEST_F(RealDriveScanTest, NoDriveOfThePrefixIsIdentified) {
  for (const wchar_t* letter : {L"C", L"D", L"E", L"Z", L"Q"}) {
    SCOPED_TRACE(testing::Message() << "drive " << static_cast<char>(letter[0]));
    EXPECT_EQ(zr::QueryDriveInstanceId(letter), L"");
  }
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
