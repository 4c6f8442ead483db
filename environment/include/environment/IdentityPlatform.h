// The identity entries into the OS that a test cannot present for real under
// Wine (the module running as SYSTEM, a machine without a shell, a revert
// that fails). Production binds them to the real calls
// (environment/IdentityPlatform.cpp); a test may swap an entry and must put it
// back. Registry, INI files, files, folders, events and threads never go
// through a seam.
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
};

IdentityPlatform& IdentityCalls();

// The production binding, for tests that restore it.
const IdentityPlatform& RealIdentityCalls();

}  // namespace zr
