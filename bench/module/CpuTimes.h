// CPU time as the benchmark reads it: a thread's own (GetThreadTimes), and,
// under Wine, that of the Wine server, which does for every process the work
// that Windows does in the kernel on the calling thread (registry, files,
// events, handles) and so never shows in the thread's own times.
#pragma once

#include <windows.h>

namespace zr::bench {

// In 100 ns units, as the system counts them.
struct CpuTime {
  unsigned long long user = 0;
  unsigned long long kernel = 0;
  unsigned long long total() const { return user + kernel; }
};

CpuTime ThreadCpu(HANDLE thread);

// The user and system time of host process `pid`, read from its stat file
// through the drive Wine maps onto the host's root. False where there is no
// such file (on Windows, or with no Wine server named).
bool HostProcessCpu(unsigned long pid, CpuTime& times);

}  // namespace zr::bench
