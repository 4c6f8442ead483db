// The control thread: one policy pass after another for the life of the
// process, paced by the agent's wake event or, without it, by a fixed pause.
#pragma once

#include <windows.h>

#include "environment/UniqueResource.h"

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

// Steps 1 to 3 of a pass: refresh, policy pass, wait, and between the last
// two the drive watcher's mode for the time until the next pass. False, with
// one line logged and no wait, when the pass left the thread impersonating
// another user (a failed RevertToSelf): the control thread must end there.
bool RunLoopPass(ControlLoopState& state);

// RunLoopPass that no exception leaves: a failure ends the pass, is logged,
// and is followed by the short pause; the verdict is as RunLoopPass's.
bool RunGuardedLoopPass(ControlLoopState& state) noexcept;

// The thread routine: starts the drive watcher, then runs the passes.
// Returns only when a pass ends with the thread's identity lost, after it
// has ended the watcher; otherwise it runs for the life of the process.
DWORD WINAPI RunControlLoop(LPVOID ignored);

// Starts the control thread once per process; later calls start nothing.
// Always 0, also when the thread cannot be started (a later call retries).
int StartControlThread();

}  // namespace zr
