/*
 * Sets the arrival mode before starting the watcher thread, and turns it off only after the
 * destructor has stopped that thread.
 */
#include "WatcherRun.h"

namespace zr::test {

WatcherRun::WatcherRun(zr::ArrivalAudit mode) {
  zr::SetArrivalAudit(mode);
  thread_.emplace(zr::StartDriveWatcher());
}

WatcherRun::~WatcherRun() {
  stop();
  zr::SetArrivalAudit(zr::ArrivalAudit::kOff);
}

bool WatcherRun::stop() {
  if (!thread_) return true;
  const bool ended = thread_->stop();
  // With the optional empty, a later stop, such as the destructor's, returns true at once.
  thread_.reset();
  return ended;
}

bool WatcherRun::WaitForLooks(const FakeDeviceTree& devices, int looks, DWORD timeoutMs) {
  const int target = devices.calls(DeviceCall::kGetLogicalDrives) + looks;
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (devices.calls(DeviceCall::kGetLogicalDrives) < target) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(5);
  }
  return true;
}

}  // namespace zr::test
