// Resolution of the agent's folders from "InstallPath" (see AgentPath.h).
#include "environment/AgentPath.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "RegistryText.h"
#include "environment/IniFile.h"
#include "environment/SessionUser.h"
#include "environment/UniqueResource.h"
#include "environment/UserProfile.h"

namespace zr {

namespace {

constexpr const wchar_t* kAgentKey = L"SOFTWARE\\Orlix Labs\\QDM";
constexpr const wchar_t* kInstallPathValue = L"InstallPath";
constexpr const wchar_t* kLocalIni = L"\\Data\\LocalSet\\Local.ini";

// The value is read straight into the caller's buffer; its type is not
// examined.
bool ReadInstallFolder(wchar_t (&buffer)[kPathChars]) {
  UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_READ | KEY_WOW64_32KEY, key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD ignoredType = REG_NONE;
  return ReadRegistryText(key.get(), kInstallPathValue, buffer, ignoredType);
}

// Every agent path is built on the installation folder, so it must name one
// place whatever the host's current drive and folder: a drive root ("C:\")
// or a network share ("\\"). An empty or relative value would let a
// folder the host happens to stand in decide the policy.
bool IsAbsoluteFolder(const wchar_t* path) {
  const wchar_t drive = path[0];
  const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  if (letter && path[1] == L':' && path[2] == L'\\') return true;
  return path[0] == L'\\' && path[1] == L'\\';
}

const wchar_t* FixedSuffix(unsigned selector) {
  switch (selector) {
    case 1: case 3: case 5: case 7: case 9: case 11: case 13: case 15: case 37:
      return L"\\Data\\ModuleX86";
    case 2: case 4: case 6: case 8: case 10: case 12: case 14: case 16: case 38:
      return L"\\Data\\ModuleX64";
    case 17: case 18:
      return L"\\Data\\LocalSet";
    case 19: case 20:
      return L"\\Data\\RoamingSet";
    case 29: case 30:
      return L"\\Data\\LocalSet\\online";
    case 31: case 32:
      return L"\\Data\\LocalSet\\offline";
    case 33: case 34:
      return L"\\Data\\LocalSet\\time";
    case 35: case 36:
      return L"\\Data\\LocalSet\\rule";
    default:
      return nullptr;
  }
}

// The user's profile folder: the system's record of it for the user's token
// when there is one, else "<drive>:\Users\<name>" on the system drive.
// -2 when the folder would not fit.
int UserProfileFolder(const wchar_t (&user)[kPathChars], HANDLE token, wchar_t (&profile)[kPathChars]) {
  if (token != nullptr && ReadUserProfileFolder(token, profile) && IsAbsoluteFolder(profile)) return kPathResolved;
  wchar_t system[kPathChars] = {};
  ::GetSystemDirectoryW(system, kPathChars);
  std::wmemset(profile, L'\0', kPathChars);
  const int n = _snwprintf(profile, kPathChars, L"%c:\\Users\\%s", system[0], user);
  return n < 0 || n >= static_cast<int>(kPathChars) ? kPathUnavailable : kPathResolved;
}

// Selectors 21 to 28: the configured temporary folder, or the user's own.
// `baseLength` receives the length of the part that only an administrator can
// make or replace: the configured folder, or the user's profile folder.
int ResolveUserFolder(wchar_t (&buffer)[kPathChars], bool auditLog, std::size_t& baseLength) {
  wchar_t localIni[kPathChars] = {};
  if (!CopyText(localIni, buffer) || !AppendText(localIni, kLocalIni)) return kPathUnavailable;

  // Read with room to spare: a configured folder that does not fit 260 units
  // must be seen as too long, not silently cut by the INI reader.
  wchar_t configured[2 * kPathChars] = {};
  const DWORD read = ReadIni(L"Setting", L"TempPath", L"", localIni, configured);
  // A relative folder would depend on where the host happens to stand: it
  // counts as not set, as an empty one does.
  if (read != 0 && IsAbsoluteFolder(configured)) {
    if (read >= kPathChars || !CopyText(buffer, configured)) return kPathUnavailable;
    baseLength = read;
    if (auditLog && !AppendText(buffer, L"\\AuditLog")) return kPathUnavailable;
    return kPathResolved;
  }

  wchar_t user[kPathChars];
  UniqueHandle token;
  ThreadOrSessionUser(user, token);
  if (user[0] == L'\0') return kPathNoUserName;

  wchar_t result[kPathChars] = {};
  if (UserProfileFolder(user, token.get(), result) != kPathResolved) return kPathUnavailable;
  const std::size_t profileLength = std::wcslen(result);
  if (!AppendText(result, auditLog ? L"\\AppData\\Local\\Temp\\AuditLog" : L"\\AppData\\Local\\Temp")) {
    return kPathUnavailable;
  }
  CopyText(buffer, result);
  baseLength = profileLength;
  return kPathResolved;
}

}  // namespace

int ResolveAgentPath(wchar_t (&buffer)[kPathChars], unsigned selector) {
  if (!ReadInstallFolder(buffer) || !IsAbsoluteFolder(buffer)) return kPathUnavailable;
  if (selector >= 39) return kPathUnavailable;
  if (selector == kInstallFolder) return kPathResolved;
  std::size_t baseLength = 0;
  if (selector >= 21 && selector <= 28) return ResolveUserFolder(buffer, selector <= 24, baseLength);
  return AppendText(buffer, FixedSuffix(selector)) ? kPathResolved : kPathUnavailable;
}

}  // namespace zr

namespace zr {

int ResolveAuditLogFolder(wchar_t (&buffer)[kPathChars], std::size_t& baseLength) {
  baseLength = 0;
  if (!ReadInstallFolder(buffer) || !IsAbsoluteFolder(buffer)) return kPathUnavailable;
  return ResolveUserFolder(buffer, true, baseLength);
}

}  // namespace zr
