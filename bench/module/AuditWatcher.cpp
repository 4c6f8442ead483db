/*
 * Signals that a pass's audit files are complete, from a background thread that counts them at
 * each collector event. A pass calls arm with its file count, then waitForAll; the two threads
 * share only the atomics and the allSeen_ event.
 */
#include "AuditWatcher.h"

#include "PassPacer.h"

namespace zr::bench {

namespace {

int CountFinalFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW data = {};
  HANDLE find = ::FindFirstFileW((folder + L"\\*.xml").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return count;
}

}  // namespace

AuditWatcher::AuditWatcher(const std::wstring& folder, HANDLE collectorEvent)
    : folder_(folder),
      collectorEvent_(collectorEvent),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      allSeen_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      thread_(::CreateThread(nullptr, 0, &Run, this, 0, nullptr)) {}

AuditWatcher::~AuditWatcher() {
  ::SetEvent(stop_.get());
  ::WaitForSingleObject(thread_.get(), INFINITE);
}

// The count is stored last because a non-zero value is what lets the watching thread report; a
// leftover signal or time from the previous pass is gone by then.
void AuditWatcher::arm(int expectedFiles) {
  ::ResetEvent(allSeen_.get());
  seenAt_.store(0);
  expected_.store(expectedFiles);
}

bool AuditWatcher::waitForAll(DWORD timeoutMs, long long& seenAt) {
  const bool seen = ::WaitForSingleObject(allSeen_.get(), timeoutMs) == WAIT_OBJECT_0;
  seenAt = seenAt_.load();
  return seen;
}

DWORD WINAPI AuditWatcher::Run(LPVOID self) {
  static_cast<AuditWatcher*>(self)->watch();
  return 0;
}

void AuditWatcher::watch() {
  // The stop event comes first since the wait returns the lowest signalled index, so shutdown wins
  // over a busy collector event.
  const HANDLE waits[] = {stop_.get(), collectorEvent_};
  while (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // Reset before looking: a file renamed after the look sets the event
    // again, so no last file can slip by unseen.
    ::ResetEvent(collectorEvent_);
    const int expected = expected_.load();
    if (expected <= 0 || CountFinalFiles(folder_) < expected) continue;
    seenAt_.store(CounterNow());
    // Disarmed so that later events report nothing until the next arm; the time is already stored
    // when the waiter wakes.
    expected_.store(0);
    ::SetEvent(allSeen_.get());
  }
}

}  // namespace zr::bench
