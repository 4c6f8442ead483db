// The process's threads (see ProcessThreads.h).
#include "ProcessThreads.h"

#include <tlhelp32.h>

#include "environment/UniqueResource.h"

namespace zr::tools {

std::set<DWORD> ThreadsOfThisProcess() {
  std::set<DWORD> threads;
  // A thread snapshot covers the whole system whatever process ID is passed, which is why the loop
  // compares each entry's owner.
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return threads;
  THREADENTRY32 entry = {};
  // Thread32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == self) threads.insert(entry.th32ThreadID);
    entry.dwSize = sizeof(entry);
  }
  return threads;
}

DWORD FirstCreated(const std::set<DWORD>& threads) {
  DWORD first = 0;
  ULONGLONG firstTime = ~0ull;
  for (DWORD id : threads) {
    const UniqueHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    // Still below the starting value of `firstTime`, and above any real creation time.
    ULONGLONG time = ~0ull - 1;  // a thread that cannot tell comes after those that can
    if (thread && ::GetThreadTimes(thread.get(), &created, &exited, &kernel, &user)) {
      time = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    // The comparison is strict and the set ascends, so of threads with equal times the one with
    // the lowest ID is kept.
    if (first == 0 || time < firstTime) {
      first = id;
      firstTime = time;
    }
  }
  return first;
}

}  // namespace zr::tools
