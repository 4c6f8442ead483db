// Faults of the machine and of the agent's other components, injected while
// the control loop's real pass runs again and again over real files, INI
// files, registry, events and writer threads (pauses recorded, USB sticks
// from a fake device tree). Each case runs a normal pass, the pass with the
// fault, and a pass after the fault is mended, and shows for each what the
// module did (lines, files, signals), that the loop kept its cadence, and
// that no audit record went missing without a "Debug" line saying so.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AgentTree.h"
#include "AllocationFailure.h"
#include "environment/ControlSignals.h"
#include "LoopPassRig.h"
#include "ModuleFile.h"
#include "NamedEvent.h"
#include "detection/DevicePlatform.h"
#include "environment/UniqueResource.h"

namespace {

using namespace zr::test;
using Pauses = std::vector<unsigned long>;

// Another process holding a file open without sharing, until released.
class FileHolder {
 public:
  explicit FileHolder(const std::wstring& file) {
    const std::wstring id = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count_);
    ready_.emplace(L"zr-fault-holder-ready-" + id);
    release_.emplace(L"zr-fault-holder-release-" + id);
    const std::wstring folder = ModulePath().substr(0, ModulePath().rfind(L'\\'));
    std::wstring command = L"\"" + folder + L"\\fault_file_holder.exe\" \"" + file + L"\" zr-fault-holder-ready-" +
                           id + L" zr-fault-holder-release-" + id;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      ADD_FAILURE() << "cannot start the file holder: " << ::GetLastError();
      return;
    }
    process_.reset(started.hProcess);
    zr::UniqueHandle thread(started.hThread);
    const HANDLE either[] = {ready_->handle(), process_.get()};
    if (::WaitForMultipleObjects(2, either, FALSE, 20000) != WAIT_OBJECT_0) ADD_FAILURE() << "the file holder gave up";
  }
  ~FileHolder() {
    release_->set();
    if (process_) ::WaitForSingleObject(process_.get(), 20000);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

 private:
  static inline int count_ = 0;
  std::optional<NamedEvent> ready_;
  std::optional<NamedEvent> release_;
  zr::UniqueHandle process_;
};

constexpr int kAnyFiles = -1;

// What a case's faulted pass must show.
struct Outcome {
  Pauses pauses;
  // Lines that must appear (each the start of a line) and how often; with
  // `silent` no diagnostic line may appear (the identification block of
  // each stick is written whatever the switches say).
  std::vector<std::pair<std::wstring, int>> lines;
  bool silent = false;
  int files = 2;  // kAnyFiles: each record a file or a loss line, whichever
  bool controlSignals = true;
  bool collector = true;
};

struct FaultWorld {
  LoopPassRig& rig;
  std::unique_ptr<FileHolder> holder;
  std::vector<zr::UniqueHandle> squatters;  // objects of another kind under the events' names
};

enum class AuditPlace { kAgentTree, kSmallVolume, kLongPath };

struct FaultCase {
  const char* name;
  std::function<void(FaultWorld&)> inject;
  std::function<void(FaultWorld&)> duringPause;  // inside the faulted pass (may be empty)
  std::function<void(FaultWorld&)> mend;
  Outcome outcome;
  AuditPlace auditPlace = AuditPlace::kAgentTree;
  // What else the faulted pass must show (may be empty).
  std::function<void(const PassRecord&, FaultWorld&)> check = {};
};

int LinesStartingWith(const PassRecord& pass, const std::wstring& head) {
  int n = 0;
  for (const std::wstring& line : pass.lines) n += line.rfind(head, 0) == 0 ? 1 : 0;
  return n;
}

const Outcome kNormal{{5000, 3000}, {{L"KVR ZRUDiskCtrl Alert ", 2}}};

std::string Bytes(std::size_t count, unsigned seed) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>((seed >> 16) & 0xFF);
  }
  // A leading FF FE or EF BB BF would make the bytes a marked text file.
  bytes[0] = '\x01';
  return bytes;
}

// A policy whose every line runs to `length` characters: values whose digits
// go on and on, then junk, and a comment and an unknown key as long.
std::wstring LongLinePolicy(std::size_t length) {
  const auto pad = [length](std::wstring line, wchar_t with) {
    line.resize(length, with);
    return line + L"\r\n";
  };
  return pad(L"; ", L'c') + L"[REMOVABLE_MEDIA_CTRL]\r\n" + pad(L"Enable=1", L'7') + pad(L"DevCtrl=4 ", L'x') +
         pad(L"OperationAudit=0", L'0') + pad(L"UsbPhoneCtrl=", L'9') + pad(L"Unknown", L'k') + L"\r\n";
}

std::wstring SmallVolume() {
  wchar_t drive[8] = {};
  return ::GetEnvironmentVariableW(L"ZR_FULL_VOLUME", drive, 8) == 0 ? L"" : std::wstring(drive);
}

// Fills the volume of `drive` to its last byte; the filler file stays.
void FillVolume(const std::wstring& drive) {
  HANDLE fill = ::CreateFileW((drive + L"\\filler.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(fill, INVALID_HANDLE_VALUE);
  for (DWORD size : {4096u, 1u}) {
    const std::string block(size, 'x');
    DWORD written = 0;
    while (::WriteFile(fill, block.data(), size, &written, nullptr) && written != 0) {
    }
  }
  ::CloseHandle(fill);
}

// A folder under the temporary folder whose "\\AuditLog" ends exactly at
// the 259th unit, the last one a 260-unit path buffer holds.
std::wstring LongAuditRoot() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring root = std::wstring(temp) + L"zr-faults-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  root.resize(259 - std::wcslen(L"\\AuditLog"), L'L');
  return root;
}

// A platform call that throws, as a misbehaving driver or API shim might make
// one fail; the pass's device tree puts its own entry back afterwards.
UINT WINAPI ThrowingDriveType(LPCWSTR) { throw std::runtime_error("the drive type call failed"); }

// The long lines' values as the pass must take them: cut to the INI read's
// 259 units, then read as numbers that saturate (Enable "1777…" and
// UsbPhoneCtrl "999…" are on, DevCtrl "4 xxx…" is 4, OperationAudit "000…" off).
void CheckLongLineValues(const PassRecord& pass, FaultWorld& w) {
  EXPECT_EQ(pass.linesWith(L"KVR ZRUDiskCtrl 当前策略 offline 启用UDisk控制=1 策略=4 U盘文件操作审计=0\r\n"), 1);
  EXPECT_EQ(pass.linesWith(L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=1 USBPhone=1"), 1);
  EXPECT_EQ(w.rig.whiteListValue(L"REMOVABLE_MEDIA_CTRL", L"UsbPhoneCtrl"), L"1");
}

// Both categories of the debug configuration on ("1") or off ("0").
void SwitchDebug(FaultWorld& w, const wchar_t* value) {
  w.rig.tree.enableDebug(L"REMOVABLE_MEDIA_CTRL", value);
  w.rig.tree.enableDebug(L"Debug", value);
}

const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = {
      {"AuditFolderDeletedAndRecreated",
       [](FaultWorld& w) { ASSERT_TRUE(::RemoveDirectoryW(w.rig.auditFolder().c_str())); },
       {},
       [](FaultWorld& w) { ASSERT_TRUE(::CreateDirectoryW(w.rig.auditFolder().c_str(), nullptr)); },
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl Alert ", 2}, {L"KVR WriteAuditXMLFile ENOENT", 2}}, false, 0}},
      {"AuditFolderOnAFullVolume",
       [](FaultWorld&) { FillVolume(SmallVolume()); },
       {},
       [](FaultWorld&) { ASSERT_TRUE(::DeleteFileW((SmallVolume() + L"\\filler.bin").c_str())); },
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl Alert ", 2}, {L"KVR WriteAuditXMLFile save failed 112 ", 2}}, false, 0},
       AuditPlace::kSmallVolume},
      {"AuditFolderReplacedByAFile",
       [](FaultWorld& w) {
         ASSERT_TRUE(::RemoveDirectoryW(w.rig.auditFolder().c_str()));
         WriteFileBytes(w.rig.auditFolder(), "not a folder");
       },
       {},
       [](FaultWorld& w) {
         ASSERT_TRUE(::DeleteFileW(w.rig.auditFolder().c_str()));
         ASSERT_TRUE(::CreateDirectoryW(w.rig.auditFolder().c_str(), nullptr));
       },
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl Alert ", 2}, {L"KVR WriteAuditXMLFile ENOENT", 2}}, false, 0}},
      // The folder fills the 260-unit path buffer to its last unit, so no
      // file name fits behind it within MAX_PATH. The writer names its files
      // relative to the folder's handle and never forms such a path, but the
      // fault stays: a file or a loss line per record, and the host lives.
      {"AuditFolderPathAtTheLimit",
       [](FaultWorld&) {},
       {},
       [](FaultWorld&) {},
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl Alert ", 2}}, false, kAnyFiles},
       AuditPlace::kLongPath},
      {"WhiteListHeldByAnotherProcessBeforeThePass",
       [](FaultWorld& w) { w.holder = std::make_unique<FileHolder>(w.rig.whiteList()); },
       {},
       [](FaultWorld& w) { w.holder.reset(); },
       {{3000}, {{L"KVR ZRUDiskCtrl 写配置文件失败", 1}}, false, 0, false, false}},
      {"WhiteListHeldByAnotherProcessDuringThePause",
       {},
       [](FaultWorld& w) { w.holder = std::make_unique<FileHolder>(w.rig.whiteList()); },
       [](FaultWorld& w) { w.holder.reset(); },
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl 读置文件失败1", 1}}, false, 0, false, false}},
      {"RegistryValueRemovedAndRestored",
       [](FaultWorld&) { RemoveAgentKey(); },
       {},
       [](FaultWorld& w) { SetInstallPath(w.rig.tree.install()); },
       // Without the value the debug switches cannot be found either.
       {{3000}, {}, true, 0, false, false}},
      {"RegistryValueRemovedDuringThePause",
       {},
       [](FaultWorld&) { RemoveAgentKey(); },
       [](FaultWorld& w) { SetInstallPath(w.rig.tree.install()); },
       // The whitelist is read back by the path already built and the signals
       // are set, but from then on neither the debug switches nor the
       // installation folder can be found: the scan's two alerts are dropped
       // before their line, and nothing can say so.
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl 当前策略 ", 1}, {L"KVR ZRUDiskCtrl Alert ", 0}}, false, 0, true, false}},
      {"DebugSwitchesTurnedOff",
       [](FaultWorld& w) { SwitchDebug(w, L"0"); },
       {},
       [](FaultWorld& w) { SwitchDebug(w, L"1"); },
       {{5000, 3000}, {}, true}},
      {"DebugConfigurationDeleted",
       [](FaultWorld& w) {
         ASSERT_TRUE(::DeleteFileW((w.rig.tree.localSet() + L"\\KVROutputDebugConfig.ini").c_str()));
       },
       {},
       [](FaultWorld& w) { SwitchDebug(w, L"1"); },
       {{5000, 3000}, {}, true}},
      {"DebugConfigurationTurnedToGarbage",
       [](FaultWorld& w) {
         WriteFileBytes(w.rig.tree.localSet() + L"\\KVROutputDebugConfig.ini", Bytes(3000, 7));
       },
       {},
       [](FaultWorld& w) {
         ::DeleteFileW((w.rig.tree.localSet() + L"\\KVROutputDebugConfig.ini").c_str());
         SwitchDebug(w, L"1");
       },
       {{5000, 3000}, {}, true}},
      {"ControlSignalEventsDestroyedAndRecreated",
       [](FaultWorld& w) {
         w.rig.usbSignal.reset();
         w.rig.phoneSignal.reset();
       },
       {},
       [](FaultWorld& w) {
         w.rig.usbSignal.emplace(zr::UsbControlSignal);
         w.rig.phoneSignal.emplace(zr::PhoneControlSignal);
       },
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl 获取U盘信号失败", 2}, {L"KVR ZRUDiskCtrl Alert ", 2}}, false, 2, false}},
      {"CollectorEventDestroyedAndRecreated",
       [](FaultWorld& w) { w.rig.collector.reset(); },
       {},
       [](FaultWorld& w) { w.rig.collector.emplace(zr::AuditLogSignal); },
       {{5000, 3000}, {{L"KVR ZRUDiskCtrl 打开日志信号失败", 2}, {L"KVR ZRUDiskCtrl Alert ", 2}}, false, 2, true, false}},
      // Its creator closes the wake event and creates it again: the handle
      // the loop holds keeps the same event alive under its name, so the
      // new creator's signal still reaches the loop.
      {"WakeEventCreatedThenDestroyedAndRecreated",
       [](FaultWorld& w) { w.rig.wake.emplace(zr::LoopWakeEvent); },
       {},
       [](FaultWorld& w) {
         w.rig.wake.reset();
         w.rig.wake.emplace(zr::LoopWakeEvent);
         EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
       },
       {{5000, 4000}, {{L"KVR ZRUDiskCtrl WaitForSingleObject", 1}, {L"KVR ZRUDiskCtrl Alert ", 2}}}},
      // Another program took the events' names for objects of another kind
      // (mutexes): no open succeeds, each miss is said, the files still come.
      {"EventNamesTakenByOtherObjects",
       [](FaultWorld& w) {
         w.rig.usbSignal.reset();
         w.rig.phoneSignal.reset();
         w.rig.collector.reset();
         for (const wchar_t* name : {zr::LoopWakeEvent, zr::UsbControlSignal, zr::PhoneControlSignal, zr::AuditLogSignal}) {
           w.squatters.emplace_back(::CreateMutexW(nullptr, FALSE, name));
           ASSERT_TRUE(w.squatters.back().valid());
         }
       },
       {},
       [](FaultWorld& w) {
         w.squatters.clear();
         w.rig.usbSignal.emplace(zr::UsbControlSignal);
         w.rig.phoneSignal.emplace(zr::PhoneControlSignal);
         w.rig.collector.emplace(zr::AuditLogSignal);
       },
       {{5000, 3000},
        {{L"KVR ZRUDiskCtrl 获取U盘信号失败", 2},
         {L"KVR ZRUDiskCtrl 打开日志信号失败", 2},
         {L"KVR ZRUDiskCtrl Alert ", 2},
         {L"KVR ZRUDiskCtrl WaitForSingleObject", 0}},
        false,
        2,
        false,
        false}},
      {"PolicyFileTurnedToBinaryGarbage",
       [](FaultWorld& w) { WriteFileBytes(w.rig.policyFile(), Bytes(4096, 1)); },
       {},
       [](FaultWorld& w) { w.rig.writePolicy(LoopPassRig::Policy(true, 4, false)); },
       // No "Enable" to be found: the pass stops without a word.
       {{3000}, {}, true, 0, false, false}},
      {"PolicyTypeFileTurnedToBinaryGarbage",
       [](FaultWorld& w) { WriteFileBytes(w.rig.tree.localSet() + L"\\ProtectionControlType.ini", Bytes(4096, 2)); },
       {},
       [](FaultWorld& w) { w.rig.setPolicyType(L""); },
       // No "Type": the offline policy, as without the file.
       kNormal},
      {"PolicyFilesInUtf16",
       [](FaultWorld& w) {
         WriteUtf16File(w.rig.policyFile(), LoopPassRig::Policy(true, 4, false));
         WriteUtf16File(w.rig.tree.localSet() + L"\\ProtectionControlType.ini",
                        L"[REMOVABLE_MEDIA_CTRL]\r\nType=offline\r\n");
       },
       {},
       [](FaultWorld& w) {
         w.rig.writePolicy(LoopPassRig::Policy(true, 4, false));
         w.rig.setPolicyType(L"");
       },
       kNormal},
      // The drive scan's first device call throws: the scan ends with its
      // line, after the signals were set; no alert is raised in that pass.
      {"DeviceCallThrowsInTheScan",
       {},
       [](FaultWorld&) { zr::DeviceCalls().getDriveType = &ThrowingDriveType; },
       {},
       {{5000, 3000},
        {{L"KVR ScanRemovableDrives failed, devices not reported in this scan", 1}, {L"KVR ZRUDiskCtrl Alert ", 0}},
        false,
        0,
        true,
        false}},
      {"PolicyLinesOf300Characters",
       [](FaultWorld& w) { w.rig.writePolicy(LongLinePolicy(300)); },
       {},
       [](FaultWorld& w) { w.rig.writePolicy(LoopPassRig::Policy(true, 4, false)); },
       kNormal,
       AuditPlace::kAgentTree,
       &CheckLongLineValues},
      {"PolicyLinesOf5000Characters",
       [](FaultWorld& w) { w.rig.writePolicy(LongLinePolicy(5000)); },
       {},
       [](FaultWorld& w) { w.rig.writePolicy(LoopPassRig::Policy(true, 4, false)); },
       kNormal,
       AuditPlace::kAgentTree,
       &CheckLongLineValues},
      {"PolicyTypeOf300Characters",
       [](FaultWorld& w) { w.rig.setPolicyType(std::wstring(300, L't')); },
       {},
       [](FaultWorld& w) { w.rig.setPolicyType(L""); },
       {{3000}, {{L"KVR ZRUDiskCtrl 未找到配置文件 ", 1}}, false, 0, false, false}},
      {"PolicyTypeOf5000Characters",
       [](FaultWorld& w) { w.rig.setPolicyType(std::wstring(5000, L'u')); },
       {},
       [](FaultWorld& w) { w.rig.setPolicyType(L""); },
       {{3000}, {{L"KVR ZRUDiskCtrl 未找到配置文件 ", 1}}, false, 0, false, false}},
  };
  return cases;
}

// Checks that hold for every pass: the loop goes on, the writers end, every
// file is a complete record, nothing is stranded, and every alert seen is
// either a collected file or a loss line on the "Debug" channel.
void CheckAnyPass(const PassRecord& pass) {
  EXPECT_TRUE(pass.goesOn);
  EXPECT_TRUE(pass.writersEnded);
  EXPECT_EQ(LoopPassRig::CheckAlertFiles(pass), "");
  EXPECT_TRUE(pass.strays.empty());
  if (pass.alertLines() > 0) {
    EXPECT_EQ(pass.alertLines(), static_cast<int>(pass.files.size()) + pass.lossLines());
  }
}

void CheckOutcome(const PassRecord& pass, const Outcome& expected) {
  CheckAnyPass(pass);
  EXPECT_EQ(pass.pauses, expected.pauses);
  if (expected.silent) {
    EXPECT_EQ(pass.linesWith(L"KVR "), 0);
  }
  for (const auto& [head, count] : expected.lines) {
    EXPECT_EQ(LinesStartingWith(pass, head), count) << "lines starting with the expected text";
  }
  if (expected.files != kAnyFiles) {
    EXPECT_EQ(static_cast<int>(pass.files.size()), expected.files);
  }
  EXPECT_EQ(pass.usbSignal && pass.phoneSignal, expected.controlSignals);
  EXPECT_EQ(pass.collectorSignal, expected.collector);
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, LoopKeepsItsCadenceAndLosesNothingUnsaid) {
  const FaultCase& c = GetParam();
  std::wstring auditRoot;
  if (c.auditPlace == AuditPlace::kSmallVolume) {
    const std::wstring drive = SmallVolume();
    if (drive.empty()) GTEST_SKIP() << "no small volume was mounted for this run (mounting refused?)";
    auditRoot = drive + L"\\zr-faults";
  } else if (c.auditPlace == AuditPlace::kLongPath) {
    auditRoot = LongAuditRoot();
  }
  LoopPassRig rig(auditRoot);
  FaultWorld world{rig, nullptr, {}};

  const PassRecord before = rig.runPass();
  {
    SCOPED_TRACE("the pass before the fault");
    CheckOutcome(before, kNormal);
    EXPECT_EQ(rig.whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), L"1");
  }

  if (c.inject) c.inject(world);
  const PassRecord faulted = rig.runPass([&] {
    if (c.duringPause) c.duringPause(world);
  });
  {
    SCOPED_TRACE("the pass with the fault");
    CheckOutcome(faulted, c.outcome);
    if (c.check) c.check(faulted, world);
    if (::testing::Test::HasFailure()) std::printf("%s\n", faulted.describe().c_str());
  }

  if (c.mend) c.mend(world);
  const PassRecord after = rig.runPass();
  {
    SCOPED_TRACE("the pass after the fault was mended");
    Outcome normal = kNormal;
    if (rig.wake) normal.pauses = {5000, 4000};
    CheckOutcome(after, normal);
    EXPECT_EQ(rig.whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB"), L"1");
  }
  if (!auditRoot.empty()) {
    ::RemoveDirectoryW(rig.auditFolder().c_str());
    ::RemoveDirectoryW(auditRoot.c_str());
  }
}

// Every heap allocation the control thread makes after the whitelist's
// read-back (the read-back, the signals, the scan, the identification, the
// alerts), made to fail one after another, one per pass: each pass goes on
// with its cadence and says in one line what the failure cost, no file is
// left half-written, and the pass after the last is whole again.
TEST(AllocationFailureTest, EachAllocationOfThePassMayFailWithoutAnUnsaidLoss) {
  const std::wstring failureHeads[] = {L"KVR ZRUDiskCtrl 策略处理异常 本轮结束", L"KVR ScanRemovableDrives failed",
                                       L"KVR QueryDriveInstanceId failed", L"KVR ReportUDiskAlert ",
                                       L"KVR WriteAuditXMLFile out of memory"};
  LoopPassRig rig;
  int sites = 0;
  for (int after = 0;; ++after) {
    ASSERT_LT(after, 5000) << "the pass never ran out of allocations to fail";
    const PassRecord pass = rig.runPass([after] { FailNextAllocationsOnThisThread(1, after); });
    const bool struck = AllocationFailuresLeft() == 0;
    FailNextAllocationsOnThisThread(0);
    if (!struck) break;  // fewer allocations than `after`: every one has failed once
    ++sites;
    SCOPED_TRACE("the allocation failed after " + std::to_string(after) + " that succeeded");
    int failureLines = 0;
    for (const std::wstring& head : failureHeads) failureLines += LinesStartingWith(pass, head);
    EXPECT_TRUE(pass.goesOn);
    EXPECT_EQ(pass.pauses, (Pauses{5000, 3000}));
    EXPECT_TRUE(pass.writersEnded);
    EXPECT_TRUE(pass.strays.empty());
    EXPECT_EQ(LoopPassRig::CheckAlertFiles(pass), "");
    EXPECT_LE(static_cast<int>(pass.files.size()), pass.alertLines());
    EXPECT_EQ(failureLines, 1) << pass.describe();
  }
  EXPECT_GT(sites, 0) << "no allocation of the pass was made to fail";
  std::printf("allocation sites failed one by one: %d\n", sites);
  const PassRecord after = rig.runPass();
  EXPECT_EQ(after.files.size(), 2u);
  EXPECT_EQ(LoopPassRig::CheckAlertFiles(after), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
