// Holds the control thread at the end of each pass, so that the benchmark
// can count and collect between passes while the loop runs at full speed
// otherwise. The loop's pauses go through the platform table; the pause that
// ends a pass (the one taken when no wake event exists) stops the thread here
// until the benchmark lets the next pass go. Both sides note the moment
// (performance counter) so that a pass's wall time leaves the hold out.
#pragma once

#include <windows.h>

#include <atomic>

#include "environment/UniqueResource.h"

namespace zr::bench {

class PassPacer {
 public:
  PassPacer();
  PassPacer(const PassPacer&) = delete;
  PassPacer& operator=(const PassPacer&) = delete;

  // --- On the control thread, as the platform table's pause ---
  // Returns at once for any pause but the one that ends a pass.
  void onPause(unsigned long milliseconds);

  // --- On the benchmark's thread ---
  // The moment the first pass starts (just before the control thread does).
  void markStart();
  // True when a pass ended within `timeoutMs`.
  bool waitForPassEnd(DWORD timeoutMs);
  // Lets the held thread start its next pass.
  void releaseNextPass();
  // Performance-counter ticks of the pass that ended last, hold excluded.
  long long lastPassTicks() const { return endedAt_.load() - startedAt_.load(); }

 private:
  zr::UniqueHandle passEnded_;  // auto-reset
  zr::UniqueHandle goOn_;       // auto-reset
  std::atomic<long long> startedAt_{0};
  std::atomic<long long> endedAt_{0};
};

long long CounterNow();
double CounterSeconds(long long ticks);

}  // namespace zr::bench
