// Counts the handles this process holds, for leak tests. GetProcessHandleCount
// answers 0 under Wine, so the system's handle list is read instead.
#pragma once

namespace zr::test {

// What the system's handle list (NtQuerySystemInformation, extended handle
// information) holds: every process's handles, and this process's own.
struct HandleListCount {
  bool available = false;
  int all = 0;
  int own = 0;
};
HandleListCount CountHandlesInList();

// From the handle list, filtered to this process; by probing when the list
// cannot be had.
int CountOpenHandles();

// By asking GetHandleInformation about every possible handle value; slower,
// kept to cross-check the list.
int CountOpenHandlesByProbing();

}  // namespace zr::test
