// The one boundary guard. Where an exception must go no further (a thread
// routine, a pass of the loop, the policy pass, a scan, a report), the work
// runs through here: on any exception the guard does the one thing that says
// so, in most places one line on the debug channel, and nothing escapes.
#pragma once

#include <utility>


namespace zr {

// Runs `work`; on any exception runs `onFailure` instead, most often one
// DebugLog call with a literal line (which needs no allocation to be
// written). True when the work ran to its end.
template <typename Work, typename OnFailure>
bool RunGuarded(Work&& work, OnFailure&& onFailure) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (...) {
    std::forward<OnFailure>(onFailure)();
    return false;
  }
}

}  // namespace zr
