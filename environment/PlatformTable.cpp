// Production binding of the platform table: the real Windows calls.
#include "PlatformTable.h"

#include <tlhelp32.h>

#include <cstdlib>

#include "UniqueResource.h"

namespace zr {

namespace {

bool SnapshotProcesses(std::vector<ProcessEntry>& processes) {
  processes.clear();
  UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    processes.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  return true;
}

long long CalendarTime() { return static_cast<long long>(std::time(nullptr)); }

bool ToLocalTime(long long seconds, std::tm& local) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  // localtime_s is the thread-safe form on both toolchains' Windows runtimes.
  return localtime_s(&local, &t) == 0;
}

// The C runtime's generator keeps its state per thread, so writer threads
// seeding and drawing at once do not disturb each other.
void SeedRandom(unsigned seed) { std::srand(seed); }
int DrawRandom() { return std::rand() & 0x7FFF; }

void* AllocateDeviceBuffer(std::size_t bytes) { return ::HeapAlloc(::GetProcessHeap(), 0, bytes); }
void FreeDeviceBuffer(void* buffer) { ::HeapFree(::GetProcessHeap(), 0, buffer); }

const PlatformTable kReal = {
    &::GetUserNameW,
    &SnapshotProcesses,
    &::Sleep,
    &::RevertToSelf,

    &CalendarTime,
    &ToLocalTime,
    &::GetLocalTime,
    &::GetTempFileNameW,
    &SeedRandom,
    &DrawRandom,

    &::GetLogicalDriveStringsW,
    &::GetDriveTypeW,
    &::CreateFileW,
    &::DeviceIoControl,
    &::CloseHandle,
    &::SetupDiGetClassDevsW,
    &::SetupDiEnumDeviceInterfaces,
    &::SetupDiGetDeviceInterfaceDetailW,
    &::SetupDiDestroyDeviceInfoList,
    &::CM_Get_Parent,
    &::CM_Get_Device_IDW,
    &AllocateDeviceBuffer,
    &FreeDeviceBuffer,
};

PlatformTable g_current = kReal;

}  // namespace

PlatformTable& Platform() { return g_current; }

const PlatformTable& RealPlatform() { return kReal; }

}  // namespace zr
