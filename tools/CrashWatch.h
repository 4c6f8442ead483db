// Catches a fault that nothing in the process handles, on any thread: the
// module's control thread, a writer thread, or any thread a module given
// with --dll starts. The faulting thread records what happened, wakes the
// host's main thread and then stays parked for good, so that neither Wine's
// crash debugger nor the end of the process comes before the host has shown
// its verdict and summary. A fault on the main thread itself ends the process;
// the supervisor then reports it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace zr::tools {

struct CrashReport {
  DWORD code = 0;
  std::uintptr_t address = 0;
  DWORD threadId = 0;
  bool inModule = false;      // the address lies in the hosted module's image
  std::uintptr_t offset = 0;  // from the base of the image that holds the address
  std::wstring imageName;     // that image's file name without extension; empty: none
  std::wstring imagePath;
};

// Installs the filter; `module` is the hosted module. Call once, from the
// main thread, after the module is loaded and before UDiskCtrl.
void WatchForCrashes(HMODULE module);

// Set once a crash has been caught.
HANDLE CrashEvent();
bool CaughtCrash(CrashReport& report);

// "module crashed in pass N: exception 0x… at ZRUDiskCtrl+0x… (thread …)";
// `controlThread` names the control thread when the crash was on it.
std::wstring CrashLine(const CrashReport& report, int pass, DWORD controlThread);

}  // namespace zr::tools
