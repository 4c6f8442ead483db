// The agent installation the module sees (see AgentSandbox.h).
#include "AgentSandbox.h"

#include <windows.h>

#include "environment/ControlSignals.h"
#include "ToolText.h"
#include "environment/UniqueResource.h"
#include "environment/UserProfile.h"

namespace zr::tools {

namespace {

// The registry calls below all ask for the 32-bit view, so a 64-bit build of this tool reads and
// writes the same key as a 32-bit one. A call without that flag would look in a different place on
// 64-bit Windows.
constexpr const wchar_t* kAgentKey = L"SOFTWARE\\Orlix Labs\\QDM";
constexpr const wchar_t* kVendorKey = L"SOFTWARE\\Orlix Labs";
constexpr const wchar_t* kInstallValue = L"InstallPath";
constexpr const wchar_t* kSection = L"REMOVABLE_MEDIA_CTRL";

// The record lies inside the demo folder, so removing that folder also forgets it, and the next
// run notes the state of the registry anew.
std::wstring RecordFile() { return DemoFolder() + L"\\registry-before.ini"; }

// A missing file, section or key gives an empty string, the same as an empty value; callers can't
// tell these apart. Values are cut at 259 characters.
std::wstring IniRead(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[260] = {};
  ::GetPrivateProfileStringW(section, key, L"", value, 260, file.c_str());
  return value;
}

bool WriteLines(const std::wstring& path, const std::wstring& text, std::wstring& error) {
  if (WriteUtf16File(path, text)) return true;
  error = L"cannot write " + path + L" (" + SystemMessage(::GetLastError()) + L")";
  return false;
}

// Accepts a drive letter with a colon or a leading double backslash. A path with a single leading
// backslash counts as relative.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 2 && path[1] == L':') || (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

}  // namespace

std::wstring DemoFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its answer with a backslash, which is dropped before the folder name is
  // joined on. The path follows the process's environment, so a run under another TEMP has its own
  // demo folder and record.
  std::wstring folder = temp;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder + L"\\ZRUDiskCtrl-demo";
}

std::wstring RegisteredInstallPath() {
  UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t value[MAX_PATH + 1] = {};
  // The size passed is one character less than the zeroed buffer holds, so the string ends even if
  // the value was stored without its terminator. A longer value makes the query fail and counts as
  // not registered.
  DWORD bytes = MAX_PATH * sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), kInstallValue, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// Notes the earlier state on disk before it touches the registry, and gives up if that fails, so a
// value is not overwritten without a way back. CleanMachine also calls this to restore the old
// value.
bool RegisterInstallPath(const std::wstring& install, std::wstring& error) {
  CreateFolders(DemoFolder());
  // Only the first run after a clean notes what was there before it.
  if (!FileExists(RecordFile())) {
    UniqueRegKey probe;
    // The key and the value are noted apart, because the key may have existed without the value;
    // cleaning then removes the value but leaves the key.
    const bool keyExisted = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_READ | KEY_WOW64_32KEY,
                                            probe.put()) == ERROR_SUCCESS;
    const std::wstring before = RegisteredInstallPath();
    std::wstring record = L"[Registry]\r\nKeyExisted=" + std::wstring(keyExisted ? L"1" : L"0") +
                          L"\r\nValueExisted=" + (before.empty() ? L"0" : L"1") + L"\r\nValue=" + before + L"\r\n";
    if (!WriteLines(RecordFile(), record, error)) return false;
  }
  UniqueRegKey key;
  const LSTATUS opened = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, nullptr, 0,
                                           KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
  // Carries on the error of opening the key, so the one check below covers both calls. The byte
  // count includes the terminating zero, as REG_SZ asks: a path of 10 characters is stored as 22
  // bytes.
  const LSTATUS set =
      opened != ERROR_SUCCESS
          ? opened
          : ::RegSetValueExW(key.get(), kInstallValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                             static_cast<DWORD>((install.size() + 1) * sizeof(wchar_t)));
  if (set == ERROR_SUCCESS) return true;
  error = L"cannot set HKLM\\" + std::wstring(kAgentKey) + L" " + kInstallValue + L" (" + SystemMessage(set) +
          L"; run as an administrator)";
  return false;
}

// Undoes what RegisterInstallPath did, in one of three ways: nothing without a record, the old
// value put back if there was one, otherwise the value removed, along with the keys if they were
// not there before. The files go last, since the record is among them.
bool CleanMachine(Console& console) {
  bool ok = true;
  const std::wstring record = RecordFile();
  if (!FileExists(record)) {
    console.Say(Role::kHost, L"no record of an earlier run in " + DemoFolder() + L": the registry is left alone");
  } else if (IniRead(record, L"Registry", L"ValueExisted") == L"1") {
    std::wstring error;
    // The record file still exists at this point, so the call skips noting the state and only
    // writes the value.
    ok = RegisterInstallPath(IniRead(record, L"Registry", L"Value"), error);
    console.Say(ok ? Role::kHost : Role::kWarning,
                ok ? L"InstallPath restored to " + IniRead(record, L"Registry", L"Value") : error);
  } else {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.put()) ==
        ERROR_SUCCESS) {
      ::RegDeleteValueW(key.get(), kInstallValue);
    }
    // Windows keeps a deleted key until its last handle is closed, and a key with subkeys can't be
    // deleted. Without this, the vendor key could not be removed after the agent key.
    key.reset();
    if (IniRead(record, L"Registry", L"KeyExisted") != L"1") {
      ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, KEY_WOW64_32KEY, 0);
      // Fails, as it should, when the vendor key holds anything else.
      ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_32KEY, 0);
    }
    console.Say(Role::kHost, L"InstallPath removed, as it was not there before the first run");
  }
  // Has to be read before the demo folder is removed, as the entry is in the record file there.
  const std::wstring extraAudit = IniRead(record, L"Registry", L"CreatedAuditFolder");
  if (!extraAudit.empty() && RemoveTree(extraAudit)) console.Say(Role::kHost, L"removed " + extraAudit);
  if (RemoveTree(DemoFolder())) {
    // A failed removal counts as an error only if the folder is still there; a folder that never
    // existed is no failure.
    console.Say(Role::kHost, L"removed " + DemoFolder());
  } else if (FolderExists(DemoFolder())) {
    console.Say(Role::kWarning, L"cannot remove all of " + DemoFolder());
    ok = false;
  }
  return ok;
}

AgentSandbox::AgentSandbox(Console& console, const Scenario& scenario, const std::wstring& agentDir)
    : console_(console), scenario_(scenario), existing_(!agentDir.empty()), install_(agentDir) {
  while (install_.size() > 3 && (install_.back() == L'\\' || install_.back() == L'/')) install_.pop_back();
}

bool AgentSandbox::Prepare(std::wstring& error) {
  if (!(existing_ ? CheckExisting(error) : PrepareSample(error))) return false;
  // Comes second because it reads TempPath from the Local.ini that PrepareSample has just written.
  // Problems there give a warning and don't fail the preparation.
  ResolveAuditFolder();
  return true;
}

bool AgentSandbox::CheckExisting(std::wstring& error) {
  if (!FolderExists(install_)) {
    error = L"--agent-dir " + install_ + L": no such folder";
    return false;
  }
  const std::wstring registered = RegisteredInstallPath();
  // A mismatch is only a warning: the registry is left as it is, and the run goes on with the
  // folder given.
  if (!SameText(registered, install_)) {
    console_.Say(Role::kWarning, L"InstallPath names " + (registered.empty() ? L"nothing" : registered) +
                                     L", not " + install_ + L": the module works on what the registry names; "
                                     L"the simulator does not change it with --agent-dir");
  }
  console_.Say(Role::kHost, L"existing agent installation " + install_ + L": nothing of it is written");
  return true;
}

bool AgentSandbox::PrepareSample(std::wstring& error) {
  install_ = DemoFolder() + L"\\Agent";
  // Each run starts from a fresh tree, so earlier runs' files change nothing.
  RemoveTree(install_);
  const std::wstring data = install_ + L"\\Data";
  for (const std::wstring& folder : {install_, data, localSet(), install_ + L"\\Config", install_ + L"\\Log"}) {
    if (!CreateFolders(folder)) {
      error = L"cannot create " + folder + L" (" + SystemMessage(::GetLastError()) + L")";
      return false;
    }
  }
  std::map<std::wstring, int> switches = scenario_.debugSwitches;
  // Used only when the scenario names no switches. Each pair becomes a section of its own, so
  // Debug with 1 gives [Debug] and OutputDebug=1.
  if (switches.empty()) switches = {{L"REMOVABLE_MEDIA_CTRL", 1}, {L"Debug", 1}};
  std::wstring debugConfig;
  for (const auto& [category, value] : switches) {
    debugConfig += L"[" + category + L"]\r\nOutputDebug=" + std::to_wstring(value) + L"\r\n";
  }
  std::wstring local = L"[Setting]\r\n";
  if (!scenario_.tempPath.empty()) {
    // A relative TempPath is put under the demo folder, so cleaning removes it with the rest.
    std::wstring temp = IsAbsolute(scenario_.tempPath) ? scenario_.tempPath : DemoFolder() + L"\\" + scenario_.tempPath;
    local += L"TempPath=" + temp + L"\r\n";
  }
  if (!scenario_.arrivalAudit.empty()) local += L"ArrivalAudit=" + scenario_.arrivalAudit + L"\r\n";
  if (!WriteLines(localSet() + L"\\KVROutputDebugConfig.ini", debugConfig, error) ||
      !WriteLines(localSet() + L"\\Local.ini", local, error) ||
      !WriteLines(whiteList(),
                  L"; kept by the device white-list component\r\n[ZrDeviceWhite]\r\n"
                  L"Device0=USB\\VID_0951&PID_1666\\60A44C413A\r\n",
                  error)) {
    return false;
  }
  if (!scenario_.user.empty() &&
      !WriteLines(install_ + L"\\Config\\QDComm.ini", L"[Communication]\r\nuser=" + scenario_.user + L"\r\n", error)) {
    return false;
  }
  // Registered last, so a failure to write one of the files above leaves the registry as it was.
  if (!RegisterInstallPath(install_, error)) return false;
  console_.Say(Role::kHost, L"sample agent tree " + install_ + L", registered as InstallPath");
  return true;
}

// As the module resolves it: "TempPath" of Local.ini and "\AuditLog", or the
// user's temporary folder. The module never creates it, the agent does: so
// does the simulator for its sample tree.
void AgentSandbox::ResolveAuditFolder() {
  const std::wstring temp = IniRead(localSet() + L"\\Local.ini", L"Setting", L"TempPath");
  if (!temp.empty()) {
    auditFolder_ = temp + L"\\AuditLog";
  } else {
    wchar_t system[MAX_PATH] = {};
    wchar_t user[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ::GetSystemDirectoryW(system, MAX_PATH);
    ::GetUserNameW(user, &size);
    // Returns with the audit folder not set, so the checks and the creation below are skipped.
    if (SameText(user, L"SYSTEM")) {
      console_.Say(Role::kWarning, L"running as SYSTEM without TempPath: the module takes the session user's "
                                   L"temporary folder, which the simulator does not work out; no audit file "
                                   L"will be collected");
      return;
    }
    // The profile folder the system records for this account, as the module
    // takes it; the name-built one only where there is no record.
    wchar_t profile[MAX_PATH] = {};
    zr::UniqueHandle token;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()) &&
        zr::ReadUserProfileFolder(token.get(), profile)) {
      auditFolder_ = std::wstring(profile) + L"\\AppData\\Local\\Temp\\AuditLog";
    } else {
      auditFolder_ = std::wstring(1, system[0]) + L":\\Users\\" + user + L"\\AppData\\Local\\Temp\\AuditLog";
    }
  }
  if (existing_) {
    if (!FolderExists(auditFolder_)) {
      console_.Say(Role::kWarning, L"the audit-log folder " + auditFolder_ + L" does not exist: the module's "
                                   L"audit files will fail (the agent creates that folder, the module never does)");
    }
  } else if (!FolderExists(auditFolder_)) {
    CreateFolders(auditFolder_);
    if (temp.empty()) {
      // Outside the demo folder: noted so that --clean removes it.
      ::WritePrivateProfileStringW(L"Registry", L"CreatedAuditFolder", auditFolder_.c_str(), RecordFile().c_str());
    }
  }
  console_.Say(Role::kCollector, L"audit-log folder " + auditFolder_);
}

// Sets up the policy files for one pass and then shows what is on disk. An existing installation
// is only shown, never written.
void AgentSandbox::ApplyPass(int runPass, const ScenarioPass& pass) {
  if (existing_) {
    ShowPolicy(runPass);
    return;
  }
  const std::wstring typeFile = localSet() + L"\\ProtectionControlType.ini";
  // Without a type the file itself must go, or the type of an earlier pass would stay in force.
  // The policy then goes to the offline folder, the same default ShowPolicy uses.
  if (pass.type.empty()) {
    ::DeleteFileW(typeFile.c_str());
  } else {
    std::wstring ignored;
    WriteLines(typeFile, L"[REMOVABLE_MEDIA_CTRL]\r\nType=" + pass.type + L"\r\n", ignored);
  }
  // The policy of earlier passes goes, so that only this pass's file is there.
  for (const std::wstring& old : policyFilesWritten_) ::DeleteFileW(old.c_str());
  const std::wstring folder = localSet() + L"\\" + (pass.type.empty() ? L"offline" : pass.type);
  const std::wstring policy = folder + L"\\ProtectionModControl.ini";
  if (pass.policyFile) {
    std::wstring text = L"[REMOVABLE_MEDIA_CTRL]\r\n";
    const std::pair<const wchar_t*, const std::wstring*> keys[] = {{L"Enable", &pass.enable},
                                                                    {L"DevCtrl", &pass.devCtrl},
                                                                    {L"OperationAudit", &pass.operationAudit},
                                                                    {L"UsbPhoneCtrl", &pass.usbPhoneCtrl}};
    for (const auto& key : keys) {
      // An empty field leaves its key out of the file altogether, which lets a scenario try a
      // policy with missing keys.
      if (!key.second->empty()) text += std::wstring(key.first) + L"=" + *key.second + L"\r\n";
    }
    std::wstring error;
    CreateFolders(folder);
    if (WriteLines(policy, text, error)) {
      policyFilesWritten_.insert(policy);
    } else {
      console_.Say(Role::kWarning, error);
    }
  }
  ShowPolicy(runPass);
}

// Reads the files back rather than printing the scenario's values, so it serves an existing
// installation too and shows what a failed write left behind.
void AgentSandbox::ShowPolicy(int runPass) {
  std::wstring type = IniRead(localSet() + L"\\ProtectionControlType.ini", kSection, L"Type");
  if (type.empty()) type = L"offline";
  const std::wstring policy = localSet() + L"\\" + type + L"\\ProtectionModControl.ini";
  std::wstring text = L"pass " + std::to_wstring(runPass) + L": policy type " + type;
  if (!FileExists(policy)) {
    text += L", no policy file " + policy;
  } else {
    text += L": ";
    for (const wchar_t* key : {L"Enable", L"DevCtrl", L"OperationAudit", L"UsbPhoneCtrl"}) {
      const std::wstring value = IniRead(policy, kSection, key);
      text += std::wstring(key) + L"=" + (value.empty() ? L"(missing)" : value) + L" ";
    }
  }
  console_.Say(Role::kPolicy, text);
}

}  // namespace zr::tools
