// One run of a scenario (see SimulatorRun.h).
#include "SimulatorRun.h"

#include <algorithm>
#include <vector>

#include "environment/ControlSignals.h"
#include "CrashWatch.h"
#include "HostStatus.h"
#include "ProcessThreads.h"
#include "ToolText.h"

namespace zr::tools {

namespace {

// Lines after which the policy pass sets no signal: it stopped.
const wchar_t* const kStopLines[] = {
    L"KVR ZRUDiskCtrl 未获得模块路径", L"KVR ZRUDiskCtrl 获取策略类型失败", L"KVR ZRUDiskCtrl 未找到配置文件",
    L"KVR ZRUDiskCtrl 获取配置失败",   L"KVR ZRUDiskCtrl 文件路径失败",     L"KVR ZRUDiskCtrl 写配置文件失败",
    L"KVR ZRUDiskCtrl 读置文件失败",
};
// The line that comes right before the signals: the flags are published.
constexpr const wchar_t* kPublishedLine = L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=";

constexpr DWORD kAuditWaitMs = 10000;
constexpr DWORD kSignalGraceMs = 500;
// The control loop's line right before its wait on the wake event: the
// pass, its drive scan included, is over.
constexpr const wchar_t* kWaitLine = L"KVR ZRUDiskCtrl WaitForSingleObject";
// An alert's line, and the drive watcher's line for each new letter.
constexpr const wchar_t* kAlertLine = L"KVR ZRUDiskCtrl Alert ";
constexpr const wchar_t* kArrivalLine = L"KVR ZRUDiskCtrl drive arrived ";
// The control thread starts the drive watcher first thing; this long at
// most is given to it before the module's threads count as started.
constexpr DWORD kModuleThreadsMs = 1000;
// Writers that stay alive (a pool) count as done once the audit-log folder
// has not changed for this long.
constexpr DWORD kQuietFolderMs = 3000;
constexpr DWORD kWritersAfterPassMs = 5000;
constexpr DWORD kWritersAtEndMs = 15000;
// The longest a wait blocks, so that the supervisor hears from the host.
constexpr DWORD kHeartbeatMs = 1000;

std::wstring Flag(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[260] = {};
  ::GetPrivateProfileStringW(section, key, L"(missing)", value, 260, file.c_str());
  return value;
}

UniqueHandle AgentEvent(const wchar_t* name, bool manualReset) {
  return UniqueHandle(::CreateEventW(nullptr, manualReset, FALSE, name));
}

const wchar_t* DriveTypeName(DriveKind kind) {
  switch (kind) {
    case DriveKind::kRemovable:
      return L"removable";
    case DriveKind::kCdRom:
      return L"cdrom";
    case DriveKind::kFixed:
      return L"fixed";
    case DriveKind::kNetwork:
      return L"network";
    case DriveKind::kRamDisk:
      return L"ramdisk";
    case DriveKind::kUnknown:
      return L"unknown type";
    case DriveKind::kNoRoot:
      return L"no root";
  }
  return L"";
}

}  // namespace

SimulatorRun::SimulatorRun(Console& console, const Scenario& scenario, AgentSandbox& agent, HostedModule& module,
                           DebugChannel& debug, AuditCollector& collector)
    : console_(console), scenario_(scenario), agent_(agent), module_(module), debug_(debug), collector_(collector) {
  DWORD mode = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (scenario_.wakeOnKey && input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode)) {
    keyboard_ = input;
  }
}

int SimulatorRun::Play(int passes) {
  if (scenario_.wakeEvent) {
    wake_ = AgentEvent(LoopWakeEvent, true);
    console_.Say(Role::kPolicy, L"wake event " + std::wstring(LoopWakeEvent) + L" created");
  } else {
    console_.Say(Role::kPolicy, L"no wake event: the module paces itself with its 3000 ms pause");
  }
  if (scenario_.wakeOnKey && keyboard_ == nullptr) {
    console_.Say(Role::kPolicy, L"no terminal on standard input: waking on the schedule, not on a key");
  }
  SetUpPass(1);
  PlugDevices(1);
  StartModule();
  int exitCode = 0;
  for (int number = 1; number <= passes && !crashed_; ++number) {
    const ScenarioPass& pass = scenario_.pass(number);
    ReportStage(L"pass " + std::to_wstring(number), number);
    if (!WaitForPassEnd(pass)) {
      exitCode = 1;
      break;
    }
    if (crashed_) break;
    ++counts_.passesRun;
    ReportPassesRun(counts_.passesRun);
    // A device that faults or hangs on purpose leads to a verdict, not to
    // files. The drive watcher's files of the wait before this pass came
    // after the pass was set up, so they count in it.
    const bool filesKnown = DevicesKnown() && !PlaysFaultyDevice(scenario_);
    const int scanFiles = filesKnown && pass_.published ? ExpectedAlerts(scenario_, pass) : 0;
    const int watcherFiles = filesKnown ? ExpectedArrivalAlerts(scenario_, number) : 0;
    counts_.expectedFiles += scanFiles + watcherFiles;
    counts_.expectedWatcherRecords += watcherFiles;
    WaitForAuditFiles(scanFiles + watcherFiles);
    const bool last = number == passes;
    if (!last && !crashed_) {
      SetUpPass(number + 1);
      WakeModule();
    }
    if (!crashed_ && !WaitForScanEnd(number, last)) {
      exitCode = 1;
      break;
    }
    if (crashed_) break;
    if (SettleWriters(kWritersAfterPassMs)) collector_.CountTemporaryFiles();
    if (last) break;
    PlugDevices(number + 1);
  }
  if (crashed_) {
    SayCrash();
    exitCode = 1;
  }
  // Writer threads may still be at work for a moment after the last signal.
  Pump(kSignalGraceMs, [] { return false; });
  collector_.Sweep();
  if (!crashed_) {
    SettleWriters(kWritersAtEndMs);
    collector_.Sweep();
  }
  collector_.CountTemporaryFiles();
  debug_.Stop();
  const CollectorCounts& files = collector_.counts();
  if (DevicesKnown() && files.collected + files.rejected != counts_.expectedFiles) {
    console_.Say(Role::kWarning, L"the devices should have given " + std::to_wstring(counts_.expectedFiles) +
                                     L" audit file(s); the collector took " +
                                     std::to_wstring(files.collected + files.rejected));
    exitCode = 1;
  }
  if (files.rejected > 0) exitCode = 1;
  if (DevicesKnown() && LinesOn(L"REMOVABLE_MEDIA_CTRL") && watcherRecords_ != counts_.expectedWatcherRecords) {
    console_.Say(Role::kWarning, L"the drive watcher should have raised " +
                                     std::to_wstring(counts_.expectedWatcherRecords) + L" record(s); it raised " +
                                     std::to_wstring(watcherRecords_));
    exitCode = 1;
  }
  PrintSummary(exitCode);
  return exitCode;
}

// Only simulated devices in a policy the simulator wrote itself say how many
// audit files a pass must give; real drives and an existing agent's policy do not.
bool SimulatorRun::DevicesKnown() const { return module_.deviceList != nullptr && !agent_.existing(); }

// The threads that UDiskCtrl leaves behind are the control thread and the
// drive watcher it starts, which both live as long as the module; every
// thread there is then is the baseline against which writers are told.
void SimulatorRun::StartModule() {
  ReportStage(L"calling UDiskCtrl", 1);
  const std::set<DWORD> before = ThreadsOfThisProcess();
  const int result = module_.udiskCtrl();
  std::set<DWORD> started;
  for (const ULONGLONG until = ::GetTickCount64() + kModuleThreadsMs;;) {
    baselineThreads_ = ThreadsOfThisProcess();
    started.clear();
    for (DWORD thread : baselineThreads_) {
      if (before.count(thread) == 0) started.insert(thread);
    }
    if (started.size() >= 2 || ::GetTickCount64() >= until) break;
    ::Sleep(10);
  }
  controlThread_ = FirstCreated(started);
  modulePass_ = 1;
  console_.Say(Role::kHost, L"UDiskCtrl() returned " + std::to_wstring(result) +
                                L"; the module stays loaded for the life of this process");
}

// The simulated module counts its wait steps, so its pass is exact; for
// another module it is the pass the simulator last set going.
int SimulatorRun::ModulePass() const {
  if (module_.waitSteps == nullptr) return modulePass_;
  const int ended = std::max(module_.waitSteps(), waitLines_);
  return std::min(ended + 1, std::max(modulePass_, 1));
}

void SimulatorRun::SetUpPass(int number) {
  const ScenarioPass& pass = scenario_.pass(number);
  pass_ = PassState{};
  pass_.number = number;
  agent_.ApplyPass(number, pass);
  CreatePassEvents(pass);
  if (!wake_) modulePass_ = number;  // the module starts it after its own pause
}

void SimulatorRun::CreatePassEvents(const ScenarioPass& pass) {
  std::wstring missing;
  // Closed here, the names vanish: this process holds the only handles.
  usb_ = pass.usbEvent ? (usb_ ? std::move(usb_) : AgentEvent(UsbControlSignal, false)) : UniqueHandle();
  phone_ = pass.phoneEvent ? (phone_ ? std::move(phone_) : AgentEvent(PhoneControlSignal, false)) : UniqueHandle();
  audit_ = pass.auditEvent ? (audit_ ? std::move(audit_) : AgentEvent(AuditLogSignal, false)) : UniqueHandle();
  if (!usb_) missing += L" UsbControlSignal";
  if (!phone_) missing += L" PhoneControlSignal";
  if (!audit_) missing += L" AuditLogSignal";
  if (!missing.empty()) {
    console_.Say(Role::kHost, L"pass " + std::to_wstring(pass_.number) + L" runs without the events:" + missing);
  }
}

void SimulatorRun::PlugDevices(int number) {
  if (module_.deviceList == nullptr) return;
  const ScenarioPass& pass = scenario_.pass(number);
  const SimulatedMachine machine = MachineFor(scenario_, pass);
  std::wstring shown;
  for (const std::wstring& name : pass.devices) {
    const ScenarioDevice& device = scenario_.devices.at(name);
    std::wstring letters;
    for (wchar_t letter : device.drives) letters += std::wstring(letters.empty() ? L"" : L" ") + letter + L":";
    std::wstring id = device.instanceId;
    for (std::size_t at; (at = id.find_first_of(L"\r\n")) != std::wstring::npos;) {
      id.replace(at, 1, id[at] == L'\r' ? L"{CR}" : L"{LF}");
    }
    shown += L"\n  " + name + L" (" + letters + L", " + DriveTypeName(device.kind) + L") on \"" + id + L"\"";
    if (device.failStep != DeviceStep::kNone) {
      shown += std::wstring(L", ") + DeviceStepText(device.failStep) + L" " +
               (device.failAction == FaultAction::kCrash   ? std::wstring(L"crashes")
                : device.failAction == FaultAction::kBlock ? std::wstring(L"never returns")
                                                           : L"fails with " + std::to_wstring(device.failError));
    }
    if (device.pluggedMs != kNotTimed) shown += L", plugged in after " + std::to_wstring(device.pluggedMs) + L" ms";
    if (device.pulledMs != kNotTimed) shown += L", pulled after " + std::to_wstring(device.pulledMs) + L" ms";
  }
  const int taken = module_.deviceList(ComposeDeviceList(machine).c_str());
  if (taken != static_cast<int>(machine.drives.size())) {
    console_.Say(Role::kWarning, L"the simulated module refused the device list");
    return;
  }
  console_.Say(Role::kHost, L"devices for pass " + std::to_wstring(number) + L":" +
                                (shown.empty() ? std::wstring(L" none besides the fixed system disk C:") : shown));
}

bool SimulatorRun::WaitForPassEnd(const ScenarioPass& pass) {
  // With both control events the signals end the pass; without them, the
  // module's own lines say when it got past them or stopped.
  const bool bothEvents = usb_.valid() && phone_.valid();
  Pump(static_cast<DWORD>(scenario_.passTimeoutMs), [&] {
    if (pass_.stopped) return true;
    return bothEvents ? pass_.usbSeen && pass_.phoneSeen : pass_.published;
  });
  if (pass_.stopped || pass_.published || (pass_.usbSeen && pass_.phoneSeen)) {
    if (!bothEvents && pass_.published) Pump(kSignalGraceMs, [] { return false; });
    pass_.published = pass_.published || (pass_.usbSeen && pass_.phoneSeen);
    console_.Say(Role::kHost, L"pass " + std::to_wstring(pass_.number) +
                                  (pass_.stopped ? L" stopped before its signals" : L" published its flags"));
    return true;
  }
  if (crashed_) return true;
  ++counts_.timeouts;
  // Passes that stop without a word: no "Enable", or no debug lines and
  // fewer than both signals to go by.
  const auto debugSwitch = scenario_.debugSwitches.find(L"REMOVABLE_MEDIA_CTRL");
  const bool quietModule = debugSwitch != scenario_.debugSwitches.end() && debugSwitch->second == 0;
  const bool silent = (pass.policyFile && pass.enable.empty()) || (quietModule && !bothEvents);
  SayTimeout(pass_.number, silent ? L" ms, as expected of a silent stop" : L" ms", silent ? Role::kHost : Role::kWarning);
  return silent;
}

void SimulatorRun::SayTimeout(int number, const std::wstring& what, Role role) {
  console_.Say(role, L"pass " + std::to_wstring(number) + L": no sign of its end within " +
                         std::to_wstring(scenario_.passTimeoutMs) + what);
  if (role != Role::kWarning) return;
  console_.Say(role, L"the control thread's last debug line: " +
                         (lastControlLine_.empty() ? std::wstring(L"(none)") : lastControlLine_));
}

// The pass is over, its drive scan included, once the simulated module has
// come to its wait step (or, on the last pass, has said it waits for the
// wake event): only then may the next pass's devices be plugged in.
bool SimulatorRun::WaitForScanEnd(int number, bool last) {
  if (module_.waitSteps == nullptr) return true;
  const auto debugSwitch = scenario_.debugSwitches.find(L"REMOVABLE_MEDIA_CTRL");
  const bool waitLineShown = debugSwitch == scenario_.debugSwitches.end() || debugSwitch->second != 0;
  // Waiting for the wake event, without its line, the module gives no sign.
  if (last && wake_ && !waitLineShown) return true;
  const auto ended = [&] { return module_.waitSteps() >= number || waitLines_ >= number; };
  Pump(static_cast<DWORD>(scenario_.passTimeoutMs), ended);
  if (ended() || crashed_) return true;
  ++counts_.timeouts;
  SayTimeout(number, L" ms: its drive scan has not ended", Role::kWarning);
  return false;
}

// True once no thread the module started after its control thread is alive,
// or the audit-log folder has stayed the same for a while (writers that
// stay alive between jobs); false when neither came within `mostMs`.
bool SimulatorRun::SettleWriters(DWORD mostMs) {
  const ULONGLONG end = ::GetTickCount64() + mostMs;
  std::wstring state = collector_.FolderState();
  ULONGLONG quietSince = ::GetTickCount64();
  for (;;) {
    bool writers = false;
    for (DWORD thread : ThreadsOfThisProcess()) writers = writers || baselineThreads_.count(thread) == 0;
    if (!writers) return true;
    Pump(100, [] { return false; });
    const ULONGLONG now = ::GetTickCount64();
    const std::wstring current = collector_.FolderState();
    if (current != state) {
      state = current;
      quietSince = now;
    } else if (now - quietSince >= kQuietFolderMs) {
      return true;
    }
    if (now >= end || crashed_) return false;
  }
}

void SimulatorRun::SayCrash() {
  CrashReport report;
  if (!CaughtCrash(report)) return;
  const std::wstring line = CrashLine(report, ModulePass(), controlThread_);
  ReportCrash(line.c_str());
  std::wstring where = L"the module is " + module_.path;
  if (!report.inModule && !report.imagePath.empty()) where += L"; the fault lies in " + report.imagePath;
  console_.Say(Role::kWarning, line + L"\n  " + where);
}

void SimulatorRun::WaitForAuditFiles(int expected) {
  if (expected == 0) return;
  if (!audit_) {
    console_.Say(Role::kCollector, L"not running during pass " + std::to_wstring(pass_.number) +
                                       L" (no AuditLogSignal): its files wait in the folder");
    return;
  }
  Pump(kAuditWaitMs, [&] { return pass_.files >= expected; });
  if (pass_.files < expected) {
    console_.Say(Role::kWarning, L"pass " + std::to_wstring(pass_.number) + L": " + std::to_wstring(pass_.files) +
                                     L" of " + std::to_wstring(expected) + L" audit file(s) within " +
                                     std::to_wstring(kAuditWaitMs) + L" ms");
  }
}

void SimulatorRun::WakeModule() {
  if (keyboard_ != nullptr) {
    console_.Say(Role::kPolicy, L"press a key to wake the module");
    ::FlushConsoleInputBuffer(keyboard_);
    bool pressed = false;
    Pump(INFINITE, [&] { return pressed = pressed || KeyPressed(); });
  } else {
    Pump(static_cast<DWORD>(scenario_.wakeAfterMs), [] { return false; });
  }
  if (!wake_) return;
  ::SetEvent(wake_.get());
  ++counts_.wakes;
  modulePass_ = pass_.number;
  console_.Say(Role::kPolicy, L"wake event set; the module pauses 4000 ms, then runs pass " +
                                  std::to_wstring(pass_.number));
}

bool SimulatorRun::KeyPressed() {
  INPUT_RECORD record = {};
  DWORD count = 0;
  while (::PeekConsoleInputW(keyboard_, &record, 1, &count) && count > 0) {
    ::ReadConsoleInputW(keyboard_, &record, 1, &count);
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return true;
  }
  return false;
}

template <typename Done>
void SimulatorRun::Pump(DWORD ms, Done done) {
  const ULONGLONG end = ms == INFINITE ? ~0ull : ::GetTickCount64() + ms;
  while (!crashed_ && !done()) {
    ReportHeartbeat();
    enum Source { kUsb, kPhone, kAudit, kDebug, kKeyboard, kCrash };
    HANDLE waits[6];
    Source sources[6];
    DWORD n = 0;
    const auto add = [&](HANDLE handle, Source source) {
      if (handle == nullptr) return;
      waits[n] = handle;
      sources[n++] = source;
    };
    add(usb_.get(), kUsb);
    add(phone_.get(), kPhone);
    add(audit_.get(), kAudit);
    add(debug_.shownEvent(), kDebug);
    add(keyboard_, kKeyboard);
    add(CrashEvent(), kCrash);
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return;
    const DWORD left = end == ~0ull ? INFINITE : static_cast<DWORD>(end - now);
    const DWORD which = ::WaitForMultipleObjects(n, waits, FALSE, std::min(left, kHeartbeatMs));
    if (which == WAIT_TIMEOUT) {
      if (left <= kHeartbeatMs) return;
      continue;
    }
    if (which >= WAIT_OBJECT_0 + n) {
      ::Sleep(50);
      continue;
    }
    switch (sources[which - WAIT_OBJECT_0]) {
      case kUsb:
        OnControlSignal(true);
        break;
      case kPhone:
        OnControlSignal(false);
        break;
      case kAudit:
        OnAuditSignal();
        break;
      case kDebug:
        OnDebugLines();
        break;
      case kKeyboard:
        break;
      case kCrash:
        crashed_ = true;
        break;
    }
  }
}

void SimulatorRun::OnDebugLines() {
  for (const DebugLine& line : debug_.TakeShown()) {
    if (line.threadId != 0 && line.threadId == controlThread_) {
      lastControlLine_ = line.text;
      if (line.text == kWaitLine) ++waitLines_;
    }
    if (line.text.rfind(kPublishedLine, 0) == 0) pass_.published = true;
    if (line.text.rfind(kArrivalLine, 0) == 0) ++arrivalLines_;
    // Only the scan (on the control thread) and the drive watcher raise alerts.
    if (line.text.rfind(kAlertLine, 0) == 0 && line.threadId != 0 && line.threadId != controlThread_) {
      ++watcherRecords_;
    }
    for (const wchar_t* stop : kStopLines) {
      if (line.text.rfind(stop, 0) == 0) pass_.stopped = true;
    }
  }
}

// The enforcing components: each reads the whitelist flag it is for.
void SimulatorRun::OnControlSignal(bool usb) {
  const std::wstring file = agent_.whiteList();
  if (usb) {
    ++counts_.usbSignals;
    pass_.usbSeen = true;
    const std::wstring block = Flag(file, L"ZrDeviceWhite", L"IS_DISABLE_USB");
    console_.Say(Role::kEnforcer, L"USB control signal: IS_DISABLE_USB=" + block +
                                      (block == L"1" ? L" (USB storage blocked)" : L" (USB storage allowed)"));
  } else {
    ++counts_.phoneSignals;
    pass_.phoneSeen = true;
    const std::wstring phone = Flag(file, L"REMOVABLE_MEDIA_CTRL", L"UsbPhoneCtrl");
    console_.Say(Role::kEnforcer, L"phone control signal: UsbPhoneCtrl=" + phone +
                                      (phone == L"1" ? L" (phone control on)" : L" (phone control off)"));
  }
}

void SimulatorRun::OnAuditSignal() {
  collector_.CountSignal();
  console_.Say(Role::kCollector, L"AuditLogSignal fired: taking the folder's *.xml files");
  pass_.files += static_cast<int>(collector_.Sweep().size());
}

void SimulatorRun::PrintSummary(int exitCode) {
  const CollectorCounts& files = collector_.counts();
  const DebugCounts debug = debug_.counts();
  std::wstring text = L"passes          " + std::to_wstring(counts_.passesRun);
  text += L"\nsignals         UsbControlSignal " + std::to_wstring(counts_.usbSignals) + L", PhoneControlSignal " +
          std::to_wstring(counts_.phoneSignals) + L", AuditLogSignal " + std::to_wstring(files.signals) +
          L", wake events set " + std::to_wstring(counts_.wakes);
  text += L"\nfiles collected " + std::to_wstring(files.collected) +
          (DevicesKnown() ? L" (expected " + std::to_wstring(counts_.expectedFiles) + L")"
                          : std::wstring(L" (the machine's own devices: no expectation)")) +
          L", rejected " + std::to_wstring(files.rejected) +
          (files.rejected > 0 ? L" (kept in " + collector_.rejectedFolder() + L")" : std::wstring()) +
          L", .tmp left " + std::to_wstring(files.leftTemporary);
  if (!collector_.keepFolder().empty()) {
    text += L"\nfiles kept      " + std::to_wstring(files.kept) + L", byte for byte, in " + collector_.keepFolder();
  }
  text += L"\ndrive watcher   " + WatcherSummary();
  text += L"\ndebug lines    ";
  if (debug.perCategory.empty()) text += L" none";
  for (const auto& [category, count] : debug.perCategory) text += L" " + category + L" " + std::to_wstring(count) + L",";
  if (text.back() == L',') text.pop_back();
  text += L"\n                from other processes " + std::to_wstring(debug.otherProcesses) +
          L", dropped (queue full) " + std::to_wstring(debug.dropped) + L", own pieces echoed by DBWIN " +
          std::to_wstring(debug.echoed);
  text += L"\nwarnings        " + std::to_wstring(console_.warnings());
  text += L"\nresult          " + std::wstring(exitCode == 0 ? L"ok" : L"FAILED") + L" (exit code " +
          std::to_wstring(exitCode) + L")";
  console_.Say(Role::kSummary, text);
  ReportSummaryShown();
}

// A category's lines reach the debug channel: the scenario's switch, or both
// on when the scenario names none (as the sample tree writes them).
bool SimulatorRun::LinesOn(const wchar_t* category) const {
  if (scenario_.debugSwitches.empty()) return true;
  const auto found = scenario_.debugSwitches.find(category);
  return found != scenario_.debugSwitches.end() && found->second != 0;
}

// What the drive watcher did, as its lines tell: the letters it found new
// ("Debug") and the records it raised (alert lines of a module thread other
// than the control thread, "REMOVABLE_MEDIA_CTRL").
std::wstring SimulatorRun::WatcherSummary() const {
  std::wstring text = L"letters arrived " +
                      (LinesOn(L"Debug") ? std::to_wstring(arrivalLines_) : std::wstring(L"not counted (Debug lines off)"));
  if (!LinesOn(L"REMOVABLE_MEDIA_CTRL")) return text + L", records not counted (REMOVABLE_MEDIA_CTRL lines off)";
  text += L", records from the watcher " + std::to_wstring(watcherRecords_);
  return text + (DevicesKnown() ? L" (expected " + std::to_wstring(counts_.expectedWatcherRecords) + L")"
                                : std::wstring(L" (the machine's own drives: no expectation)"));
}

}  // namespace zr::tools
