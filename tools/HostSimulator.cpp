// zr_host.exe: plays the agent around the module, so that an integrator sees
// everything the module does before the agent's own components exist. Reads
// the command line and the scenario, checks the module file, and only then
// changes anything; see SimulatorRun for the passes themselves.
#include <windows.h>

#include "AgentSandbox.h"
#include "AuditCollector.h"
#include "ConsoleOutput.h"
#include "CrashWatch.h"
#include "DebugChannel.h"
#include "HostStatus.h"
#include "HostSupervisor.h"
#include "ModuleHost.h"
#include "ModuleStdout.h"
#include "Scenario.h"
#include "SimulatorOptions.h"
#include "SimulatorRun.h"
#include "ToolText.h"

namespace {

using namespace zr::tools;

constexpr int kBadInput = 2;

// "2040-02-29 12:00:00" as a record's Time: "20400229120000".
std::wstring ClockDigits(const std::wstring& clock) {
  std::wstring digits;
  for (wchar_t c : clock) {
    if (c >= L'0' && c <= L'9') digits += c;
  }
  return digits;
}

std::wstring ModuleFile(const SimulatorOptions& options, const Scenario& scenario) {
  if (!options.dll.empty()) return options.dll;
  return ExecutableFolder() +
         (scenario.module == L"simulated" ? L"\\ZRUDiskCtrlSimulated-TEST-ONLY.dll" : L"\\ZRUDiskCtrl.dll");
}

// A debug viewer and nothing else: for a module that runs in the agent's own
// host process on this machine.
int Listen(const SimulatorOptions& options, Console& console) {
  DebugChannel debug(console);
  std::wstring note;
  if (!debug.Start(false, true, note) || note.find(L"listener on") == std::wstring::npos) {
    console.Say(Role::kWarning, note.empty() ? L"the debug channel cannot start" : note);
    return 1;
  }
  console.Say(Role::kDebug, note + L"; listening for " + std::to_wstring(options.listenSeconds) + L" s");
  ::Sleep(static_cast<DWORD>(options.listenSeconds) * 1000);
  debug.Stop();
  const DebugCounts counts = debug.counts();
  std::wstring text = L"debug lines from other processes " + std::to_wstring(counts.otherProcesses) + L":";
  for (const auto& [category, count] : counts.perCategory) text += L" " + category + L" " + std::to_wstring(count);
  text += L"; dropped (queue full) " + std::to_wstring(counts.dropped);
  console.Say(Role::kSummary, text);
  return 0;
}

int Simulate(const SimulatorOptions& options, Console& console) {
  AttachHostStatus(options.supervised);
  ReportStage(L"reading the scenario", 0);
  Scenario scenario;
  std::wstring error;
  if (!ReadScenario(ScenarioPath(options.scenario), scenario, error)) {
    console.Plain(L"zr_host: " + error);
    return kBadInput;
  }
  if (options.passes > 0) scenario.passes = options.passes;
  // Beyond a pass's time-out and the wait for its audit files the host may
  // be silent only while it is stuck itself.
  ReportAllowance(scenario.passTimeoutMs + 60000);
  // Nothing is touched before the module file has been checked.
  const std::wstring dll = ModuleFile(options, scenario);
  if (!CheckModuleFile(dll, error)) {
    console.Plain(L"zr_host: " + error);
    return kBadInput;
  }

  // Loading does nothing by itself: the module starts only with UDiskCtrl.
  // So a module that cannot be hosted is refused before anything is changed.
  DebugChannel debug(console);
  std::wstring note;
  if (!debug.Start(true, true, note)) {
    console.Say(Role::kWarning, L"the debug channel cannot start");
    return 1;
  }
  ModuleStdout moduleOutput(console);
  const bool outputCaptured = moduleOutput.Start();
  HostedModule module;
  ReportStage(L"loading the module", 0);
  if (!LoadModule(dll, module, error)) {
    console.Plain(L"zr_host: " + error);
    return kBadInput;
  }
  WatchForCrashes(module.module);

  console.Say(Role::kHost, L"scenario " + scenario.file + (scenario.title.empty() ? L"" : L": " + scenario.title) +
                               L", " + std::to_wstring(scenario.passes) + L" pass(es)");
  console.Say(Role::kHost, L"loaded " + dll + (module.deviceList ? L" (simulated devices)" : L""));
  if (!note.empty()) console.Say(Role::kDebug, note);
  if (!outputCaptured) console.Say(Role::kWarning, L"the module's standard output is not captured");
  AgentSandbox agent(console, scenario, options.agentDir);
  if (!agent.Prepare(error)) {
    console.Say(Role::kWarning, error);
    return 1;
  }
  AuditCollector collector(console, agent.auditFolder());
  if (!options.keepFiles.empty()) {
    wchar_t full[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameW(options.keepFiles.c_str(), MAX_PATH, full, nullptr);
    collector.KeepFilesIn(length > 0 && length < MAX_PATH ? std::wstring(full) : options.keepFiles);
    console.Say(Role::kCollector, L"keeping a copy of every file taken in " + collector.keepFolder());
  }
  if (scenario.clockFixed) collector.ExpectTime(ClockDigits(scenario.clockText));
  SimulatorRun run(console, scenario, agent, module, debug, collector);
  return run.Play(scenario.passes);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SimulatorOptions options;
  std::wstring error;
  const bool parsed = ParseOptions(argc, argv, options, error);
  Console console(nullptr, options.colour);
  if (!parsed) {
    console.Plain(L"zr_host: " + error);
    return kBadInput;
  }
  if (options.help) {
    console.Plain(kUsage);
    return 0;
  }
  int code = 0;
  try {
    if (options.clean) {
      code = CleanMachine(console) ? 0 : 1;
    } else if (options.listenSeconds > 0) {
      code = Listen(options, console);
    } else if (options.supervised == 0) {
      code = SuperviseHost(console);
    } else {
      code = Simulate(options, console);
    }
  } catch (const std::exception&) {
    console.Plain(L"zr_host: out of memory");
    code = 1;
  }
  // The module's control thread has no stop; it ends with the process. Only
  // this end is the host's own (a supervisor is told so).
  ReportHostEnd(code);
  ::ExitProcess(static_cast<UINT>(code));
}
