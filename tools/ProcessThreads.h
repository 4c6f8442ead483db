// The threads of this process, by ID: the host tells the module's threads
// (its control thread, its writer threads) from its own by what appeared
// after it called UDiskCtrl.
#pragma once

#include <windows.h>

#include <set>

namespace zr::tools {

// Empty when no snapshot can be taken.
std::set<DWORD> ThreadsOfThisProcess();

}  // namespace zr::tools
