// The one boundary guard. Where an exception must go no further (a thread
// routine, a pass of the loop, the policy pass, a scan, a report), the work
// runs through here: on any exception the guard does the one thing that says
// so, in most places one line on the debug channel, and nothing escapes.
#pragma once

#include <utility>

#include "log/DebugLog.h"

namespace zr {

// Runs `work`; on any exception runs `onFailure` instead. True when the work
// ran to its end.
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

// Runs `work`; on any exception writes this one line (`line` formatted with
// `args`) in `category`. A literal line without arguments needs no
// allocation to be written.
template <typename Work, typename... Args>
bool RunOrLog(Work&& work, const wchar_t* category, const wchar_t* line, Args... args) noexcept {
  return RunGuarded(std::forward<Work>(work), [&] { DebugLog(category, line, args...); });
}

}  // namespace zr
