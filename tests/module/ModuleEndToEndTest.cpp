// The real DLL in a host process, with real pauses: the test plays the agent's
// other components and looks only at what they would see (the whitelist
// file, the control events, the debug channel, the pace of the passes).
// The control thread runs until the process ends, so this executable holds
// this one scenario.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "AgentTree.h"
#include "environment/ControlSignals.h"
#include "DebugCapture.h"
#include "IniSnapshot.h"
#include "ModuleFile.h"
#include "NamedEvent.h"
#include "ZRUDiskCtrlVersion.h"

namespace {

using namespace zr::test;

using EntryPoint = int (*)();

class Host : public ::testing::Test {
 protected:
  void writePolicy(const std::wstring& body) const {
    tree.makeFolder(L"Data\\LocalSet\\online");
    WriteUtf16File(tree.localSet() + L"\\online\\ProtectionModControl.ini", L"[REMOVABLE_MEDIA_CTRL]\r\n" + body);
  }
  std::wstring whiteList() const { return tree.install() + L"\\Data\\UsbWhiteList.ini"; }

  // Waits until `count` lines containing `part` have been seen; the tick
  // count when that happened, or 0 after `timeout` ms.
  ULONGLONG waitForLines(const std::wstring& part, std::size_t count, DWORD timeout = 15000) const {
    const ULONGLONG deadline = ::GetTickCount64() + timeout;
    while (::GetTickCount64() < deadline) {
      if (capture.matching(part).size() >= count) return ::GetTickCount64();
      ::Sleep(10);
    }
    return 0;
  }

  AgentTree tree;
  DebugCapture capture;
};

TEST_F(Host, PollsWithoutWakeEventThenRunsOnePassPerSignal) {
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  tree.enableDebug(L"Debug");
  WriteUtf16File(tree.localSet() + L"\\ProtectionControlType.ini", L"[REMOVABLE_MEDIA_CTRL]\r\nType=online\r\n");
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  WriteUtf16File(whiteList(), L"; shared\r\n[ZrDeviceWhite]\r\nDevice0=USB\\VID_0951&PID_1666\\1\r\n");
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);

  HMODULE module = ::LoadLibraryW(ModulePath().c_str());
  ASSERT_NE(module, nullptr);
  const auto start = reinterpret_cast<EntryPoint>(::GetProcAddress(module, "UDiskCtrl"));
  ASSERT_NE(start, nullptr);

  const ULONGLONG called = ::GetTickCount64();
  EXPECT_EQ(start(), 0);
  // Returned before the pass's 5-second pause was over.
  EXPECT_TRUE(capture.matching(L"读取配置文件").empty());
  EXPECT_FALSE(usb.isSet());
  // A second call starts no second thread (that would log every line twice).
  EXPECT_EQ(start(), 0);

  // The build announces itself once, before anything else, on "Debug": the
  // version from VERSION and the commit (12 hex digits, "-dirty" for a
  // checkout with changes, "unknown" outside one).
  const std::wstring versionLine = L"KVR ZRUDiskCtrl version " ZR_VERSION_TEXT L" " ZR_BUILD_COMMIT L"\r\n";
  EXPECT_TRUE(std::regex_match(versionLine, std::wregex(LR"(KVR ZRUDiskCtrl version \d+\.\d+\.\d+ ([0-9a-f]{12}(-dirty)?|unknown)\r\n)")))
      << std::string(versionLine.begin(), versionLine.end());
  // It is the control thread's first line: the host's thread, which called
  // UDiskCtrl, wrote nothing, and every line comes from the one control thread.

  // First pass: the flags are published, then both signals fire.
  ASSERT_TRUE(usb.waitSet(15000));
  ASSERT_TRUE(phone.waitSet(2000));
  const ULONGLONG signalled = ::GetTickCount64();
  EXPECT_GE(signalled - called, 4900u);
  const IniSnapshot expected = {
      {IniLine::kComment, L"; shared", L""},
      {IniLine::kSection, L"ZrDeviceWhite", L""},
      {IniLine::kEntry, L"Device0", L"USB\\VID_0951&PID_1666\\1"},
      {IniLine::kEntry, L"IS_DISABLE_USB", L"1"},
      {IniLine::kSection, L"REMOVABLE_MEDIA_CTRL", L""},
      {IniLine::kEntry, L"UsbPhoneCtrl", L"1"},
  };
  EXPECT_EQ(ReadIniSnapshot(whiteList()), expected) << Describe(ReadIniSnapshot(whiteList()));
  const std::vector<std::wstring> firstPass = {
      versionLine,
      L"KVR ZRUDiskCtrl 当前策略 online 启用UDisk控制=1 策略=4 U盘文件操作审计=1\r\n",
      L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=1 USBPhone=1\r\n",
      L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=1\r\n",
      L"KVR ZRUDiskCtrl 设置U盘信号 发送USB控制信号\r\n",
      L"KVR ZRUDiskCtrl 设置U盘信号 发送手机控制信号\r\n",
  };
  ASSERT_NE(waitForLines(L"发送手机控制信号", 1), 0u);
  EXPECT_EQ(capture.lines(), firstPass);
  const std::vector<unsigned long> threads = capture.threads();
  ASSERT_FALSE(threads.empty());
  for (const unsigned long thread : threads) {
    EXPECT_NE(thread, ::GetCurrentThreadId()) << "a line written on the host's thread";
    EXPECT_EQ(thread, threads.front()) << "a line written on a thread other than the control thread";
  }

  // No wake event yet: the next pass follows after the 3-second pause. The
  // owner creates the wake event meanwhile; the second pass opens it.
  NamedEvent wake(zr::LoopWakeEvent);
  usb.reset();
  phone.reset();
  const ULONGLONG secondPass = waitForLines(L"当前策略", 2);
  ASSERT_NE(secondPass, 0u);
  EXPECT_GE(secondPass - signalled, 2900u);
  EXPECT_TRUE(capture.matching(L"WaitForSingleObject").empty());

  // After the second pass the loop waits for the wake event, however long.
  ASSERT_TRUE(usb.waitSet(15000));
  ASSERT_NE(waitForLines(L"KVR ZRUDiskCtrl WaitForSingleObject", 1), 0u);
  writePolicy(L"Enable=0\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n");
  usb.reset();
  phone.reset();
  ::Sleep(1500);
  EXPECT_EQ(capture.matching(L"当前策略").size(), 2u);

  const ULONGLONG woken = ::GetTickCount64();
  wake.set();
  const ULONGLONG thirdPass = waitForLines(L"当前策略", 3);
  ASSERT_NE(thirdPass, 0u);
  EXPECT_GE(thirdPass - woken, 3900u);
  // The loop reset the event it was woken by.
  EXPECT_FALSE(wake.isSet());
  ASSERT_TRUE(usb.waitSet(15000));
  ASSERT_NE(waitForLines(L"KVR ZRUDiskCtrl WaitForSingleObject", 2), 0u);
  EXPECT_EQ(capture.matching(L"当前策略").back(),
            L"KVR ZRUDiskCtrl 当前策略 online 启用UDisk控制=0 策略=4 U盘文件操作审计=0\r\n");
  EXPECT_EQ(capture.matching(L"设置U盘信号 IS_DISABLE_USB").back(), L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0\r\n");
  wchar_t value[16] = {};
  ::GetPrivateProfileStringW(L"ZrDeviceWhite", L"IS_DISABLE_USB", L"", value, 16, whiteList().c_str());
  EXPECT_STREQ(value, L"0");
  // The control thread is still in the module; the process ends with it.
}

}  // namespace
