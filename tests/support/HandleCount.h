// Counts the handles this process holds. GetProcessHandleCount answers 0
// under Wine, so every handle value is probed instead.
#pragma once

namespace zr::test {

int CountOpenHandles();

}  // namespace zr::test
