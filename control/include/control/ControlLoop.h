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

// The build a control thread names in its first line, "KVR ZRUDiskCtrl
// version <version> <commit>" (Debug).
struct ModuleBuild {
  const wchar_t* version;  // x.y.z
  const wchar_t* commit;   // 12 hex digits, "-dirty" after them, or "unknown"
};

// The thread routine; `build` is a const ModuleBuild* to name first, or null
// for no such line. It then starts the drive watcher and runs the passes.
// Returns only when a pass ends with the thread's identity lost, after it has
// ended the watcher; otherwise it runs for the life of the process.
DWORD WINAPI RunControlLoop(LPVOID build);

// Starts the control thread once per process; later calls start nothing.
// Always 0, also when the thread cannot be started (a later call retries).
// The caller's thread does no I/O: the thread writes `build`'s line (static
// storage, or null for none) before its first pass.
int StartControlThread(const ModuleBuild* build = nullptr);

}  // namespace zr
