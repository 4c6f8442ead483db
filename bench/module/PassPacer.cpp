/*
 * The paused thread and the benchmark's hand control back and forth through two auto-reset events,
 * one announcing a pass's end and one allowing the next; lastPassTicks belongs between the two,
 * because the released thread overwrites the start time.
 */
#include "PassPacer.h"

#include "control/PausePlatform.h"
#include "environment/ControlSignals.h"

namespace zr::bench {

long long CounterNow() {
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double CounterSeconds(long long ticks) {
  static const double frequency = [] {
    LARGE_INTEGER f = {};
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return static_cast<double>(ticks) / frequency;
}

PassPacer::PassPacer()
    : passEnded_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), goOn_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

void PassPacer::onPause(unsigned long milliseconds) {
  if (milliseconds != zr::kPauseWithoutWakeEvent) return;
  // Stored before the event is set, so the thread it wakes already reads this pass's end.
  endedAt_.store(CounterNow());
  ::SetEvent(passEnded_.get());
  ::WaitForSingleObject(goOn_.get(), INFINITE);
  startedAt_.store(CounterNow());
}

void PassPacer::markStart() { startedAt_.store(CounterNow()); }

bool PassPacer::waitForPassEnd(DWORD timeoutMs) {
  return ::WaitForSingleObject(passEnded_.get(), timeoutMs) == WAIT_OBJECT_0;
}

void PassPacer::releaseNextPass() { ::SetEvent(goOn_.get()); }

}  // namespace zr::bench
