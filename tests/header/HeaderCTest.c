/* ZRUDiskCtrl.h from C, as a host written in C uses it: linked against the
 * DLL and calling the export by its declaration. The call returns 0 at once
 * and leaves the module's control thread and its drive watcher running; a second call, through
 * the header's pointer type, starts nothing. Exit code 0 when all holds, else the number of the check that failed. */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>

#include "ZRUDiskCtrl.h"

static int CountOwnThreads(void) {
  int count = 0;
  THREADENTRY32 entry;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  BOOL more;
  entry.dwSize = sizeof(entry);
  for (more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

int main(void) {
  const int before = CountOwnThreads();
  PFN_UDISKCTRL declared = UDiskCtrl;
  if (GetModuleHandleW(L"ZRUDiskCtrl.dll") == NULL) return 1;
  if (UDiskCtrl() != 0) return 3;
  Sleep(200);
  if (CountOwnThreads() != before + 2) return 4;
  /* A second call starts nothing. */
  if (declared() != 0) return 5;
  Sleep(200);
  if (CountOwnThreads() != before + 2) return 6;
  puts("UDiskCtrl called through ZRUDiskCtrl.h from C: 0, the control thread and its drive watcher");
  return 0;
}
