/*
 * Two counters per thread drive the injected failures: allocations still to let through, then
 * failures still due.
 */
#include "AllocationFailure.h"

namespace zr::test {

namespace {

thread_local int t_failuresLeft = 0;
thread_local int t_successesFirst = 0;

}  // namespace

void FailNextAllocationsOnThisThread(int count, int after) {
  t_failuresLeft = count;
  t_successesFirst = count > 0 ? after : 0;
}

int AllocationFailuresLeft() { return t_failuresLeft; }

// After a request with count 2 and after 1, successive calls give false, true, true, then false
// again.
bool TakeAllocationFailure() noexcept {
  if (t_failuresLeft <= 0) return false;
  if (t_successesFirst > 0) {
    --t_successesFirst;
    return false;
  }
  --t_failuresLeft;
  return true;
}

AllocationsSucceedHere::AllocationsSucceedHere() noexcept
    : heldFailures_(t_failuresLeft), heldAfter_(t_successesFirst) {
  t_failuresLeft = 0;
}

AllocationsSucceedHere::~AllocationsSucceedHere() {
  t_failuresLeft = heldFailures_;
  t_successesFirst = heldAfter_;
}

}  // namespace zr::test
