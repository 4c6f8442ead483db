// The control thread: one policy pass after another for the life of the
// process, paced by the agent's wake event or, without it, by a fixed pause.
#pragma once

#include <windows.h>

#include "UniqueResource.h"

namespace zr {

// What the loop keeps between passes: at most one handle on the wake event.
struct ControlLoopState {
  UniqueHandle wakeEvent;
};

// Reopens the wake event; a failed open keeps the handle held so far.
void RefreshWakeEvent(ControlLoopState& state);

// Waits for the next wake-up: on the event (then resets it and pauses), or
// with the plain pause when no event has ever been opened.
void WaitForNextPass(const ControlLoopState& state);

// Steps 1 to 3 of a pass: refresh, policy pass, wait.
void RunLoopPass(ControlLoopState& state);

// The thread routine. Never returns.
DWORD WINAPI RunControlLoop(LPVOID ignored);

// Starts the control thread once per process; later calls start nothing.
// Always 0, also when the thread cannot be started (a later call retries).
int StartControlThread();

}  // namespace zr
