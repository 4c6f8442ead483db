// What a long run watches to see that nothing piles up in the process: its
// handles, its threads and its committed private memory at one moment.
#pragma once

#include <cstddef>
#include <string>

namespace zr::test {

struct ProcessFigures {
  int handles = 0;
  int threads = 0;
  std::size_t privateBytes = 0;
  std::size_t heapBytes = 0;
};

// Committed private pages of the whole address space (VirtualQuery): heap
// growth shows here, and Wine fills no PrivateUsage counter.
std::size_t CommittedPrivateBytes();

// Bytes in the busy blocks of every heap of the process (HeapWalk): what is
// allocated and not freed, to the byte, where committed pages grow only in
// the heap's large steps.
std::size_t HeapBytesInUse();

ProcessFigures MeasureProcess();

// "<handles> handles, <threads> threads, <KiB> KiB private, <bytes> heap
// bytes in use", for logs.
std::string Describe(const ProcessFigures& figures);

}  // namespace zr::test
