// Production binding of the platform table: the real Windows calls.
#include "environment/PlatformTable.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <ctime>

#include "environment/FolderRelativeFile.h"

#include "environment/UniqueResource.h"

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

// The C runtime's time_t is 32 bits wide in a 32-bit MinGW build, and ends
// on 2038-01-19 03:14:07 UTC: the clock and its conversion use the 64-bit forms.
long long CalendarTime() { return static_cast<long long>(_time64(nullptr)); }

bool ToLocalTime(long long seconds, std::tm& local) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  return _localtime64_s(&local, &t) == 0;
}

// The C runtime keeps the generator per thread, and writers that fall back in
// the same second would seed it alike and try the same names in the same
// order. Each seeding therefore also takes the thread and a count of the
// process's seedings, so that no two writers draw the same sequence.
void SeedRandom(unsigned seed) {
  static volatile LONG seedings = 0;
  const auto count = static_cast<unsigned>(::InterlockedIncrement(&seedings));
  std::srand(seed ^ (::GetCurrentThreadId() * 0x9E3779B1u) ^ (count * 0x85EBCA77u));
}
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
    &CreateTempFileIn,
    &SeedRandom,
    &DrawRandom,

    &::FlushFileBuffers,
    &RenameRelative,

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
