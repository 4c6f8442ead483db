// ZRUDiskCtrl.h from C++, as a host that loads the DLL at run time uses it:
// the declaration and the pointer type agree, and the export found by its
// plain name, called through that type, returns 0 and starts the module's
// control thread, which starts the drive watcher. Exit code 0 when all holds, else the number of the check
// that failed.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <type_traits>

#include "ZRUDiskCtrl.h"

static_assert(std::is_same<decltype(&UDiskCtrl), PFN_UDISKCTRL>::value, "the declaration and its pointer type differ");
static_assert(std::is_same<decltype(UDiskCtrl()), int>::value, "UDiskCtrl returns a 32-bit int");
static_assert(sizeof(int) == 4, "UDiskCtrl returns a 32-bit int");

namespace {

int CountOwnThreads() {
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The DLL beside this program, or the one named on the command line.
  const wchar_t* path = argc > 1 ? argv[1] : L"ZRUDiskCtrl.dll";
  HMODULE module = ::LoadLibraryW(path);
  if (module == nullptr) return 1;
  const auto start = reinterpret_cast<PFN_UDISKCTRL>(reinterpret_cast<void*>(::GetProcAddress(module, "UDiskCtrl")));
  if (start == nullptr) return 2;
  const int before = CountOwnThreads();
  if (start() != 0) return 3;
  ::Sleep(200);
  if (CountOwnThreads() != before + 2) return 4;
  std::printf("UDiskCtrl called through PFN_UDISKCTRL from C++: 0, the control thread and its drive watcher\n");
  return 0;
}
