/*
 * Reads four figures of the current process one after another, two from counters elsewhere and two
 * by walking the address space and the heaps, and formats them as one log line.
 */
#include "ProcessFigures.h"

#include <windows.h>

#include "AuditCollection.h"
#include "HandleCount.h"

namespace zr::test {

std::size_t CommittedPrivateBytes() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION info = {};
  // The walk steps region by region from address null; VirtualQuery returns 0 beyond the last user
  // address, which ends the loop.
  for (const char* at = nullptr; ::VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  }
  return total;
}

std::size_t HeapBytesInUse() {
  HANDLE heaps[256] = {};
  const DWORD count = ::GetProcessHeaps(256, heaps);
  std::size_t total = 0;
  // GetProcessHeaps can return more than 256, the number of heaps rather than of handles stored,
  // so the second bound keeps the index inside the array.
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!::HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (::HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    ::HeapUnlock(heaps[i]);
  }
  return total;
}

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  figures.handles = CountOpenHandles();
  figures.threads = CountProcessThreads();
  figures.privateBytes = CommittedPrivateBytes();
  figures.heapBytes = HeapBytesInUse();
  return figures;
}

std::string Describe(const ProcessFigures& figures) {
  return std::to_string(figures.handles) + " handles, " + std::to_string(figures.threads) + " threads, " +
         std::to_string(figures.privateBytes / 1024) + " KiB private, " + std::to_string(figures.heapBytes) +
         " heap bytes in use";
}

}  // namespace zr::test
