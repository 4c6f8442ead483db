// Production binding of the identity entries: the real Windows calls.
#include "environment/IdentityPlatform.h"

#include <tlhelp32.h>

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

const IdentityPlatform kReal = {
    &::GetUserNameW,
    &SnapshotProcesses,
    &::RevertToSelf,
};

IdentityPlatform g_current = kReal;

}  // namespace

IdentityPlatform& IdentityCalls() { return g_current; }

const IdentityPlatform& RealIdentityCalls() { return kReal; }

}  // namespace zr
