// Session user identity from the console's shell process (see SessionUser.h).
#include "environment/SessionUser.h"

#include <windows.h>

#include <cwchar>

#include "environment/IdentityPlatform.h"
#include "environment/TextCompare.h"

namespace zr {

namespace {

constexpr DWORD kShellTokenAccess = TOKEN_ALL_ACCESS;
// "Volatile Environment" values are read with this capacity in bytes; a longer
// value is a failure rather than a partial name.
constexpr DWORD kEnvironmentValueBytes = 255;

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// Compares without regard to the case of a to z only, as the shell's image
// name is matched; locale rules play no part.
bool IsShellImage(const std::wstring& name) {
  static const wchar_t kShell[] = L"explorer.exe";
  const std::size_t n = sizeof(kShell) / sizeof(kShell[0]) - 1;
  if (name.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (LowerAscii(name[i]) != kShell[i]) return false;
  }
  return true;
}

// The shell of the console's session: its image is the Windows folder's own
// explorer.exe (the shared one, which a terminal server's per-user Windows
// folder does not replace), and it runs in the session of the physical console.
class ConsoleShell {
 public:
  ConsoleShell() : session_(IdentityCalls().activeConsoleSession()) {}

  bool is(DWORD processId) {
    if (session_ == kNoConsoleSession) return false;
    DWORD session = 0;
    if (!IdentityCalls().processSession(processId, &session) || session != session_) return false;
    std::wstring image;
    if (!IdentityCalls().processImagePath(processId, image)) return false;
    return SameTextIgnoringCase(image, shellImage());
  }

 private:
  static constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

  // Worked out once, when the first candidate is met.
  const std::wstring& shellImage() {
    if (!shellImage_.empty()) return shellImage_;
    wchar_t windows[kPathChars] = {};
    const UINT n = ::GetSystemWindowsDirectoryW(windows, kPathChars);
    if (n == 0 || n >= kPathChars) return shellImage_;  // empty: matches no image
    shellImage_ = windows;
    if (shellImage_.back() != L'\\') shellImage_ += L'\\';
    shellImage_ += L"explorer.exe";
    return shellImage_;
  }

  DWORD session_;
  std::wstring shellImage_;
};

// The console's shell, the first in snapshot order; without one the first
// process of that name, as on a machine where nobody sits at the console.
bool FindShellProcess(DWORD& processId) {
  std::vector<ProcessEntry> processes;
  if (!IdentityCalls().snapshotProcesses(processes)) return false;
  ConsoleShell console;
  bool found = false;
  for (const ProcessEntry& entry : processes) {
    if (!IsShellImage(entry.imageName)) continue;
    if (console.is(entry.processId)) {
      processId = entry.processId;
      return true;
    }
    if (!found) processId = entry.processId;
    found = true;
  }
  return found;
}

bool OpenProcessToken(DWORD processId, UniqueHandle& token) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
  if (!process) return false;
  return ::OpenProcessToken(process.get(), kShellTokenAccess, token.put()) != FALSE;
}

// Undoes an impersonation when the scope ends, on every path. end() reports
// whether the revert worked: when it did not, the thread still runs as the
// session user and its caller must not go on as if it did not.
class ImpersonationScope {
 public:
  explicit ImpersonationScope(HANDLE token) : active_(::ImpersonateLoggedOnUser(token) != FALSE) {}
  ~ImpersonationScope() { end(); }
  ImpersonationScope(const ImpersonationScope&) = delete;
  ImpersonationScope& operator=(const ImpersonationScope&) = delete;
  bool active() const { return active_; }
  bool end() {
    if (!active_) return true;
    active_ = false;
    return IdentityCalls().revertToSelf() != FALSE;
  }

 private:
  bool active_;
};

bool ReadEnvironmentValue(HKEY key, const wchar_t* name, wchar_t (&out)[kPathChars]) {
  wchar_t value[kPathChars] = {};
  DWORD bytes = kEnvironmentValueBytes;
  if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  // At most 255 bytes landed in a cleared 520-byte buffer: always terminated.
  return CopyText(out, value);
}

// Reads both values on a thread that impersonates the session user.
bool ReadVolatileEnvironment(wchar_t (&domain)[kPathChars], wchar_t (&user)[kPathChars]) {
  // HKEY_CURRENT_USER itself is cached per process and keeps naming the
  // process's own user while a thread impersonates; RegOpenCurrentUser
  // follows the thread's token to the session user's hive.
  UniqueRegKey userRoot;
  if (::RegOpenCurrentUser(KEY_QUERY_VALUE | KEY_WOW64_64KEY, userRoot.put()) != ERROR_SUCCESS) {
    return false;
  }
  UniqueRegKey key;
  if (::RegOpenKeyExW(userRoot.get(), L"Volatile Environment", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return false;
  }
  if (!ReadEnvironmentValue(key.get(), L"USERDOMAIN", domain)) return false;
  return ReadEnvironmentValue(key.get(), L"USERNAME", user);
}

// The account name of the token's user, without its domain.
bool AccountNameOf(HANDLE token, wchar_t (&name)[kPathChars]) {
  DWORD size = 0;
  if (::GetTokenInformation(token, TokenUser, nullptr, 0, &size)) return false;
  if (size == 0) return false;
  UniqueHeapBlock info(::HeapAlloc(::GetProcessHeap(), 0, size));
  if (!info) return false;
  if (!::GetTokenInformation(token, TokenUser, info.get(), size, &size)) return false;

  wchar_t account[kPathChars] = {};
  wchar_t domain[kPathChars] = {};
  DWORD accountChars = kPathChars;
  DWORD domainChars = kPathChars;
  SID_NAME_USE use;
  const PSID sid = static_cast<TOKEN_USER*>(info.get())->User.Sid;
  if (!::LookupAccountSidW(nullptr, sid, account, &accountChars, domain, &domainChars, &use)) {
    return false;
  }
  return CopyText(name, account);
}

// The token the thread runs under: its impersonation token, or else the
// process's.
bool OpenOwnToken(UniqueHandle& token) {
  if (IdentityCalls().openThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) return true;
  if (::GetLastError() != ERROR_NO_TOKEN) return false;
  return ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()) != FALSE;
}

// `token` null: the name alone is wanted.
void NameThreadOrSessionUser(wchar_t (&name)[kPathChars], UniqueHandle* token) {
  if (token != nullptr) token->reset();
  DWORD size = kPathChars;
  std::wmemset(name, L'\0', kPathChars);
  if (!IdentityCalls().getThreadUserName(name, &size)) name[0] = L'\0';
  name[kPathChars - 1] = L'\0';
  if (_wcsicmp(name, L"SYSTEM") != 0) {
    if (token != nullptr && name[0] != L'\0' && !OpenOwnToken(*token)) token->reset();
    return;
  }
  wchar_t session[kPathChars] = {};
  UniqueHandle shellToken;
  if (!OpenSessionUserToken(shellToken) || !AccountNameOf(shellToken.get(), session)) {
    session[0] = L'\0';
    shellToken.reset();
  }
  CopyText(name, session);
  if (token != nullptr) *token = std::move(shellToken);
}

}  // namespace

bool OpenSessionUserToken(UniqueHandle& token) {
  token.reset();
  DWORD processId = 0;
  if (!FindShellProcess(processId)) return false;
  return OpenProcessToken(processId, token);
}

bool GetSessionUserName(wchar_t (&name)[kPathChars]) {
  UniqueHandle token;
  if (!OpenSessionUserToken(token)) return false;
  return AccountNameOf(token.get(), name);
}

void ThreadOrSessionUserName(wchar_t (&name)[kPathChars]) { NameThreadOrSessionUser(name, nullptr); }

void ThreadOrSessionUser(wchar_t (&name)[kPathChars], UniqueHandle& token) { NameThreadOrSessionUser(name, &token); }

bool ReadSessionUserEnvironment(wchar_t (&domain)[kPathChars], wchar_t (&user)[kPathChars]) {
  DWORD processId = 0;
  if (!FindShellProcess(processId)) return false;
  UniqueHandle token;
  if (!OpenProcessToken(processId, token)) return false;

  ImpersonationScope impersonation(token.get());
  token.reset();
  if (!impersonation.active()) return false;

  const bool read = ReadVolatileEnvironment(domain, user);
  return impersonation.end() && read;
}

ThreadIdentity CallingThreadIdentity(DWORD& error) {
  error = 0;
  UniqueHandle token;
  if (IdentityCalls().openThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) {
    return ThreadIdentity::kImpersonating;
  }
  const DWORD failure = ::GetLastError();
  if (failure == ERROR_NO_TOKEN) return ThreadIdentity::kOwn;
  error = failure;
  return ThreadIdentity::kUnknown;
}

bool CallingThreadImpersonates() {
  DWORD ignored = 0;
  return CallingThreadIdentity(ignored) != ThreadIdentity::kOwn;
}

}  // namespace zr
