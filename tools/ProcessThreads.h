// The threads of this process, by ID: the host tells the module's threads
// (its control thread, its drive watcher, its writer threads) from its own
// by what appeared after it called UDiskCtrl.
#pragma once

#include <windows.h>

#include <set>

namespace zr::tools {

// Empty when no snapshot can be taken.
std::set<DWORD> ThreadsOfThisProcess();

// Of `threads`, the one created first (by its creation time); 0 for none.
DWORD FirstCreated(const std::set<DWORD>& threads);

}  // namespace zr::tools
