// Injected heap exhaustion: a test asks that the next allocations of one
// thread fail, and the failing allocator (faults/FailingAllocator.cpp, linked
// only into the executables that replace operator new with it) takes the
// failures from here. Code that stands for the machine or for another process
// (the debug capture, which plays the debugger) runs with failures held off,
// so that what fails is the module's own allocation.
#pragma once

namespace zr::test {

// After `after` more allocations through operator new on the calling thread
// have succeeded, the next `count` fail (std::bad_alloc, or nullptr from the
// nothrow forms). A count of 0 ends what was asked before.
void FailNextAllocationsOnThisThread(int count, int after = 0);

// Failures asked for on the calling thread that have not yet happened.
int AllocationFailuresLeft();

// For the failing allocator: true when this allocation is to fail.
bool TakeAllocationFailure() noexcept;

// Allocations on this thread succeed while an instance lives; the failures
// still due resume afterwards.
class AllocationsSucceedHere {
 public:
  AllocationsSucceedHere() noexcept;
  ~AllocationsSucceedHere();
  AllocationsSucceedHere(const AllocationsSucceedHere&) = delete;
  AllocationsSucceedHere& operator=(const AllocationsSucceedHere&) = delete;

 private:
  int heldFailures_;
  int heldAfter_;
};

}  // namespace zr::test
