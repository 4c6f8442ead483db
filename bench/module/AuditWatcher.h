// The collector's view of a scan: a thread that wakes on the agent's audit
// log event, as the collector does, and notes the moment it finds the last of
// the audit files a pass is to write under its final ".xml" name.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "environment/UniqueResource.h"

namespace zr::bench {

class AuditWatcher {
 public:
  // `collectorEvent` is the manual-reset event the writers set; the watcher
  // resets it each time it wakes.
  AuditWatcher(const std::wstring& folder, HANDLE collectorEvent);
  ~AuditWatcher();
  AuditWatcher(const AuditWatcher&) = delete;
  AuditWatcher& operator=(const AuditWatcher&) = delete;

  // Before a pass: the number of ".xml" files it is to leave (0: none).
  void arm(int expectedFiles);
  // True when all expected files were seen within `timeoutMs`; `seenAt` is
  // the performance counter at the look that found the last of them.
  bool waitForAll(DWORD timeoutMs, long long& seenAt);

 private:
  static DWORD WINAPI Run(LPVOID self);
  void watch();

  std::wstring folder_;
  HANDLE collectorEvent_;
  zr::UniqueHandle stop_;     // manual-reset
  zr::UniqueHandle allSeen_;  // auto-reset
  zr::UniqueHandle thread_;
  std::atomic<int> expected_{0};
  std::atomic<long long> seenAt_{0};
};

}  // namespace zr::bench
