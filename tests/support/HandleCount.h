// Counts the handles this process holds, for leak tests. GetProcessHandleCount
// answers 0 under Wine, so the system's handle list is read instead.
#pragma once

namespace zr::test {

// From NtQuerySystemInformation's handle list, filtered to this process.
int CountOpenHandles();

// By asking GetHandleInformation about every possible handle value; slower,
// kept to cross-check the list.
int CountOpenHandlesByProbing();

}  // namespace zr::test
