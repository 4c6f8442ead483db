// Production binding of the platform table: the real Windows calls.
#include "PlatformTable.h"

#include <tlhelp32.h>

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

const PlatformTable kReal = {
    &::GetUserNameW,
    &SnapshotProcesses,
    &::Sleep,
};

PlatformTable g_current = kReal;

}  // namespace

PlatformTable& Platform() { return g_current; }

const PlatformTable& RealPlatform() { return kReal; }

}  // namespace zr
