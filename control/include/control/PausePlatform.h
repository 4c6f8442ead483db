// The control loop's and the policy pass's waits (3000, 4000 and 5000 ms),
// which would make every test slow. Production binds the pause to Sleep
// (control/PausePlatform.cpp); a test may swap it and must put it back.
#pragma once

#include <windows.h>

namespace zr {

// The pauses that set the loop's pace, in milliseconds.
inline constexpr unsigned long kPauseWithoutWakeEvent = 3000;
inline constexpr unsigned long kPauseAfterWake = 4000;
inline constexpr unsigned long kPauseBeforeReadBack = 5000;

struct PausePlatform {
  void(WINAPI* pause)(DWORD milliseconds);
};

PausePlatform& PauseCalls();

// The production binding, for tests that restore it.
const PausePlatform& RealPauseCalls();

}  // namespace zr
