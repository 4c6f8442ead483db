// The real DLL in a host process while Wine adds a removable drive, as
// winecfg adds one, through its mount manager: the drive watcher sees the new
// letter and says so within a second. Wine registers no disk interface for
// such a drive, so it cannot be traced to a device ("not identified"), and
// no record is written; it sends no device notification for it either, and
// the watcher needs none. The control thread runs until the process ends, so
// this executable holds this one scenario.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <string>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "DebugCapture.h"
#include "ModuleFile.h"
#include "NamedEvent.h"
#include "WineMountedDrive.h"
#include "environment/ControlSignals.h"
#include "environment/UniqueResource.h"

namespace {

using namespace zr::test;

using EntryPoint = int (*)();

bool AnswersDeviceNumber(wchar_t letter) {
  wchar_t path[] = L"\\\\.\\X:";
  path[4] = letter;
  const zr::UniqueFileHandle volume(
      ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  STORAGE_DEVICE_NUMBER number = {};
  DWORD returned = 0;
  return volume && ::DeviceIoControl(volume.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                     sizeof(number), &returned, nullptr);
}

TEST(DriveArrival, ARemovableDriveAddedThroughTheMountManagerGetsItsLineWithinASecond) {
  AgentTree tree;
  DebugCapture capture;
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  tree.enableDebug(L"Debug");
  tree.makeFolder(L"Logs\\AuditLog");
  WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + tree.path(L"Logs") + L"\r\n");
  WriteUtf16File(tree.localSet() + L"\\ProtectionControlType.ini", L"[REMOVABLE_MEDIA_CTRL]\r\nType=online\r\n");
  tree.makeFolder(L"Data\\LocalSet\\online");
  WriteUtf16File(tree.localSet() + L"\\online\\ProtectionModControl.ini",
                 L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=0\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=0\r\n");
  tree.makeFolder(L"Stick");
  // With the wake event the loop says when its pass is over, and from then
  // on the watcher audits what appears.
  const NamedEvent wake(zr::LoopWakeEvent);

  const wchar_t letter = WineMountedDrive::FreeLetter(L'R');
  ASSERT_NE(letter, 0) << "no free drive letter from R: to Y:";
  const std::wstring linePart = std::wstring(L"KVR ZRUDiskCtrl drive arrived ") + letter + L": ";

  HMODULE module = ::LoadLibraryW(ModulePath().c_str());
  ASSERT_NE(module, nullptr);
  const auto start = reinterpret_cast<EntryPoint>(::GetProcAddress(module, "UDiskCtrl"));
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(start(), 0);
  ASSERT_NE(capture.waitFor(L"KVR ZRUDiskCtrl WaitForSingleObject", 1, 20000), 0u);
  // The first look after the pass takes the letters there as known.
  ::Sleep(600);

  WineMountedDrive drive;
  std::string error;
  const ULONGLONG defined = ::GetTickCount64();
  ASSERT_TRUE(drive.define(letter, DRIVE_REMOVABLE, tree.path(L"Stick"), error)) << error;
  const ULONGLONG seen = capture.waitFor(linePart, 1, 5000);
  ASSERT_NE(seen, 0u) << "no arrival line for the new drive";
  std::printf("\nthe mount manager's drive %c: took %llu ms to its arrival line: %ls", static_cast<char>(letter),
              seen - defined, capture.matching(linePart)[0].c_str());
  EXPECT_LE(seen - defined, 1000u);

  // What the watcher relies on, as Wine presents the drive.
  EXPECT_NE(::GetLogicalDrives() & (1u << (letter - L'A')), 0u);
  const wchar_t root[] = {letter, L':', L'\\', L'\0'};
  EXPECT_EQ(::GetDriveTypeW(root), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_TRUE(AnswersDeviceNumber(letter));

  // Traced to no device (no disk interface): "not identified", tried again
  // for 2 s without a second line; Windows could give "not USB" for a drive
  // on another bus. No record either way.
  const std::wstring line = capture.matching(linePart)[0];
  const bool notIdentified = line == linePart + L"not identified, trying again for 2 s\r\n";
  EXPECT_TRUE(notIdentified || line == linePart + L"not USB\r\n") << std::string(line.begin(), line.end());
  ::Sleep(2600);
  EXPECT_EQ(capture.matching(linePart).size(), 1u);
  EXPECT_TRUE(capture.matching(L"KVR ZRUDiskCtrl Alert ").empty());
  EXPECT_TRUE(WaitForAuditWriters());
  EXPECT_TRUE(ListFiles(tree.path(L"Logs\\AuditLog"), L"*").empty());

  // Taken away and added again: a letter that comes back is new.
  ASSERT_TRUE(drive.remove());
  EXPECT_EQ(::GetLogicalDrives() & (1u << (letter - L'A')), 0u);
  ::Sleep(600);
  ASSERT_TRUE(drive.define(letter, DRIVE_REMOVABLE, tree.path(L"Stick"), error)) << error;
  EXPECT_NE(capture.waitFor(linePart, 2, 5000), 0u) << "the letter that came back gave no line";
  ASSERT_TRUE(drive.remove());
  // The control thread is still in the module; the process ends with it.
}

}  // namespace
