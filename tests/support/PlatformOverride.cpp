#include "PlatformOverride.h"

#include <cwchar>
#include <mutex>

namespace zr::test {

namespace {

std::wstring g_userName;
std::vector<ProcessEntry> g_processes;
bool g_snapshotAvailable = true;
std::mutex g_pauseMutex;
std::vector<unsigned long> g_pauses;
std::function<void(unsigned long)> g_duringPause;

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

void WINAPI RecordPause(DWORD milliseconds) {
  std::function<void(unsigned long)> during;
  {
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pauses.push_back(milliseconds);
    during = g_duringPause;
  }
  if (during) during(milliseconds);
}

}  // namespace

void PlatformOverride::pausesAreRecorded(std::function<void(unsigned long)> during) {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  g_pauses.clear();
  g_duringPause = std::move(during);
  Platform().pause = &RecordPause;
}

std::vector<unsigned long> PlatformOverride::pauses() {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  return g_pauses;
}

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
