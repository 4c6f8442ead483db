// The policy pass against a real agent tree, real INI files, real events and
// the real debug channel; only the 5000 ms pause goes through the seam.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "environment/ControlSignals.h"
#include "DebugCapture.h"
#include "HandleCount.h"
#include "IniSnapshot.h"
#include "NamedEvent.h"
#include "PlatformOverride.h"
#include "control/PolicyPass.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;

// Captured debug lines keep their trailing CR LF, so expected texts are built through this helper;
// leaving it out makes a comparison fail on text that looks identical.
std::wstring L(const std::wstring& text) { return text + L"\r\n"; }

// Each test gets a fresh tree, capture, platform override and policy, so files and recorded lines
// don't carry over between tests. Inside one test they do: the tests that loop over cases clear
// the capture before each pass, and where signals are expected they reset the events as well.
class PolicyPassTest : public ::testing::Test {
 protected:
  PolicyPassTest() {
    // Replaces the real wait between write and read-back. A test can install a callback here
    // later, which then runs at exactly that point of the pass.
    platform.pausesAreRecorded();
    // The debug switch lives in the tree's local settings folder, so a test that deletes that
    // folder also silences the log.
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  }

  // Only joins the text; the type is not checked or normalised. That lets the tests build the very
  // path the module logs for a refused type: for an empty type it contains two backslashes in a
  // row.
  std::wstring policyFile(const std::wstring& type = L"offline") const {
    return tree.localSet() + L"\\" + type + L"\\ProtectionModControl.ini";
  }
  std::wstring whiteList() const { return tree.install() + L"\\Data\\UsbWhiteList.ini"; }

  // The body replaces the whole section, so a key left out of it is really absent from the file.
  // That matters because absent and empty values are treated differently.
  void writePolicy(const std::wstring& body, const std::wstring& type = L"offline") const {
    tree.makeFolder(L"Data\\LocalSet\\" + type);
    WriteUtf16File(policyFile(type), L"[REMOVABLE_MEDIA_CTRL]\r\n" + body);
  }
  // The chosen type stays in force for later passes of the same test until this file is written
  // again.
  void writeType(const std::wstring& type) const {
    WriteUtf16File(tree.localSet() + L"\\ProtectionControlType.ini",
                   L"[REMOVABLE_MEDIA_CTRL]\r\nType=" + type + L"\r\n");
  }
  // The default text "<missing>" keeps an absent file, section or key apart from a key that is
  // present with an empty value, which comes back as an empty string.
  std::wstring whiteListValue(const wchar_t* section, const wchar_t* key) const {
    wchar_t value[260] = {};
    ::GetPrivateProfileStringW(section, key, L"<missing>", value, 260, whiteList().c_str());
    return value;
  }

  // The lines of a pass that reaches its end with both events present.
  static Lines FullPassLines(const std::wstring& type, int enable, int devCtrl, int audit, int blockBack,
                             int phoneBack, int block) {
    // The read-back values and the computed block flag are separate parameters because they have
    // different sources: the second line shows what the whitelist file held after the pause, the
    // third what the pass worked out from the policy.
    return {
        L(L"KVR ZRUDiskCtrl 当前策略 " + type + L" 启用UDisk控制=" + std::to_wstring(enable) + L" 策略=" +
          std::to_wstring(devCtrl) + L" U盘文件操作审计=" + std::to_wstring(audit)),
        L(L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=" + std::to_wstring(blockBack) +
          L" USBPhone=" + std::to_wstring(phoneBack)),
        L(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=" + std::to_wstring(block)),
        L(L"KVR ZRUDiskCtrl 设置U盘信号 发送USB控制信号"),
        L(L"KVR ZRUDiskCtrl 设置U盘信号 发送手机控制信号"),
    };
  }

  AgentTree tree;
  DebugCapture capture;
  PlatformOverride platform;
  zr::RemovableMediaPolicy policy;
};

// The USB flag is 1 only when Enable is true and DevCtrl is exactly 4: 1 and 4 give 1, while 0 and
// 4 or 1 and 3 give 0. The phone flag follows UsbPhoneCtrl alone, so the row with Enable=0 and
// UsbPhoneCtrl=1 still writes 1.
TEST_F(PolicyPassTest, PolicyValuesBecomeWhiteListFlagsAndSignals) {
  struct Case {
    const wchar_t* body;
    int enable, devCtrl, audit;
    // Kept as text because the whitelist is compared as stored, so a 7 copied through instead of a
    // normalised 1 would be noticed.
    const wchar_t* block;
    const wchar_t* phone;
  };
  // In the row of odd spellings, "  1x" gives 1 and "+4abc" gives 4, so USB is blocked; "no" has
  // no digits and gives 0, and "0x1" stops at the x and also gives 0. In the last row -4 is kept
  // with its sign and does not count as 4.
  const Case cases[] = {
      {L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=0\r\n", 1, 4, 1, L"1", L"0"},
      {L"Enable=0\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=1\r\n", 0, 4, 0, L"0", L"1"},
      {L"Enable=1\r\nDevCtrl=3\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", 1, 3, 0, L"0", L"0"},
      // No DevCtrl key: the default 1, so nothing is blocked.
      {L"Enable=1\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", 1, 1, 0, L"0", L"0"},
      // Any non-zero integer is true; flags are written as 0 or 1.
      {L"Enable=7\r\nDevCtrl=4\r\nOperationAudit=-2\r\nUsbPhoneCtrl=7\r\n", 1, 4, 1, L"1", L"1"},
      // Standard decimal conversion: blanks, sign, digits up to the first other character.
      {L"Enable=  1x\r\nDevCtrl=+4abc\r\nOperationAudit=no\r\nUsbPhoneCtrl=0x1\r\n", 1, 4, 0, L"1", L"0"},
      {L"Enable=abc\r\nDevCtrl=-4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n", 0, -4, 1, L"0", L"1"},
  };
  // Both events must exist before the pass runs, because the pass reports a missing event and
  // skips that signal.
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << std::string(c.body, c.body + wcslen(c.body)));
    capture.clear();
    // The events outlive the rows, so without the reset a signal from an earlier row could satisfy
    // the checks of this one.
    usb.reset();
    phone.reset();
    writePolicy(c.body);
    zr::RunPolicyPass(policy);

    EXPECT_EQ(whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), c.block);
    EXPECT_EQ(whiteListValue(L"REMOVABLE_MEDIA_CTRL", L"UsbPhoneCtrl"), c.phone);
    // The expected flag is a single digit, so subtracting the character 0 gives its number: L'1' -
    // L'0' is 1.
    const int block = c.block[0] - L'0';
    const int phoneFlag = c.phone[0] - L'0';
    // The block flag is passed twice because nothing touches the file during the pause here, so
    // the value read back equals the one computed.
    EXPECT_EQ(capture.lines(), FullPassLines(L"offline", c.enable, c.devCtrl, c.audit, block, phoneFlag, block));
    EXPECT_TRUE(usb.isSet());
    EXPECT_TRUE(phone.isSet());
    EXPECT_EQ(policy.Enable, c.enable != 0);
    EXPECT_EQ(policy.DevCtrl, c.devCtrl);
    EXPECT_EQ(policy.OperationAudit, c.audit != 0);
    EXPECT_EQ(policy.UsbPhoneCtrl, phoneFlag != 0);
  }
  // The read-back lies between the write and the signals, after the pause.
  EXPECT_EQ(PlatformOverride::pauses(), std::vector<unsigned long>(std::size(cases), 5000));
}

// The two folders hold opposite values, so the log alone shows which file was read: offline has
// DevCtrl 4 and gives block 1, phone 0; online has DevCtrl 3 and gives block 0, phone 1.
TEST_F(PolicyPassTest, PolicyTypeChoosesTheSubfolder) {
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", L"offline");
  writePolicy(L"Enable=1\r\nDevCtrl=3\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n", L"online");
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);

  // No type file: "offline".
  zr::RunPolicyPass(policy);
  EXPECT_EQ(capture.lines(), FullPassLines(L"offline", 1, 4, 0, 1, 0, 1));

  capture.clear();
  writeType(L"online");
  zr::RunPolicyPass(policy);
  EXPECT_EQ(capture.lines(), FullPassLines(L"online", 1, 3, 1, 0, 1, 0));
  // The offline pass before this one left a 1 in the file, so the 0 shows that the flag is also
  // taken back, not merely set.
  EXPECT_EQ(whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), L"0");

  // A type file without the key also gives the default.
  capture.clear();
  // Overwrites the file that still said online; falling back to offline therefore comes from the
  // missing key and not from a remembered type.
  WriteUtf16File(tree.localSet() + L"\\ProtectionControlType.ini", L"[REMOVABLE_MEDIA_CTRL]\r\nOther=1\r\n");
  zr::RunPolicyPass(policy);
  EXPECT_EQ(capture.lines(), FullPassLines(L"offline", 1, 4, 0, 1, 0, 1));
}

TEST_F(PolicyPassTest, MissingPolicyFileIsNamed) {
  // No folder of this name is created, so the policy path built from the type leads nowhere.
  writeType(L"time");
  WriteUtf16File(whiteList(), L"[ZrDeviceWhite]\r\nIS_DISABLE_USB=1\r\n");
  zr::RunPolicyPass(policy);
  EXPECT_EQ(capture.lines(), Lines{L(L"KVR ZRUDiskCtrl 未找到配置文件 " + policyFile(L"time"))});
  // The flag set beforehand must survive: without a policy file the pass ends before it writes,
  // which the empty pause list confirms.
  EXPECT_EQ(whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), L"1");
  EXPECT_TRUE(PlatformOverride::pauses().empty());
}

// The type is one folder name. Each of these would make the module read a
// policy from elsewhere on the disk; a real policy file waits there, so only
// the refusal keeps it from being used.
TEST_F(PolicyPassTest, TypeThatIsNotAFolderNameIsRefused) {
  // This folder lies beside the local settings folder, where a type of ..\Evil would lead.
  tree.makeFolder(L"Data\\Evil");
  WriteUtf16File(tree.path(L"Data\\Evil\\ProtectionModControl.ini"),
                 L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  // The file that a type of "." would reach, as would an empty one.
  WriteUtf16File(tree.localSet() + L"\\ProtectionModControl.ini",
                 L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  // The file that a type of ".." would reach.
  WriteUtf16File(tree.path(L"Data\\ProtectionModControl.ini"),
                 L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  const std::wstring evil = tree.path(L"Data\\Evil");
  // An empty type would read the file planted in the local settings folder itself.
  const std::wstring types[] = {L"..\\Evil", L"../Evil", L".", L"..", evil, L"a\\..\\..\\Evil", L"C:", L""};
  NamedEvent usb(zr::UsbControlSignal);
  // The entry a\..\..\Evil starts with a harmless-looking name but resolves to Data\Evil: into a,
  // back to the local settings folder, up to Data, down to Evil. The empty entry writes "Type="
  // with no value, which is refused, unlike an absent key, which gives offline.
  for (const std::wstring& type : types) {
    SCOPED_TRACE(testing::Message() << "type length " << type.size());
    capture.clear();
    writeType(type);
    zr::RunPolicyPass(policy);
    // A refused type gives the same line as a missing file, with the type shown exactly as it was
    // configured.
    EXPECT_EQ(capture.lines(), Lines{L(L"KVR ZRUDiskCtrl 未找到配置文件 " + policyFile(type))});
    // Holds for every round only because no pass so far has got as far as writing; the accepted
    // name below has to come after this loop.
    EXPECT_FALSE(Exists(whiteList()));
    EXPECT_FALSE(usb.isSet());
  }
  // A name that merely contains dots is an ordinary folder name.
  writePolicy(L"Enable=1\r\nDevCtrl=3\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", L"..rule.");
  capture.clear();
  writeType(L"..rule.");
  zr::RunPolicyPass(policy);
  // Stops the test before the index below would run past an empty list.
  ASSERT_FALSE(capture.lines().empty());
  // Only the first line is compared, since the phone event does not exist in this test and the
  // later lines would include the failure to get it.
  EXPECT_EQ(capture.lines()[0], L(L"KVR ZRUDiskCtrl 当前策略 ..rule. 启用UDisk控制=1 策略=3 U盘文件操作审计=0"));
}

// The fields are taken in the order Enable, DevCtrl, OperationAudit, UsbPhoneCtrl, each stored as
// soon as it is read. A stop in the middle leaves the earlier fields new and the later ones old,
// and the line with the current policy is not logged, as it needs all four.
TEST_F(PolicyPassTest, MissingOrEmptyValuesStopWhereThePolicySays) {
  struct Case {
    const wchar_t* body;
    Lines lines;
    // No row contains a DevCtrl of 9, so a 9 afterwards proves the field was left alone. With
    // OperationAudit missing, for example, Enable=0 and DevCtrl=3 are already stored, giving
    // {false, 3, true, true}.
    zr::RemovableMediaPolicy after;  // starting from {true, 9, true, true}
  };
  const std::wstring file = policyFile();
  const Case cases[] = {
      // No Enable or an empty one: silent, nothing changed.
      {L"DevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", {}, {true, 9, true, true}},
      {L"Enable=\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", {}, {true, 9, true, true}},
      // DevCtrl present but empty: silent, Enable already taken.
      {L"Enable=0\r\nDevCtrl=\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n", {}, {false, 9, true, true}},
      {L"Enable=0\r\nDevCtrl=3\r\nUsbPhoneCtrl=0\r\n",
       {L(L"KVR ZRUDiskCtrl 获取配置失败 REMOVABLE_MEDIA_CTRL OperationAudit " + file)},
       {false, 3, true, true}},
      {L"Enable=0\r\nDevCtrl=3\r\nOperationAudit=0\r\n",
       {L(L"KVR ZRUDiskCtrl 获取配置失败 REMOVABLE_MEDIA_CTRL UsbPhoneCtrl " + file)},
       {false, 3, false, true}},
      {L"Enable=0\r\nDevCtrl=3\r\nOperationAudit=0\r\nUsbPhoneCtrl=\r\n",
       {L(L"KVR ZRUDiskCtrl 获取配置失败 REMOVABLE_MEDIA_CTRL UsbPhoneCtrl " + file)},
       {false, 3, false, true}},
  };
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << std::string(c.body, c.body + wcslen(c.body)));
    capture.clear();
    // Restores the start values, since the pass changes this object in place and the previous row
    // may have altered it.
    policy = {true, 9, true, true};
    writePolicy(c.body);
    zr::RunPolicyPass(policy);
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(policy.Enable, c.after.Enable);
    EXPECT_EQ(policy.DevCtrl, c.after.DevCtrl);
    EXPECT_EQ(policy.OperationAudit, c.after.OperationAudit);
    EXPECT_EQ(policy.UsbPhoneCtrl, c.after.UsbPhoneCtrl);
    EXPECT_FALSE(Exists(whiteList()));
    EXPECT_FALSE(usb.isSet());
    EXPECT_FALSE(phone.isSet());
  }
}

// Whatever is thrown inside the pass (running out of memory while a path is
// built) ends it with one fixed line. Here the pause between the write and
// the read-back throws: the whitelist is rewritten, the signals are not set.
TEST_F(PolicyPassTest, FailureThatEndsThePassSaysSo) {
  // Replaces the recorder set up by the fixture. The pause is still recorded before the exception
  // leaves it, as the last check of this test relies on.
  platform.pausesAreRecorded([](unsigned long) { throw std::bad_alloc(); });
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);
  zr::RunPolicyPass(policy);
  const Lines expected = {
      L(L"KVR ZRUDiskCtrl 当前策略 offline 启用UDisk控制=1 策略=4 U盘文件操作审计=1"),
      L(L"KVR ZRUDiskCtrl 策略处理异常 本轮结束"),
  };
  EXPECT_EQ(capture.lines(), expected);
  // The write came before the pause and is not rolled back when the pass ends early.
  EXPECT_EQ(whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), L"1");
  EXPECT_FALSE(usb.isSet());
  EXPECT_FALSE(phone.isSet());
  EXPECT_EQ(PlatformOverride::pauses(), std::vector<unsigned long>{5000});
}

// Each missing event gives its own line with the same text, hence the pair. Both come before the
// read-back line, so the events are looked up first, and a failed lookup does not end the pass;
// only the two lines about sending are absent.
TEST_F(PolicyPassTest, WithoutSignalEventsTheFileIsStillWrittenAndReadBack) {
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  zr::RunPolicyPass(policy);
  const Lines expected = {
      L(L"KVR ZRUDiskCtrl 当前策略 offline 启用UDisk控制=1 策略=4 U盘文件操作审计=1"),
      L(L"KVR ZRUDiskCtrl 获取U盘信号失败"),
      L(L"KVR ZRUDiskCtrl 获取U盘信号失败"),
      L(L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=1 USBPhone=1"),
      L(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=1"),
  };
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_EQ(whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), L"1");
}

// The two signals are handled independently: one lookup line for the USB event, then the phone
// signal is still sent.
TEST_F(PolicyPassTest, OnlyTheOneMissingSignalIsSkipped) {
  writePolicy(L"Enable=1\r\nDevCtrl=3\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n");
  NamedEvent phone(zr::PhoneControlSignal);
  zr::RunPolicyPass(policy);
  const Lines expected = {
      L(L"KVR ZRUDiskCtrl 当前策略 offline 启用UDisk控制=1 策略=3 U盘文件操作审计=0"),
      L(L"KVR ZRUDiskCtrl 获取U盘信号失败"),
      L(L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=0 USBPhone=0"),
      L(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0"),
      L(L"KVR ZRUDiskCtrl 设置U盘信号 发送手机控制信号"),
  };
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_TRUE(phone.isSet());
}

// IS_DISABLE_USB already exists and must change in place, whereas UsbPhoneCtrl is absent and must
// be added to its existing section. Comments, device entries, the foreign section and the order of
// everything have to stay.
TEST_F(PolicyPassTest, OtherComponentsPartsOfTheWhiteListSurvive) {
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=1\r\n");
  const std::wstring before =
      L"; maintained by the device white-list service\r\n"
      L"[ZrDeviceWhite]\r\n"
      L"Count=2\r\n"
      L"Device0=USB\\VID_0951&PID_1666\\60A44C413A\r\n"
      L"IS_DISABLE_USB=0\r\n"
      L"; 手机白名单\r\n"
      L"Device1=USB\\VID_058F&PID_6387\\4A1B\r\n"
      L"\r\n"
      L"[REMOVABLE_MEDIA_CTRL]\r\n"
      L"Note=kept\r\n"
      L"\r\n"
      L"[Other]\r\n"
      L"Key = spaced value\r\n";
  WriteUtf16File(whiteList(), before);
  zr::RunPolicyPass(policy);

  // The expectation is derived from the original text with just the two permitted edits applied,
  // so any other difference in the file shows up as a mismatch.
  IniSnapshot expected = ParseIni(before);
  for (IniLine& line : expected) {
    if (line.kind == IniLine::kEntry && line.name == L"IS_DISABLE_USB") line.value = L"1";
  }
  // The new key joins its section at the end.
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (it->kind == IniLine::kEntry && it->name == L"Note") {
      // Inserting can invalidate the iterator, so the loop must be left straight after.
      expected.insert(it + 1, IniLine{IniLine::kEntry, L"UsbPhoneCtrl", L"1"});
      break;
    }
  }
  const IniSnapshot after = ReadIniSnapshot(whiteList());
  EXPECT_EQ(after, expected) << "after:\n" << Describe(after) << "expected:\n" << Describe(expected);
}

TEST_F(PolicyPassTest, WhiteListThatCannotBeWrittenStopsTheFirstWrite) {
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=1\r\n");
  WriteUtf16File(whiteList(), L"[ZrDeviceWhite]\r\nIS_DISABLE_USB=0\r\n");
  // Raw bytes are compared later, so even a rewrite with the same values but another layout would
  // be noticed.
  const std::string bytes = ReadFileBytes(whiteList());
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);
  {
    // Another process holding the file without sharing; as root, Wine would
    // ignore a read-only attribute.
    HANDLE held = ::CreateFileW(whiteList().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // If the exclusive open failed, the pass could write normally and the checks below would fail
    // for a misleading reason.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    zr::RunPolicyPass(policy);
    ::CloseHandle(held);
  }
  const Lines expected = {
      L(L"KVR ZRUDiskCtrl 当前策略 offline 启用UDisk控制=1 策略=4 U盘文件操作审计=0"),
      L(L"KVR ZRUDiskCtrl 写配置文件失败"),
  };
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_EQ(ReadFileBytes(whiteList()), bytes);
  EXPECT_FALSE(usb.isSet());
  EXPECT_FALSE(phone.isSet());
  // No pause means the pass ended at the failed write and did not go on to the read-back.
  EXPECT_TRUE(PlatformOverride::pauses().empty());
}

// The pause callback swaps the whitelist after the pass has written it and before it reads it
// back. A missing or empty USB flag ends the pass with failure 1, a missing phone flag with
// failure 2, and neither signal is sent.
TEST_F(PolicyPassTest, ReadBackFailuresStopBeforeTheSignals) {
  struct Case {
    const wchar_t* replacement;  // what another component leaves during the pause
    Lines tail;
  };
  // In the last row the policy gives a block flag of 0. The file's 5 is logged as the number it
  // is, its phone value -3 becomes 1, and the line about the signal still says 0.
  const Case cases[] = {
      {L"[REMOVABLE_MEDIA_CTRL]\r\nUsbPhoneCtrl=1\r\n", {L(L"KVR ZRUDiskCtrl 读置文件失败1")}},
      {L"[ZrDeviceWhite]\r\nIS_DISABLE_USB=\r\n[REMOVABLE_MEDIA_CTRL]\r\nUsbPhoneCtrl=1\r\n",
       {L(L"KVR ZRUDiskCtrl 读置文件失败1")}},
      {L"[ZrDeviceWhite]\r\nIS_DISABLE_USB=1\r\n", {L(L"KVR ZRUDiskCtrl 读置文件失败2")}},
      // Values changed by someone else are logged as read, but D is what is signalled.
      {L"[ZrDeviceWhite]\r\nIS_DISABLE_USB=5\r\n[REMOVABLE_MEDIA_CTRL]\r\nUsbPhoneCtrl=-3\r\n",
       {L(L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=5 USBPhone=1"),
        L(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=0"), L(L"KVR ZRUDiskCtrl 设置U盘信号 发送USB控制信号"),
        L(L"KVR ZRUDiskCtrl 设置U盘信号 发送手机控制信号")}},
  };
  writePolicy(L"Enable=0\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n");
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);
  for (const Case& c : cases) {
    capture.clear();
    usb.reset();
    phone.reset();
    const std::wstring replacement = c.replacement;
    platform.pausesAreRecorded([&](unsigned long) { WriteUtf16File(whiteList(), replacement); });
    // Counted after the events are created and right before the pass, so a difference afterwards
    // can only come from handles the pass left open.
    const int handles = CountOpenHandles();
    zr::RunPolicyPass(policy);
    Lines expected = {L(L"KVR ZRUDiskCtrl 当前策略 offline 启用UDisk控制=0 策略=4 U盘文件操作审计=0")};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(capture.lines(), expected);
    // The rows that stop have one line in their tail and the row that reaches the signals has
    // four, so the length tells them apart.
    const bool signalled = c.tail.size() > 1;
    EXPECT_EQ(usb.isSet(), signalled);
    EXPECT_EQ(phone.isSet(), signalled);
    // The event handles opened for the signals are closed on the stop too.
    EXPECT_EQ(CountOpenHandles(), handles);
  }
}

TEST_F(PolicyPassTest, MissingLocalSettingsFolderIsCreatedOneLevelDeep) {
  // Removes the debug switch and any policy along with the folder, but leaves the parent Data
  // folder in place.
  std::filesystem::remove_all(std::filesystem::path(tree.localSet()));
  ASSERT_FALSE(Exists(tree.localSet()));
  zr::RunPolicyPass(policy);
  EXPECT_TRUE(Exists(tree.localSet()));
  // No debug configuration exists in the new folder, so nothing is logged.
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(Exists(whiteList()));
}

// With Data gone too, two levels would be needed. The pass creates just the last one, so the
// creation fails and Data must not appear as a side effect.
TEST_F(PolicyPassTest, FolderThatCannotBeCreatedStopsTheSecondStep) {
  std::filesystem::remove_all(std::filesystem::path(tree.path(L"Data")));
  zr::RunPolicyPass(policy);
  EXPECT_FALSE(Exists(tree.localSet()));
  EXPECT_FALSE(Exists(tree.path(L"Data")));
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(PolicyPassTest, WithoutAgentKeyNothingHappens) {
  RemoveAgentKey();
  // The files are complete and would block USB, so the missing key is the only thing that can hold
  // the pass back.
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=0\r\nUsbPhoneCtrl=1\r\n");
  NamedEvent usb(zr::UsbControlSignal);
  zr::RunPolicyPass(policy);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(Exists(whiteList()));
  EXPECT_FALSE(usb.isSet());
  // The policy file says 4; the 1 is the value the object started with, so the file was not read
  // into it.
  EXPECT_EQ(policy.DevCtrl, 1);
}

// Called without an argument, the pass works on the object that ModulePolicy() returns, which
// outlives a single call. The first pass fills all four fields, so the result does not depend on
// earlier tests; the second takes Enable=0, stops at the empty DevCtrl and leaves 4, true and true
// behind.
TEST_F(PolicyPassTest, ModulePolicyIsKeptFromPassToPass) {
  writePolicy(L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n");
  zr::RunPolicyPass();
  writePolicy(L"Enable=0\r\nDevCtrl=\r\n");
  zr::RunPolicyPass();
  EXPECT_FALSE(zr::ModulePolicy().Enable);
  EXPECT_EQ(zr::ModulePolicy().DevCtrl, 4);
  EXPECT_TRUE(zr::ModulePolicy().OperationAudit);
  EXPECT_TRUE(zr::ModulePolicy().UsbPhoneCtrl);
}

TEST_F(PolicyPassTest, ManyPassesGoodAndBadLeaveNoHandleOpen) {
  NamedEvent usb(zr::UsbControlSignal);
  NamedEvent phone(zr::PhoneControlSignal);
  // The first and last entries run to the signals; the second stops silently at the missing
  // Enable, the third with a logged failure at the missing OperationAudit. Together they cover
  // stops at different depths.
  const std::wstring policies[] = {
      L"Enable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=1\r\n",
      L"DevCtrl=4\r\n",
      L"Enable=1\r\nDevCtrl=4\r\nUsbPhoneCtrl=1\r\n",
      L"Enable=0\r\nDevCtrl=2\r\nOperationAudit=0\r\nUsbPhoneCtrl=0\r\n",
  };
  // Warm up what the platform caches on first use.
  writePolicy(policies[0]);
  zr::RunPolicyPass(policy);
  // Taken after one complete pass, since handles opened once and kept by the platform would
  // otherwise look like leaks.
  const int before = CountOpenHandles();
  for (int pass = 0; pass < 300; ++pass) {
    // 300 passes over six kinds give 50 of each.
    const int kind = pass % 6;
    if (kind < 4) {
      writePolicy(policies[kind]);
      // Needed in every round of these kinds, because the two kinds below leave a type behind that
      // has no usable policy.
      writeType(L"offline");
    } else if (kind == 4) {
      writeType(L"missing");  // no policy file there
    } else {
      writeType(L"..");  // refused
    }
    zr::RunPolicyPass(policy);
  }
  EXPECT_EQ(CountOpenHandles(), before);
  // The kinds with a missing folder and with a refused type log this line, 50 times each.
  EXPECT_EQ(capture.matching(L"未找到配置文件").size(), 100u);
  // Two kinds reach the USB signal 50 times each, and the warm-up pass adds one, as the capture is
  // not cleared after it.
  EXPECT_EQ(capture.matching(L"发送USB控制信号").size(), 101u);
}

}  // namespace
