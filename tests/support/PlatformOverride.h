// Swaps entries of the module's seams (identity, pause, clock and audit file,
// devices) for the length of a scope and puts every seam back afterwards,
// whatever the test did.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PlatformOverrideScope.h"

namespace zr::test {

class PlatformOverride {
 public:
  PlatformOverride() = default;
  PlatformOverride(const PlatformOverride&) = delete;
  PlatformOverride& operator=(const PlatformOverride&) = delete;

  // The calling thread's user name becomes `name` (empty: the call fails).
  void threadUserIs(const std::wstring& name);
  // How often the module asked for the thread's user name since then.
  static int threadUserNameCalls();
  // The process snapshot lists exactly these entries; `available` false makes
  // the snapshot itself fail.
  void processesAre(const std::vector<ProcessEntry>& processes, bool available = true);
  // Pauses return at once and are recorded; `during` runs in place of each
  // pause, as another component acting while the module waits would.
  void pausesAreRecorded(std::function<void(unsigned long)> during = {});
  static std::vector<unsigned long> pauses();

  // The calendar clock reads `seconds`, and converts to the local time `local`
  // (year, month 1-12, day, hour, minute, second); GetLocalTime gives
  // `localTime` with its milliseconds.
  void clockIs(long long seconds, const SYSTEMTIME& localTime);
  // The calendar clock reads `seconds`, which the real conversion turns into
  // local time; GetLocalTime gives `localTime`.
  void calendarIs(long long seconds, const SYSTEMTIME& localTime);
  // GetTempFileNameW fails (returns 0, error 267) for every folder.
  void tempFileNameFails();
  // The generator draws these numbers in turn (then 0), and records its seeds.
  void drawsAre(const std::vector<int>& numbers);
  static std::vector<unsigned> seeds();

  // RevertToSelf fails (error 5) and leaves the calling thread as it was, as
  // a failed revert does; the test must revert for real afterwards.
  void revertFails();
  // OpenThreadToken fails with `error` on every thread, from now on; 0 puts
  // the real call back.
  void threadTokenFailsWith(unsigned long error);

  // The console is attached to `session` (0xFFFFFFFF: to none).
  void consoleSessionIs(unsigned long session);
  // The sessions of processes by id; for any other the query fails.
  void processSessionsAre(const std::map<unsigned long, unsigned long>& sessions);
  // The image paths of processes by id; for any other the query fails.
  void processImagesAre(const std::map<unsigned long, std::wstring>& images);

 private:
  IdentityOverride identity_;
  PauseOverride pause_;
  AuditCallsOverride audit_;
  DeviceCallsOverride devices_;
};

// A local time as GetLocalTime gives it, for clockIs.
inline SYSTEMTIME MakeLocalTime(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                                WORD milliseconds = 0) {
  SYSTEMTIME t = {};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  t.wMilliseconds = milliseconds;
  return t;
}

// The pid of a running shell process, started (GetDesktopWindow) when needed;
// 0 when none can be had.
unsigned long EnsureShellProcess();

// Whatever the real snapshot lists, for fakes that reuse real processes.
std::vector<ProcessEntry> RealProcesses();

}  // namespace zr::test
