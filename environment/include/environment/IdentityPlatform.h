// The identity entries into the OS that a test cannot present for real under
// Wine (the module running as SYSTEM, a machine without a shell, a revert
// that fails, a thread token that cannot be opened, a second user's session,
// a shell whose image lies in the Windows folder itself). Production binds
// them to the real calls (environment/IdentityPlatform.cpp); a test may swap
// an entry and must put it back. Registry, INI files, files, folders, events
// and threads never go through a seam.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr {

struct ProcessEntry {
  DWORD processId = 0;
  std::wstring imageName;
};

struct IdentityPlatform {
  // User name of the calling thread (GetUserNameW).
  BOOL(WINAPI* getThreadUserName)(LPWSTR buffer, LPDWORD size);
  // The running processes in snapshot order; false when no snapshot can be taken.
  bool (*snapshotProcesses)(std::vector<ProcessEntry>& processes);
  // Ends an impersonation on the calling thread (RevertToSelf).
  BOOL(WINAPI* revertToSelf)();
  // Opens a thread's impersonation token (OpenThreadToken); fails with
  // ERROR_NO_TOKEN when the thread runs under the process's own identity.
  BOOL(WINAPI* openThreadToken)(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
  // The session attached to the physical console (WTSGetActiveConsoleSessionId);
  // 0xFFFFFFFF while none is.
  DWORD(WINAPI* activeConsoleSession)();
  // The session a process runs in (ProcessIdToSessionId).
  BOOL(WINAPI* processSession)(DWORD processId, DWORD* session);
  // The full Win32 path of a process's image (QueryFullProcessImageNameW);
  // false when the process cannot be opened or its path does not fit MAX_PATH.
  bool (*processImagePath)(DWORD processId, std::wstring& path);
};

IdentityPlatform& IdentityCalls();

// The production binding, for tests that restore it.
const IdentityPlatform& RealIdentityCalls();

}  // namespace zr
