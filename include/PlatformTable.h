// The few entry points into the OS that a test cannot present for real under
// Wine (a machine without a shell, the module running as SYSTEM, a USB stick)
// or that would make every test slow (the loop's pauses). Production binds
// them to the real calls; a test may swap an entry and must put it back.
// Registry, INI files, files and events never go through here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr {

struct ProcessEntry {
  DWORD processId = 0;
  std::wstring imageName;
};

struct PlatformTable {
  // User name of the calling thread (GetUserNameW).
  BOOL(WINAPI* getThreadUserName)(LPWSTR buffer, LPDWORD size);
  // The running processes in snapshot order; false when no snapshot can be taken.
  bool (*snapshotProcesses)(std::vector<ProcessEntry>& processes);
  // The loop's and the policy pass's waits (Sleep).
  void(WINAPI* pause)(DWORD milliseconds);
};

PlatformTable& Platform();

// The production binding, for tests that restore it.
const PlatformTable& RealPlatform();

}  // namespace zr
