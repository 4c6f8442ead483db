// The host process's part: checks that the file it is given is a 32-bit DLL
// with the export `UDiskCtrl`, loads it, and calls it once. The module is
// never unloaded: its control thread runs for the life of the process.
#pragma once

#include <windows.h>

#include <string>

#include "SimulatedDeviceList.h"

namespace zr::tools {

struct HostedModule {
  std::wstring path;
  HMODULE module = nullptr;  // deliberately never freed
  int (*udiskCtrl)() = nullptr;
  // Present in the simulated-device module only.
  SimulatedDeviceListEntry deviceList = nullptr;
  SimulatedWaitStepsEntry waitSteps = nullptr;
};

// Reads the file's headers: it must exist and be a PE32 image for x86 marked
// as a DLL. False with a message saying which of these it is not.
bool CheckModuleFile(const std::wstring& path, std::wstring& error);

// Checks and loads the module and finds its exports, without calling any.
bool LoadModule(const std::wstring& path, HostedModule& hosted, std::wstring& error);

}  // namespace zr::tools
