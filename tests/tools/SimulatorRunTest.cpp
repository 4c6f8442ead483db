// zr_host.exe as an integrator runs it: the device scenario through the
// simulated-device module from start to summary, bad input refused before
// anything changes, and the shipped module free of the simulation.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

#include "tools/AgentSandbox.h"
#include "ModuleFile.h"
#include "ToolTestFolder.h"

namespace {

using namespace zr::tools;
using zr::tools::test::ToolTestFolder;

struct HostRun {
  DWORD exitCode = 0;
  std::wstring output;
};

// zr_host.exe started with `arguments`, its output going to a file.
class HostProcess {
 public:
  explicit HostProcess(const std::wstring& arguments) {
    log_ = folder_.path(L"host.log");
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = ::CreateFileW(log_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring command = L"\"" + ExecutableFolder() + L"\\zr_host.exe\" " + arguments;
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process_) != FALSE;
    ::CloseHandle(out);
    ::CloseHandle(in);
  }
  ~HostProcess() {
    if (!started_) return;
    if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) ::TerminateProcess(process_.hProcess, 99);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  std::wstring output() const {
    std::wstring text;
    ReadTextFile(log_, text);
    return text;
  }
  // Waits until the output holds `part` or the program has ended.
  bool WaitForOutput(const std::wstring& part, DWORD timeoutMs = 30000) const {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (output().find(part) == std::wstring::npos) {
      if (!started_ || ::GetTickCount64() > end || ::WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) {
        return output().find(part) != std::wstring::npos;
      }
    }
    return true;
  }
  DWORD processId() const { return process_.dwProcessId; }
  HostRun Finish(DWORD timeoutMs) {
    HostRun run;
    run.exitCode = 0xFFFFFFFF;
    if (started_) {
      if (::WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0) ::TerminateProcess(process_.hProcess, 99);
      ::GetExitCodeProcess(process_.hProcess, &run.exitCode);
    }
    run.output = output();
    return run;
  }

 private:
  ToolTestFolder folder_;
  std::wstring log_;
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
};

HostRun RunHost(const std::wstring& arguments, DWORD timeoutMs = 120000) {
  HostProcess host(arguments);
  return host.Finish(timeoutMs);
}

std::size_t Count(const std::wstring& text, const std::wstring& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Narrow(const std::wstring& text) { return ToUtf8(text); }

// The run's summary: its passes, the signals seen, every expected file
// collected and none rejected or stranded, no line dropped, no warning.
// How often each text appears in a run's output.
using Counts = std::vector<std::pair<std::wstring, std::size_t>>;
void ExpectCounts(const std::wstring& out, const Counts& counts) {
  for (const auto& [part, times] : counts) EXPECT_EQ(Count(out, part), times) << Narrow(part);
}

// `files` is the count with its expectation, e.g. "3 (expected 3)".
void ExpectSummary(const std::wstring& out, int passes, const std::wstring& signals, const std::wstring& files) {
  EXPECT_NE(out.find(L"passes          " + std::to_wstring(passes)), std::wstring::npos) << Narrow(out);
  EXPECT_NE(out.find(signals), std::wstring::npos);
  EXPECT_NE(out.find(L"files collected " + files + L", rejected 0, .tmp left 0"), std::wstring::npos);
  EXPECT_NE(out.find(L"dropped (queue full) 0"), std::wstring::npos);
  EXPECT_NE(out.find(L"warnings        0"), std::wstring::npos);
}

// The device scenario with the simulated-device module: about 25 s.
TEST(SimulatorRun, DeviceScenarioFromDriveLetterToCollectedFile) {
  const HostRun run = RunHost(L"--scenario devices --color never");
  const std::wstring& out = run.output;
  ASSERT_EQ(run.exitCode, 0u) << Narrow(out);
  // Three passes, each with both signals and the flags the policy gives.
  EXPECT_EQ(Count(out, L"USB control signal: IS_DISABLE_USB=0"), 2u);
  EXPECT_EQ(Count(out, L"USB control signal: IS_DISABLE_USB=1"), 1u);
  EXPECT_EQ(Count(out, L"phone control signal: UsbPhoneCtrl=1"), 2u);
  EXPECT_EQ(Count(out, L"phone control signal: UsbPhoneCtrl=0"), 1u);
  // Both sticks traced in pass 2, the Kingston alone in pass 3; the card
  // reader's slots never.
  EXPECT_EQ(Count(out, L"[identification] USB\\VID_0951&PID_1666\\60A44C413A4BF3B0B9480123"), 2u);
  EXPECT_EQ(Count(out, L"[identification] USB\\VID_0781&PID_5581\\6&2F1C0A&0&2"), 1u);
  EXPECT_EQ(Count(out, L"[identification] PCI\\"), 0u);
  EXPECT_EQ(Count(out, L"[identification] G"), 0u);
  // Three files, each well-formed and complete, shown field by field.
  EXPECT_EQ(Count(out, L".xml: well-formed, complete"), 3u);
  EXPECT_EQ(Count(out, L"VID           VID_0951"), 2u);
  EXPECT_EQ(Count(out, L"SerialNumber  6&2F1C0A&0&2"), 1u) << "entities decoded";
  EXPECT_EQ(Count(out, L"User          zhangsan"), 3u) << "the user of QDComm.ini";
  EXPECT_EQ(Count(out, L"Actions       拔出"), 3u);
  // The drive scan's words, four removable drives in pass 2 and three in pass 3.
  EXPECT_EQ(Count(out, L"removable media"), 7u);
  ExpectSummary(out, 3, L"UsbControlSignal 3, PhoneControlSignal 3, AuditLogSignal 3, wake events set 2",
                L"3 (expected 3)");
  EXPECT_EQ(out.find(L"\x1b["), std::wstring::npos) << "no colour with --color never";
  // The collector took everything away.
  WIN32_FIND_DATAW found = {};
  HANDLE left = ::FindFirstFileW((DemoFolder() + L"\\Temp\\AuditLog\\*.xml").c_str(), &found);
  EXPECT_EQ(left, INVALID_HANDLE_VALUE) << Narrow(found.cFileName);
  if (left != INVALID_HANDLE_VALUE) ::FindClose(left);

  // --clean puts the machine back.
  const HostRun clean = RunHost(L"--clean");
  EXPECT_EQ(clean.exitCode, 0u) << Narrow(clean.output);
  EXPECT_FALSE(FolderExists(DemoFolder()));
}

// The default scenario plays the shipped DLL itself (about 25 s): three
// policies and the flags and signals each gives, the real drive scan of the
// prefix (a floppy and a CD-ROM drive, no USB device behind them) raising no
// alert, and nothing for the collector.
TEST(SimulatorRun, DefaultScenarioPlaysTheShippedModule) {
  const HostRun run = RunHost(L"--scenario default --color never");
  const std::wstring& out = run.output;
  ASSERT_EQ(run.exitCode, 0u) << Narrow(out);
  ExpectCounts(out, {{L"\\ZRUDiskCtrl.dll", 1},
                     {L"ZRUDiskCtrlSimulated", 0},
                     // Enable 1 with DevCtrl 4 blocks; Enable 0, and DevCtrl 3, do not.
                     {L"USB control signal: IS_DISABLE_USB=1", 1},
                     {L"USB control signal: IS_DISABLE_USB=0", 2},
                     {L"phone control signal: UsbPhoneCtrl=1", 2},
                     {L"phone control signal: UsbPhoneCtrl=0", 1},
                     {L"[identification]", 0},
                     {L"KVR ZRUDiskCtrl Alert ", 0}});
  ExpectSummary(out, 3, L"UsbControlSignal 3, PhoneControlSignal 3, AuditLogSignal 0, wake events set 2",
                L"0 (the machine's own devices: no expectation)");
  const HostRun clean = RunHost(L"--clean");
  EXPECT_EQ(clean.exitCode, 0u) << Narrow(clean.output);
}

// The refusals scenario (simulated-device module, about 30 s): every
// stop says why, a planted policy file is not read through the type ".",
// and the file of the pass without a collector waits for the next one.
TEST(SimulatorRun, RefusalsScenarioShowsEachStopAndLosesNoRecord) {
  const HostRun run = RunHost(L"--scenario refusals --color never");
  const std::wstring& out = run.output;
  ASSERT_EQ(run.exitCode, 0u) << Narrow(out);
  for (const wchar_t* type : {L"online", L"retired", L"."}) {
    EXPECT_EQ(Count(out, std::wstring(L"KVR ZRUDiskCtrl 未找到配置文件 ") + DemoFolder() + L"\\Agent\\Data\\LocalSet\\" +
                             type + L"\\ProtectionModControl.ini"),
              1u)
        << Narrow(type);
  }
  for (int pass = 1; pass <= 3; ++pass) {
    EXPECT_EQ(Count(out, L"pass " + std::to_wstring(pass) + L" stopped before its signals"), 1u) << pass;
  }
  ExpectCounts(out, {{L"policy type .: Enable=1", 1},  // the planted file, written for pass 3
                     {L"当前策略", 2},                  // only passes 4 and 5 read a policy
                     // Pass 4 without the enforcers and the collector; pass 5 with them.
                     {L"KVR ZRUDiskCtrl 获取U盘信号失败", 2},
                     {L"KVR ZRUDiskCtrl 打开日志信号失败", 1},
                     {L"not running during pass 4", 1},
                     {L".xml: well-formed, complete", 2}});
  ExpectSummary(out, 5, L"UsbControlSignal 1, PhoneControlSignal 1, AuditLogSignal 1, wake events set 4",
                L"2 (expected 2)");
  const HostRun clean = RunHost(L"--clean");
  EXPECT_EQ(clean.exitCode, 0u) << Narrow(clean.output);
}

// A module that faults in its control thread (the simulated module's
// device-number request, on purpose): the host names the crash, shows the
// summary and ends with 1, long before any time-out; Wine's crash debugger
// never comes in.
TEST(SimulatorRun, CrashInADeviceCallIsAVerdict) {
  for (const std::wstring& dll : {std::wstring(), ExecutableFolder() + L"\\ZRUDiskCtrlSimulated-TEST-ONLY.dll"}) {
    SCOPED_TRACE(Narrow(dll.empty() ? L"as the scenario says" : L"--dll"));
    const HostRun run =
        RunHost(L"--scenario crash --color never" + (dll.empty() ? std::wstring() : L" --dll \"" + dll + L"\""), 60000);
    const std::wstring& out = run.output;
    EXPECT_EQ(run.exitCode, 1u) << Narrow(out);
    ExpectCounts(out, {{L"module crashed in pass 1: exception 0xC0000005 at ZRUDiskCtrl+0x", 1},
                       {L", the control thread)", 1},
                       {L"the module is " + ExecutableFolder() + L"\\ZRUDiskCtrlSimulated-TEST-ONLY.dll", 1},
                       {L"passes          1", 1},
                       {L"result          FAILED (exit code 1)", 1},
                       {L"starting debugger", 0},
                       {L"Unhandled exception", 0}});
    RunHost(L"--clean");
  }
}

// A device call that never returns: the scan of pass 1 does not end, and the
// pass's time-out gives the verdict with the control thread's last line.
TEST(SimulatorRun, HangInADeviceCallIsAVerdict) {
  const HostRun run = RunHost(L"--scenario hang --color never", 60000);
  const std::wstring& out = run.output;
  EXPECT_EQ(run.exitCode, 1u) << Narrow(out);
  ExpectCounts(out, {{L"pass 1 published its flags", 1},
                     {L"pass 1: no sign of its end within 8000 ms: its drive scan has not ended", 1},
                     {L"the control thread's last debug line: KVR ZRUDiskCtrl 设置U盘信号 发送手机控制信号", 1},
                     {L"result          FAILED (exit code 1)", 1},
                     {L"module crashed", 0}});
  RunHost(L"--clean");
}

// Every failing step of the device path, played through the real module
// (about 60 s): the files that come are the ones the identification can
// still reach, and nothing else is traced.
TEST(SimulatorRun, FailuresScenarioLosesWhatEachStepLoses) {
  const HostRun run = RunHost(L"--scenario failures --color never", 180000);
  const std::wstring& out = run.output;
  ASSERT_EQ(run.exitCode, 0u) << Narrow(out);
  ExpectCounts(out, {{L"[identification] USB\\VID_0951&PID_1666\\GOOD00000001", 2},  // passes 1 and 5
                     {L"[identification] USB\\VID_10", 0},
                     {L"SerialNumber  GOOD00000001", 2},
                     {L"VolumeOpen fails with 5", 1},
                     {L"InterfaceEnum fails with 259", 1}});
  ExpectSummary(out, 6, L"UsbControlSignal 6, PhoneControlSignal 6", L"2 (expected 2)");
  RunHost(L"--clean");
}

// One pass each (about 6 s): device numbers, drive types, IDs as written
// and a fixed clock, with the files the identification gives for them.
TEST(SimulatorRun, NumbersTypesIdsAndClockScenarios) {
  struct Case {
    const wchar_t* scenario;
    const wchar_t* files;
    Counts counts;
  };
  const Case cases[] = {
      {L"numbers", L"2 (expected 2)",
       {{L"[identification] USB\\VID_3333&PID_0003\\SECOND", 2},  // F: and G:, the last interface decides
        {L"[identification] USB\\VID_5555&PID_0005\\TWOINTERFACES", 1},
        {L"[identification] USB\\VID_2222", 0},
        {L"[identification] USB\\VID_1111", 0},
        {L"[identification] USB\\VID_4444", 0}}},
      {L"drivetypes", L"1 (expected 1)",
       {{L"[identification] USB\\VID_0951&PID_1666\\REMOVABLE01", 1},
        {L"[identification] USB\\VID_20", 0},
        {L"\"removable mediacdrom\"", 1}}},
      {L"ids", L"4 (expected 4)",
       {{L"SerialNumber  SERIAL WITH BLANKS  \n", 1},
        {L"VID           VID_0781", 1},
        {L"VID           VID_ABCD", 1},
        {L"SerialNumber  LOWERCASE01", 1},
        {L"VID           VID_1B1D", 1},
        {L"VID           VID_1B1C", 0},
        {L"[identification] USB\\VID_1B1C", 0}}},
      {L"clock", L"1 (expected 1)", {{L"Time          20400229120000", 1}, {L"Alert Time=20400229120000", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.scenario));
    const HostRun run = RunHost(std::wstring(L"--scenario ") + c.scenario + L" --color never");
    ASSERT_EQ(run.exitCode, 0u) << Narrow(run.output);
    ExpectCounts(run.output, c.counts);
    ExpectSummary(run.output, 1, L"UsbControlSignal 1, PhoneControlSignal 1", c.files);
    RunHost(L"--clean");
  }
}

// A pass that scans with no device plugged in, then a pass with a stick:
// the stick is plugged in only once the first scan is over (with the wake
// event, once the module has said that it waits for it; without, once it
// has come to its own pause), so the first scan finds nothing, the drive
// watcher reports the stick at once, and the second scan finds it again.
TEST(SimulatorRun, NextPassDevicesWaitForTheScanToEnd) {
  ToolTestFolder folder;
  for (const char* wake : {"1", "0"}) {
    SCOPED_TRACE(wake);
    const std::wstring file = folder.write(
        L"switch.ini", std::string("[Scenario]\r\nModule=simulated\r\nPasses=2\r\nWakeAfterMs=0\r\nTempPath=Temp\r\n"
                                   "WakeEvent=") +
                           wake +
                           "\r\n[Pass.1]\r\nDevCtrl=4\r\n[Pass.2]\r\nDevCtrl=4\r\nDevices=stick\r\n"
                           "[Device.stick]\r\nDrives=E\r\nInstanceId=USB\\VID_0951&PID_1666\\SWITCH01\r\n");
    const HostRun run = RunHost(L"--scenario \"" + file + L"\" --color never");
    ASSERT_EQ(run.exitCode, 0u) << Narrow(run.output);
    EXPECT_EQ(Count(run.output, L"[identification] USB\\VID_0951&PID_1666\\SWITCH01"), 2u);
    EXPECT_NE(run.output.find(L"files collected 2 (expected 2), rejected 0, .tmp left 0"), std::wstring::npos);
    EXPECT_NE(run.output.find(L"records from the watcher 1 (expected 1)"), std::wstring::npos);
    const std::size_t waits = run.output.find(L"[REMOVABLE_MEDIA_CTRL] KVR ZRUDiskCtrl WaitForSingleObject");
    const std::size_t plugged = run.output.find(L"devices for pass 2:");
    ASSERT_NE(plugged, std::wstring::npos);
    if (std::string(wake) == "1") EXPECT_LT(waits, plugged) << "the first scan was not over yet";
    EXPECT_LT(plugged, run.output.find(L"[Debug] KVR ZRUDiskCtrl drive arrived E: reported"));
    RunHost(L"--clean");
  }
}

// The watcher scenario (about 30 s): a stick plugged in for 1.5 s between
// the scans of passes 1 and 2 comes to the collector from the drive watcher,
// though no scan sees it; plugged in again after a pass with DevCtrl 3, it
// gets the watcher's line and no record.
TEST(SimulatorRun, WatcherScenarioReportsTheStickPluggedInBetweenScans) {
  const HostRun run = RunHost(L"--scenario watcher --color never");
  const std::wstring& out = run.output;
  ASSERT_EQ(run.exitCode, 0u) << Narrow(out);
  ExpectCounts(out, {{L"visitor (F:, removable) on \"USB\\VID_0781&PID_5581\\4C530001130815118493\", plugged in after "
                      L"500 ms, pulled after 2000 ms",
                      2},
                     {L"[Debug] KVR ZRUDiskCtrl drive arrived F: reported", 1},
                     {L"[Debug] KVR ZRUDiskCtrl drive arrived F: not audited, DevCtrl is not 4", 1},
                     {L"[identification] USB\\VID_0781&PID_5581\\4C530001130815118493", 1},
                     {L"SerialNumber  4C530001130815118493", 1},
                     {L"SerialNumber  60A44C413A4BF3B0B9480123", 2}});
  ExpectSummary(out, 3, L"UsbControlSignal 3, PhoneControlSignal 3, AuditLogSignal 3, wake events set 2",
                L"3 (expected 3)");
  EXPECT_NE(out.find(L"drive watcher   letters arrived 2, records from the watcher 1 (expected 1)"), std::wstring::npos);
  RunHost(L"--clean");
}

// --keep-files: a support engineer gets the bytes of every record taken.
TEST(SimulatorRun, KeepFilesCopiesEachFileTakenByteForByte) {
  ToolTestFolder folder;
  const std::wstring keep = folder.path(L"kept records");
  const HostRun run = RunHost(L"--scenario clock --color never --keep-files \"" + keep + L"\"");
  ASSERT_EQ(run.exitCode, 0u) << Narrow(run.output);
  EXPECT_NE(run.output.find(L"files kept      1, byte for byte, in " + keep), std::wstring::npos) << Narrow(run.output);
  WIN32_FIND_DATAW found = {};
  HANDLE search = ::FindFirstFileW((keep + L"\\*.xml").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  ::FindClose(search);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(keep + L"\\" + found.cFileName, bytes));
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Records>\r\n<UDiskOperationAlertRecord>\r\n"
            "<Actions>\xE6\x8B\x94\xE5\x87\xBA</Actions>\r\n<PID>PID_1666</PID>\r\n<SerialNumber>CLOCK0001</SerialNumber>\r\n"
            "<Time>20400229120000</Time>\r\n<User>zhangsan</User>\r\n<VID>VID_0951</VID>\r\n"
            "</UDiskOperationAlertRecord>\r\n</Records>\r\n");
  RunHost(L"--clean");
}

// The process that `parent` started, or 0.
DWORD ChildOf(DWORD parent) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  DWORD child = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) child = entry.th32ProcessID;
  }
  ::CloseHandle(snapshot);
  return child;
}

// The host's process ends without the host having ended it: as a fault that
// got past the host's own filter would end it, or a module that calls
// ExitProcess, with any exit code, those of a passed run (0), a failed one (1)
// and bad input (2) included. The supervisor around it says so and ends with 1.
TEST(SimulatorRun, SupervisorGivesAVerdictForAnyEndThatIsNotTheHostsOwn) {
  struct Case {
    DWORD exitCode;
    const wchar_t* says;
  };
  const Case cases[] = {
      {0, L"with exit code 0x00000000 and no summary"},
      {1, L"with exit code 0x00000001 and no summary"},
      {2, L"with exit code 0x00000002 and no summary"},
      {0xC0000005,
       L"module crashed in pass 1: exception 0xC0000005; the host process ended with it before it could say where"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exit code " << c.exitCode);
    HostProcess host(L"--scenario devices --color never");
    ASSERT_TRUE(host.WaitForOutput(L"UDiskCtrl() returned")) << Narrow(host.output());
    const DWORD child = ChildOf(host.processId());
    ASSERT_NE(child, 0u) << "the host runs in a process of its own";
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, child);
    ASSERT_NE(process, nullptr);
    ::TerminateProcess(process, c.exitCode);
    ::CloseHandle(process);
    const HostRun run = host.Finish(30000);
    EXPECT_EQ(run.exitCode, 1u) << Narrow(run.output);
    ExpectCounts(run.output,
                 {{c.says, 1}, {L"result          FAILED (exit code 1): the host did not end by itself", 1}});
    RunHost(L"--clean");
  }
}

struct BadInput {
  const char* name;
  std::wstring arguments;
  const wchar_t* says;
};

class SimulatorRefusal : public ::testing::TestWithParam<BadInput> {};

// Nothing started: the registry value the run would point elsewhere stays.
TEST_P(SimulatorRefusal, ExitsWithTwoAndChangesNothing) {
  std::wstring error;
  ASSERT_TRUE(RegisterInstallPath(L"C:\\untouched", error)) << Narrow(error);
  const HostRun run = RunHost(GetParam().arguments, 30000);
  EXPECT_EQ(run.exitCode, 2u) << Narrow(run.output);
  EXPECT_NE(run.output.find(GetParam().says), std::wstring::npos) << Narrow(run.output);
  EXPECT_EQ(RegisteredInstallPath(), L"C:\\untouched");
  EXPECT_EQ(run.output.find(L"UDiskCtrl() returned"), std::wstring::npos);
  RunHost(L"--clean");
}

std::wstring BadScenarioFile() {
  static ToolTestFolder* folder = new ToolTestFolder;  // kept for the whole test program
  return folder->write(L"typo.ini", "[Scenario]\r\nPasses=1\r\n[Pass.1]\r\nDevCtrl=4\r\nEnabel=1\r\n");
}

// A simulated-device scenario whose device "a" has one more line.
std::wstring DeviceScenario(const std::wstring& name, const std::string& line) {
  static ToolTestFolder* folder = new ToolTestFolder;
  return L"--scenario \"" +
         folder->write(name, "[Scenario]\r\nModule=simulated\r\n[Pass.1]\r\nDevices=a\r\n[Device.a]\r\nDrives=E\r\n" +
                                 line + "\r\n") +
         L"\"";
}

std::wstring SixtyFourBitCopy() {
  static ToolTestFolder* folder = new ToolTestFolder;
  std::string bytes;
  ReadFileBytes(ExecutableFolder() + L"\\ZRUDiskCtrl.dll", bytes);
  IMAGE_DOS_HEADER dos = {};
  std::memcpy(&dos, bytes.data(), sizeof dos);
  const WORD amd64 = IMAGE_FILE_MACHINE_AMD64;
  std::memcpy(bytes.data() + dos.e_lfanew + 4, &amd64, sizeof amd64);
  return folder->write(L"ZRUDiskCtrl64.dll", bytes);
}

std::wstring SystemDll(const wchar_t* name) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\" + name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorRefusal,
    ::testing::Values(
        BadInput{"UnknownScenarioKey", L"--scenario \"" + BadScenarioFile() + L"\"",
                 L":5: unknown key \"Enabel\" in [Pass.1]"},
        BadInput{"MissingScenario", L"--scenario nosuchscenario", L"nosuchscenario.ini: cannot read the scenario file"},
        BadInput{"MissingDll", L"--dll C:\\nowhere\\ZRUDiskCtrl.dll", L"cannot be read"},
        BadInput{"NotAProgramFile", L"--dll \"" + ExecutableFolder() + L"\\scenarios\\devices.ini\"",
                 L"not a Windows program file"},
        BadInput{"NotADll", L"--dll \"" + ExecutableFolder() + L"\\zr_host.exe\"", L"a 32-bit program, not a DLL"},
        BadInput{"NotThirtyTwoBit", L"--dll \"" + SixtyFourBitCopy() + L"\"", L"not a 32-bit x86 image (machine 0x8664)"},
        BadInput{"NoUDiskCtrl", L"--dll \"" + SystemDll(L"version.dll") + L"\"", L"without the export UDiskCtrl"},
        BadInput{"UnknownDeviceStep", DeviceScenario(L"step.ini", "Fail=Unplug"),
                 L":7: key \"Fail\" in [Device.a]: \"Unplug\" is no step of the device path"},
        BadInput{"BadFaultAction", DeviceScenario(L"action.ini", "Fail=Parent:explode"),
                 L":7: key \"Fail\" in [Device.a]: \"explode\" after the step"},
        BadInput{"BadVolumeNumber", DeviceScenario(L"volume.ini", "VolumeNumber=0xGG"),
                 L":7: key \"VolumeNumber\" in [Device.a]: \"0xGG\" is not a device number"},
        BadInput{"BadDiskNumber", DeviceScenario(L"disk.ini", "DiskNumber=seven"),
                 L":7: key \"DiskNumber\" in [Device.a]: \"seven\" is not a device number"},
        BadInput{"BadInterfaces", DeviceScenario(L"interfaces.ini", "Interfaces=-1"),
                 L":7: key \"Interfaces\" in [Device.a]: \"-1\" is not a number of interfaces"},
        BadInput{"BadKind", DeviceScenario(L"kind.ini", "Kind=floppy"),
                 L":7: key \"Kind\" in [Device.a]: \"floppy\" is none of removable"},
        BadInput{"UnclosedQuotedId", DeviceScenario(L"quote.ini", "InstanceId=\"USB\\VID_1"),
                 L":7: key \"InstanceId\" in [Device.a]: a quoted ID needs its closing"},
        BadInput{"BadClock", DeviceScenario(L"clock.ini", "[Scenario]\r\nClock=2040-02-30 12:00:00"),
                 L":8: key \"Clock\" in [Scenario]: \"2040-02-30 12:00:00\" is not a date and time"},
        BadInput{"KeepFilesWithoutFolder", L"--keep-files", L"--keep-files needs a value"},
        BadInput{"BadPasses", L"--passes many", L"--passes many: expected a number"},
        BadInput{"UnknownOption", L"--fast", L"unknown option --fast"}),
    [](const auto& info) { return std::string(info.param.name); });

// As a debug viewer: the lines of another process (this test) come through
// DBWIN with that process's ID and category; nothing is loaded.
TEST(SimulatorRun, ListensToAnotherProcessThroughDbwin) {
  HostProcess host(L"--listen 3 --color never");
  ASSERT_TRUE(host.WaitForOutput(L"listening for 3 s")) << Narrow(host.output());
  ::OutputDebugStringW(L"KVR ZRUDiskCtrl 设置U盘信号 发送USB控制信号\r\n");
  ::OutputDebugStringW(L"KVR WriteAuditXMLFile EEXIST\r\n");
  const HostRun run = host.Finish(30000);
  EXPECT_EQ(run.exitCode, 0u) << Narrow(run.output);
  const std::wstring pid = L"[pid " + std::to_wstring(::GetCurrentProcessId());
  EXPECT_NE(run.output.find(pid + L" REMOVABLE_MEDIA_CTRL] KVR ZRUDiskCtrl 设置U盘信号 发送USB控制信号"),
            std::wstring::npos)
      << Narrow(run.output);
  EXPECT_NE(run.output.find(pid + L" Debug] KVR WriteAuditXMLFile EEXIST"), std::wstring::npos);
  EXPECT_NE(run.output.find(L"debug lines from other processes 2: Debug 1 REMOVABLE_MEDIA_CTRL 1"),
            std::wstring::npos);
  EXPECT_EQ(run.output.find(L"loaded"), std::wstring::npos);
}

TEST(SimulatorRun, HelpNamesEveryOption) {
  const HostRun run = RunHost(L"--help");
  EXPECT_EQ(run.exitCode, 0u);
  for (const wchar_t* option :
       {L"--scenario", L"--passes", L"--agent-dir", L"--dll", L"--listen", L"--color", L"--clean", L"--keep-files"}) {
    EXPECT_NE(run.output.find(option), std::wstring::npos) << Narrow(option);
  }
}

// The simulation lives in the simulated module alone: its extra export, its
// device paths and its name are found there and nowhere in the shipped file,
// the build's or the release folder's.
TEST(ShippedModule, CarriesNoSimulationCode) {
  std::string simulated;
  ASSERT_TRUE(ReadFileBytes(ExecutableFolder() + L"\\ZRUDiskCtrlSimulated-TEST-ONLY.dll", simulated));
  const std::wstring devicePath = L"\\\\?\\simulated#";
  const std::string widePath(reinterpret_cast<const char*>(devicePath.data()), devicePath.size() * sizeof(wchar_t));
  const std::string needles[] = {"SimulatedDeviceList", "SimulatedWaitSteps", "ZRUDiskCtrlSimulated", widePath};
  for (const std::string& needle : needles) {
    EXPECT_NE(simulated.find(needle), std::string::npos) << "the check would see it: " << needle;
  }
  EXPECT_EQ(zr::test::ReadPeImage(simulated).exportNames,
            (std::vector<std::string>{"SimulatedDeviceList", "SimulatedWaitSteps", "UDiskCtrl"}));
  for (const std::wstring& path :
       {ExecutableFolder() + L"\\ZRUDiskCtrl.dll", ExecutableFolder() + L"\\..\\release\\ZRUDiskCtrl.dll"}) {
    SCOPED_TRACE(Narrow(path));
    // Both are outputs of the build under test: one that cannot be read is a fault.
    std::string shipped;
    ASSERT_TRUE(ReadFileBytes(path, shipped));
    for (const std::string& needle : needles) EXPECT_EQ(shipped.find(needle), std::string::npos) << needle;
    EXPECT_EQ(zr::test::ReadPeImage(shipped).exportNames, std::vector<std::string>{"UDiskCtrl"});
  }
}

// The simulated-device module says what it is wherever a file's version is
// read: its name, its description and the special-build flag with its text.
TEST(ShippedModule, SimulatedModuleSaysItIsForTestingOnly) {
  const std::wstring path = ExecutableFolder() + L"\\ZRUDiskCtrlSimulated-TEST-ONLY.dll";
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_TRUE(fixed->dwFileFlags & VS_FF_SPECIALBUILD);
  const auto text = [&](const wchar_t* field) {
    wchar_t* found = nullptr;
    UINT units = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + field;
    return ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&found), &units) ? std::wstring(found)
                                                                                                   : std::wstring();
  };
  EXPECT_EQ(text(L"OriginalFilename"), L"ZRUDiskCtrlSimulated-TEST-ONLY.dll");
  EXPECT_EQ(text(L"FileDescription").rfind(L"TEST ONLY", 0), 0u) << Narrow(text(L"FileDescription"));
  EXPECT_NE(text(L"FileDescription").find(L"never install"), std::wstring::npos);
  EXPECT_NE(text(L"SpecialBuild").find(L"never install"), std::wstring::npos);
}

TEST(ShippedModule, ReleaseFolderHoldsNoSimulatedModule) {
  const std::wstring release = ExecutableFolder() + L"\\..\\release";
  ASSERT_TRUE(FolderExists(release)) << "the build writes its release folder";
  EXPECT_TRUE(FileExists(release + L"\\ZRUDiskCtrl.dll"));
  EXPECT_FALSE(FileExists(release + L"\\ZRUDiskCtrlSimulated-TEST-ONLY.dll"));
}

}  // namespace
