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
};

// Committed private pages of the whole address space (VirtualQuery): heap
// growth shows here, and Wine fills no PrivateUsage counter.
std::size_t CommittedPrivateBytes();

ProcessFigures MeasureProcess();

// "<handles> handles, <threads> threads, <KiB> KiB private", for logs.
std::string Describe(const ProcessFigures& figures);

}  // namespace zr::test
