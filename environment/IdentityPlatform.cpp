// Production binding of the identity entries: the real Windows calls.
#include "environment/IdentityPlatform.h"

#include <tlhelp32.h>

#include "environment/UniqueResource.h"

namespace zr {

namespace {

// False only when no snapshot can be taken, and the list is then empty rather than left from an
// earlier call.
bool SnapshotProcesses(std::vector<ProcessEntry>& processes) {
  processes.clear();
  UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    processes.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  return true;
}

// A path that does not fit MAX_PATH is no path the module compares with.
bool ProcessImagePath(DWORD processId, std::wstring& path) {
  path.clear();
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return false;
  wchar_t image[MAX_PATH] = {};
  // Goes in as the buffer's capacity and comes back as the path's length without its terminator,
  // which the assignment below relies on.
  DWORD size = MAX_PATH;
  if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) return false;
  path.assign(image, size);
  return true;
}

// Bound by position, so the order must match the fields of IdentityPlatform.
const IdentityPlatform kReal = {
    &::GetUserNameW,
    &SnapshotProcesses,
    &::RevertToSelf,
    &::OpenThreadToken,
    &::WTSGetActiveConsoleSessionId,
    &::ProcessIdToSessionId,
    &ProcessImagePath,
};

// A copy, so replacing entries through IdentityCalls leaves kReal intact for restoring them.
IdentityPlatform g_current = kReal;

}  // namespace

IdentityPlatform& IdentityCalls() { return g_current; }

const IdentityPlatform& RealIdentityCalls() { return kReal; }

}  // namespace zr
