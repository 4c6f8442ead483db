#include "PlatformOverride.h"

#include <cwchar>

namespace zr::test {

namespace {

std::wstring g_userName;
std::vector<ProcessEntry> g_processes;
bool g_snapshotAvailable = true;

BOOL WINAPI FakeUserName(LPWSTR buffer, LPDWORD size) {
  if (g_userName.empty() || g_userName.size() + 1 > *size) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(buffer, g_userName.c_str(), g_userName.size() + 1);
  *size = static_cast<DWORD>(g_userName.size() + 1);
  return TRUE;
}

bool FakeSnapshot(std::vector<ProcessEntry>& processes) {
  processes = g_processes;
  return g_snapshotAvailable;
}

}  // namespace

void PlatformOverride::threadUserIs(const std::wstring& name) {
  g_userName = name;
  Platform().getThreadUserName = &FakeUserName;
}

void PlatformOverride::processesAre(const std::vector<ProcessEntry>& processes, bool available) {
  g_processes = processes;
  g_snapshotAvailable = available;
  Platform().snapshotProcesses = &FakeSnapshot;
}

std::vector<ProcessEntry> RealProcesses() {
  std::vector<ProcessEntry> processes;
  RealPlatform().snapshotProcesses(processes);
  return processes;
}

unsigned long EnsureShellProcess() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    for (const ProcessEntry& entry : RealProcesses()) {
      if (_wcsicmp(entry.imageName.c_str(), L"explorer.exe") == 0) return entry.processId;
    }
    // Wine's shell runs only while needed; asking for the desktop starts it.
    ::GetDesktopWindow();
    ::Sleep(100);
  }
  return 0;
}

}  // namespace zr::test
