// The reporter identity of audit records (see ReporterIdentity.h).
#include "ReporterIdentity.h"

#include <windows.h>

#include <cwchar>

#include "environment/AgentPath.h"
#include "environment/BoundedText.h"
#include "environment/NeverDestroyed.h"
#include "environment/IniFile.h"
#include "environment/SessionUser.h"
#include "log/BoundaryGuard.h"

namespace zr {

namespace {

// The user configured for the agent in "\Config\QDComm.ini"; empty when none.
std::wstring ConfiguredUser(const wchar_t (&installFolder)[kPathChars]) {
  const std::wstring settings = std::wstring(installFolder) + L"\\Config\\QDComm.ini";
  wchar_t user[kPathChars] = {};
  ReadIni(L"Communication", L"user", L"", settings.c_str(), user);
  return user;
}

std::wstring VolatileEnvironmentUser() {
  wchar_t domain[kPathChars] = {};
  wchar_t user[kPathChars] = {};
  if (!ReadSessionUserEnvironment(domain, user)) user[0] = L'\0';
  return user;
}

// The account the thread runs under; for SYSTEM, the shell owner's name, or
// nothing, since "SYSTEM" names nobody at the machine.
std::wstring OwnAccountUser() {
  wchar_t user[kPathChars];
  ThreadOrSessionUserName(user);
  return user;
}

int RefreshSteps(ReporterIdentity& identity) {
  // A thread left impersonating by a failed revert reads nothing more
  // under the session user's identity.
  if (CallingThreadImpersonates()) return kReporterNoFolder;
  if (identity.auditFolder.empty()) {
    wchar_t folder[kPathChars] = {};
    std::size_t baseLength = 0;
    if (ResolveAuditLogFolder(folder, baseLength) != kPathResolved) return kReporterNoFolder;
    std::wstring resolved = folder;
    identity.auditBase = resolved.substr(0, baseLength);
    identity.auditFolder = std::move(resolved);
  }
  wchar_t install[kPathChars] = {};
  if (ResolveAgentPath(install, kInstallFolder) != kPathResolved) return kReporterNoFolder;

  std::wstring user = ConfiguredUser(install);
  if (user.empty()) user = VolatileEnvironmentUser();
  // The read impersonates the session user; a revert that failed there
  // leaves the thread as that user, under whom not even the account name
  // is asked for.
  if (CallingThreadImpersonates()) return kReporterNoFolder;
  if (user.empty()) user = OwnAccountUser();
  identity.userName = std::move(user);
  return kReporterReady;
}

}  // namespace

ReporterIdentity& ModuleReporterIdentity() {
  // Read by the control thread and the drive watcher until the process
  // ends: never torn down under them.
  static NeverDestroyed<ReporterIdentity> identity;
  return identity.get();
}

int RefreshReporterIdentity(ReporterIdentity& identity) {
  // Out of memory: no record can be built anyway.
  int result = kReporterNoFolder;
  RunGuarded([&] { result = RefreshSteps(identity); }, [&] { result = kReporterNoFolder; });
  return result;
}

int RefreshReporterIdentity() { return RefreshReporterIdentity(ModuleReporterIdentity()); }

}  // namespace zr
