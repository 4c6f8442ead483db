#include "ProcessFigures.h"

#include <windows.h>

#include "AuditCollection.h"
#include "HandleCount.h"

namespace zr::test {

std::size_t CommittedPrivateBytes() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION info = {};
  for (const char* at = nullptr; ::VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  }
  return total;
}

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  figures.handles = CountOpenHandles();
  figures.threads = CountProcessThreads();
  figures.privateBytes = CommittedPrivateBytes();
  return figures;
}

std::string Describe(const ProcessFigures& figures) {
  return std::to_string(figures.handles) + " handles, " + std::to_string(figures.threads) + " threads, " +
         std::to_string(figures.privateBytes / 1024) + " KiB private";
}

}  // namespace zr::test
