// The process's threads (see ProcessThreads.h).
#include "ProcessThreads.h"

#include <tlhelp32.h>

#include "environment/UniqueResource.h"

namespace zr::tools {

std::set<DWORD> ThreadsOfThisProcess() {
  std::set<DWORD> threads;
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return threads;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == self) threads.insert(entry.th32ThreadID);
    entry.dwSize = sizeof(entry);
  }
  return threads;
}

}  // namespace zr::tools
