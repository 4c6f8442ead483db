// The agent's installation as the simulator presents it to the module. By
// default a sample tree under %TEMP%\ZRUDiskCtrl-demo that the registry value
// is pointed at, and the policy component's files changed pass by pass. With
// --agent-dir an existing installation, of which nothing is written: no
// registry value, no policy file.
#pragma once

#include <set>
#include <string>

#include "ConsoleOutput.h"
#include "Scenario.h"

namespace zr::tools {

class AgentSandbox {
 public:
  // `agentDir` empty: the sample tree.
  AgentSandbox(Console& console, const Scenario& scenario, const std::wstring& agentDir);

  // Builds the sample tree and registers it, or checks the existing
  // installation. False with `error` when the run cannot go on.
  bool Prepare(std::wstring& error);
  // The policy component's part before a pass: the policy type and policy
  // files for `pass` (the sample tree only; an existing one is only shown).
  void ApplyPass(int runPass, const ScenarioPass& pass);

  bool existing() const { return existing_; }
  const std::wstring& install() const { return install_; }
  std::wstring whiteList() const { return install_ + L"\\Data\\UsbWhiteList.ini"; }
  std::wstring localSet() const { return install_ + L"\\Data\\LocalSet"; }
  // The folder the module will write its audit files to, worked out as the
  // module does; empty when it cannot be known.
  const std::wstring& auditFolder() const { return auditFolder_; }

 private:
  bool PrepareSample(std::wstring& error);
  bool CheckExisting(std::wstring& error);
  void ResolveAuditFolder();
  void ShowPolicy(int runPass);

  Console& console_;
  const Scenario& scenario_;
  bool existing_;
  std::wstring install_;
  std::wstring auditFolder_;
  std::set<std::wstring> policyFilesWritten_;
};

// The folder of the sample tree and of the simulator's own records.
std::wstring DemoFolder();

// Points "InstallPath" at `install`, noting the value found first in the
// demo folder so that --clean can put it back.
bool RegisterInstallPath(const std::wstring& install, std::wstring& error);
// The value "InstallPath" holds now; empty when there is none.
std::wstring RegisteredInstallPath();

// --clean: puts the registry value back as it was before the first run and
// removes the demo folder. Messages go to `console`.
bool CleanMachine(Console& console);

}  // namespace zr::tools
