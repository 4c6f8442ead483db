// The drive watcher's thread and its look (see DriveWatcher.h). Everything
// the thread keeps lives on its own stack in fixed size: the letters of the
// last look and, per letter, until when a letter without an ID is tried
// again. It holds no handle between looks, and a look that finds nothing new
// makes one call and allocates nothing.
#include "detection/DriveWatcher.h"

#include "DriveArrival.h"
#include "detection/DevicePlatform.h"
#include "environment/SessionUser.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"

namespace zr {

namespace {

volatile LONG g_mode = static_cast<LONG>(ArrivalAudit::kOff);
volatile LONG g_running = 0;  // a watcher thread exists
volatile LONG g_stop = 0;     // its owner asks it to end

// Reserved, not committed: a look needs what one identification and one
// alert need, a few pages.
constexpr SIZE_T kWatcherStackBytes = 256 * 1024;
constexpr int kLetters = 26;

bool StopAsked() { return ::InterlockedCompareExchange(&g_stop, 0, 0) != 0; }

struct WatchState {
  bool seen = false;  // `present` holds the answer of a look
  DWORD present = 0;
  ULONGLONG retryUntil[kLetters] = {};  // 0: not being tried again

  bool retrying() const {
    for (ULONGLONG until : retryUntil) {
      if (until != 0) return true;
    }
    return false;
  }
};

// The session user's identity was left on this thread by a failed revert
// in a report: nothing more runs under it but this one line.
void SayIdentityLost() { DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl RevertToSelf失败 驱动器监视线程结束"); }

// Only a thread surely left impersonating ends. A thread token that cannot
// be opened says nothing of a revert: the report met then dropped its record
// with a line that names the error, and the watcher goes on, as a scan does.
bool IdentityLost() {
  DWORD error = 0;
  return CallingThreadIdentity(error) == ThreadIdentity::kImpersonating;
}

// Audits one letter, first seen or tried again. False when the thread must
// end because it no longer runs under its own identity.
bool Audit(wchar_t letter, ArrivalLook& look, Arrival& arrival) {
  arrival = AuditArrival(letter, look);
  if (!IdentityLost()) return true;
  SayIdentityLost();
  return false;
}

// One look. False when the thread must end.
bool Look(WatchState& state) {
  const DWORD present = DeviceCalls().getLogicalDrives();
  // No answer (every machine has a drive): compare with the next one instead.
  if (present == 0) return true;
  // Asked after the letters: a mode set before a letter came is the one
  // that letter meets.
  const ArrivalAudit mode = CurrentArrivalAudit();
  if (!state.seen) {
    state.seen = true;
    state.present = present;
    return true;
  }
  const DWORD arrived = present & ~state.present;
  state.present = present;
  // Off, a letter counts as seen without a word, so that none that came
  // meanwhile is new once the mode changes.
  if (mode != ArrivalAudit::kAudit) state = WatchState{true, present, {}};
  if (mode == ArrivalAudit::kOff || (arrived == 0 && !state.retrying())) return true;

  ArrivalLook look;
  const ULONGLONG now = ::GetTickCount64();
  for (int i = 0; i < kLetters; ++i) {
    const DWORD bit = 1u << i;
    const auto letter = static_cast<wchar_t>(L'A' + i);
    ULONGLONG& retryUntil = state.retryUntil[i];
    // A letter that went (or came back as new) is not tried again as it was.
    if ((present & bit) == 0 || (arrived & bit) != 0) retryUntil = 0;
    if ((arrived & bit) != 0) {
      Arrival arrival{ArrivalOutcome::kNotAudited, DRIVE_UNKNOWN};
      if (mode == ArrivalAudit::kAudit && !Audit(letter, look, arrival)) return false;
      LogArrival(letter, arrival);
      if (arrival.outcome == ArrivalOutcome::kNotIdentified) retryUntil = now + kArrivalRetryMs;
    } else if (retryUntil != 0) {
      if (now >= retryUntil) {
        retryUntil = 0;  // it counts as seen
        continue;
      }
      Arrival arrival;
      if (!Audit(letter, look, arrival)) return false;
      if (arrival.outcome != ArrivalOutcome::kNotIdentified) retryUntil = 0;
    }
  }
  return true;
}

}  // namespace

void SetArrivalAudit(ArrivalAudit mode) noexcept { ::InterlockedExchange(&g_mode, static_cast<LONG>(mode)); }

ArrivalAudit CurrentArrivalAudit() noexcept {
  return static_cast<ArrivalAudit>(::InterlockedCompareExchange(&g_mode, 0, 0));
}

DWORD WINAPI DriveWatcherRoutine(LPVOID) {
  WatchState state;
  bool goOn = true;
  while (goOn) {
    ::Sleep(kWatchIntervalMs);
    if (StopAsked()) break;
    RunGuarded([&] { goOn = Look(state); }, [&] {
      if (IdentityLost()) {
        SayIdentityLost();
        goOn = false;
        return;
      }
      // Nothing of a look allocates outside an arrival's own guard; should
      // anything fail all the same, the next look starts afresh.
      state = WatchState{};
    });
  }
  ::InterlockedExchange(&g_running, 0);
  return 0;
}

DriveWatcherThread StartDriveWatcher() noexcept {
  if (::InterlockedCompareExchange(&g_running, 1, 0) != 0) {
    DebugLog(kLogDebug, L"KVR ZRUDiskCtrl drive watcher not started %d", static_cast<int>(ERROR_ALREADY_EXISTS));
    return {};
  }
  ::InterlockedExchange(&g_stop, 0);
  UniqueHandle thread(::CreateThread(nullptr, kWatcherStackBytes, DriveWatcherRoutine, nullptr,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) {
    const DWORD error = ::GetLastError();
    ::InterlockedExchange(&g_running, 0);
    DebugLog(kLogDebug, L"KVR ZRUDiskCtrl drive watcher not started %d", static_cast<int>(error));
    return {};
  }
  return DriveWatcherThread(std::move(thread));
}

bool DriveWatcherThread::stop() noexcept {
  if (!thread_) return true;
  ::InterlockedExchange(&g_stop, 1);
  const bool ended = ::WaitForSingleObject(thread_.get(), kWatcherStopWaitMs) == WAIT_OBJECT_0;
  thread_.reset();
  return ended;
}

}  // namespace zr
