// The turn of identification (see IdentificationTurn.h): a slim lock that
// needs no set-up or tear-down, and a count of the scans that wait for it.
// The lock alone would not do: it hands itself to no one in particular, and
// a watcher that takes one turn after another for several new letters could
// keep a scan waiting for all of them.
#include "detection/IdentificationTurn.h"

#include <windows.h>

namespace zr {

namespace {

SRWLOCK g_turn = SRWLOCK_INIT;
volatile LONG g_scansWaiting = 0;

bool ScanWaits() { return ::InterlockedCompareExchange(&g_scansWaiting, 0, 0) != 0; }

// How long the watcher sleeps while a scan that waits takes its turn.
constexpr DWORD kStepAsideMs = 1;

}  // namespace

IdentificationTurn::IdentificationTurn(Holder holder) noexcept {
  if (holder == Holder::kScan) {
    ::InterlockedIncrement(&g_scansWaiting);
    ::AcquireSRWLockExclusive(&g_turn);
    ::InterlockedDecrement(&g_scansWaiting);
    return;
  }
  for (;;) {
    while (ScanWaits()) ::Sleep(kStepAsideMs);
    ::AcquireSRWLockExclusive(&g_turn);
    // A scan that came to wait while this one took the lock goes first.
    if (!ScanWaits()) return;
    ::ReleaseSRWLockExclusive(&g_turn);
  }
}

IdentificationTurn::~IdentificationTurn() { ::ReleaseSRWLockExclusive(&g_turn); }

}  // namespace zr
