// One run of a scenario with the module loaded: the policy component sets
// each pass up and wakes the module, the enforcing components show each
// control signal with the whitelist flags they read, the collector takes the
// audit files, and at the end a summary counts what happened.
#pragma once

#include <map>
#include <set>
#include <string>

#include "AgentSandbox.h"
#include "AuditCollector.h"
#include "ConsoleOutput.h"
#include "DebugChannel.h"
#include "ModuleHost.h"
#include "Scenario.h"
#include "environment/UniqueResource.h"

namespace zr::tools {

struct RunCounts {
  int passesRun = 0;
  int usbSignals = 0;
  int phoneSignals = 0;
  int wakes = 0;
  int expectedFiles = 0;
  int expectedWatcherRecords = 0;  // of expectedFiles, those of the drive watcher
  int timeouts = 0;
};

class SimulatorRun {
 public:
  SimulatorRun(Console& console, const Scenario& scenario, AgentSandbox& agent, HostedModule& module,
               DebugChannel& debug, AuditCollector& collector);

  // Sets pass 1 up, calls UDiskCtrl and plays `passes` passes. Returns the
  // process's exit code: 0, or 1 when the module crashed, a pass timed out
  // or the audit files collected are not those the devices should give.
  int Play(int passes);

 private:
  struct PassState {
    int number = 0;
    bool usbSeen = false;
    bool phoneSeen = false;
    bool stopped = false;    // the policy pass stopped before its signals
    bool published = false;  // the whitelist flags were set and signalled
    int files = 0;           // audit files the collector took during the pass
  };

  bool DevicesKnown() const;
  void StartModule();
  void SetUpPass(int number);
  void CreatePassEvents(const ScenarioPass& pass);
  void PlugDevices(int number);
  bool WaitForPassEnd(const ScenarioPass& pass);
  void WaitForAuditFiles(int expected);
  bool WaitForScanEnd(int number, bool last);
  bool SettleWriters(DWORD mostMs);
  void WakeModule();
  int ModulePass() const;
  void SayTimeout(int number, const std::wstring& what, Role role);
  void SayCrash();
  // Waits up to `ms` for the agent's events and the debug channel, acting on
  // each; returns early once `done` says so.
  template <typename Done>
  void Pump(DWORD ms, Done done);
  void OnDebugLines();
  void OnControlSignal(bool usb);
  void OnAuditSignal();
  bool KeyPressed();
  void PrintSummary(int exitCode);
  bool LinesOn(const wchar_t* category) const;
  std::wstring WatcherSummary() const;

  Console& console_;
  const Scenario& scenario_;
  AgentSandbox& agent_;
  HostedModule& module_;
  DebugChannel& debug_;
  AuditCollector& collector_;
  UniqueHandle wake_;
  UniqueHandle usb_;
  UniqueHandle phone_;
  UniqueHandle audit_;
  HANDLE keyboard_ = nullptr;  // the console's input, when there is one
  PassState pass_;
  RunCounts counts_;
  // The module's threads: the control thread is the one UDiskCtrl started;
  // any thread that is not in the baseline came later, from the module.
  DWORD controlThread_ = 0;
  std::set<DWORD> baselineThreads_;
  std::wstring lastControlLine_;
  int waitLines_ = 0;    // "WaitForSingleObject" lines: passes whose scan is over
  int arrivalLines_ = 0;    // the drive watcher's lines, one per new letter
  int watcherRecords_ = 0;  // alert lines written by a module thread other than the control thread
  int modulePass_ = 0;   // the pass the module was last set going
  bool crashed_ = false;
};

}  // namespace zr::tools
