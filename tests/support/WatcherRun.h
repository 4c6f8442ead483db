// The drive watcher started for a test as the control thread starts it, over
// the device entries in force (a fake device tree that outlives it), with
// the mode a pass would leave; stopped, and the mode set off again, when it
// goes, so that the next test finds no watcher and the watcher never calls
// into a tree that is gone.
#pragma once

#include <windows.h>

#include <optional>

#include "FakeDeviceTree.h"
#include "detection/DriveWatcher.h"

namespace zr::test {

class WatcherRun {
 public:
  // Sets `mode`, then starts the watcher.
  explicit WatcherRun(zr::ArrivalAudit mode = zr::ArrivalAudit::kAudit);
  ~WatcherRun();
  WatcherRun(const WatcherRun&) = delete;
  WatcherRun& operator=(const WatcherRun&) = delete;

  bool started() const { return thread_ && thread_->started(); }
  HANDLE handle() const { return thread_ ? thread_->handle() : nullptr; }
  // Ends the watcher; true when its thread ended.
  bool stop();

  // Waits until `devices` has answered `looks` more GetLogicalDrives calls
  // than it had when called; false after `timeoutMs`.
  static bool WaitForLooks(const FakeDeviceTree& devices, int looks, DWORD timeoutMs = 5000);

 private:
  std::optional<zr::DriveWatcherThread> thread_;
};

}  // namespace zr::test
