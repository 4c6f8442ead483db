// The drive watcher: between two drive scans, which can be minutes or hours
// apart once the agent wakes the module only on demand, a USB stick can be
// plugged in, copied to and pulled again. The watcher looks at the drive
// letters four times a second (one GetLogicalDrives call when nothing
// changed) and audits each letter that was not there at its previous look
// as the scan would: the same identification of that one drive, the same
// alert, line and audit file through the same writers. Device notifications
// would be cheaper, but a DLL in a service host has no window for them and
// Wine sends none; the look works everywhere the module runs.
//
// State shared with the control thread is one value, the mode below, which
// the control thread sets once per pass. Identification and the reporter
// identity are shared with the scan under IdentificationTurn.
#pragma once

#include <windows.h>

#include "environment/UniqueResource.h"

namespace zr {

// What the watcher does with a new letter until the next pass says otherwise.
// It looks in every mode, so that a letter that came while it said nothing
// is not new once it speaks; the letters there at its first look are known.
enum class ArrivalAudit : LONG {
  kOff = 0,       // nothing said or reported: before the first pass, or the switch is 0
  kLineOnly = 1,  // one line per new letter, nothing identified: DevCtrl is not 4
  kAudit = 2,     // traced and reported as the scan does (DevCtrl 4)
};

// Set by the control thread; read by the watcher at every look.
void SetArrivalAudit(ArrivalAudit mode) noexcept;
ArrivalAudit CurrentArrivalAudit() noexcept;

inline constexpr DWORD kWatchIntervalMs = 250;
// A new letter whose identification gives no ID (its disk interface may not
// be ready yet) is tried again at each look for this long.
inline constexpr DWORD kArrivalRetryMs = 2000;
// How long an owner that goes waits for its thread to end.
inline constexpr DWORD kWatcherStopWaitMs = 5000;

// Owns the watcher thread: when the owner goes, the thread is asked to end
// and waited for (at most kWatcherStopWaitMs). Empty when none was started.
class DriveWatcherThread {
 public:
  DriveWatcherThread() = default;
  explicit DriveWatcherThread(UniqueHandle thread) noexcept : thread_(std::move(thread)) {}
  ~DriveWatcherThread() { stop(); }
  DriveWatcherThread(DriveWatcherThread&&) noexcept = default;
  DriveWatcherThread& operator=(DriveWatcherThread&&) = delete;
  DriveWatcherThread(const DriveWatcherThread&) = delete;
  DriveWatcherThread& operator=(const DriveWatcherThread&) = delete;

  bool started() const noexcept { return thread_.valid(); }
  HANDLE handle() const noexcept { return thread_.get(); }
  // Asks the thread to end and waits for it; true when it has ended.
  bool stop() noexcept;

 private:
  UniqueHandle thread_;
};

// Starts the process's one watcher thread. When it cannot be started (or one
// still runs), one "Debug" line says so and the owner is empty. Never throws.
[[nodiscard]] DriveWatcherThread StartDriveWatcher() noexcept;

// The watcher's thread routine, for tests that tell its thread apart.
DWORD WINAPI DriveWatcherRoutine(LPVOID ignored);

}  // namespace zr
