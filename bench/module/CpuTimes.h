// CPU time as the benchmark reads it: a thread's own (GetThreadTimes), and,
// under Wine, that of the Wine server, which does for every process the work
// that Windows does in the kernel on the calling thread (registry, files,
// events, handles) and so never shows in the thread's own times.
#pragma once

#include <windows.h>

#include <set>
#include <string>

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

// Finer than both, for a thread that runs for microseconds a second: the
// host's own count of the time host thread `tid` of host process `pid` ran,
// in nanoseconds (the first field of its schedstat file). False where there
// is no such file.
bool HostThreadRunNs(unsigned long pid, unsigned long tid, unsigned long long& ns);
// The host thread IDs of host process `pid` (its task folder); empty where there is none.
std::set<unsigned long> HostThreadsOf(unsigned long pid);
// This process's host process ID: the one process whose command line is
// this program's host path followed by an argument `label`. 0 when none or
// several are (Wine's /proc/self is the Wine server's, not this process's).
unsigned long HostPidOfThisProgram(const std::string& label);

}  // namespace zr::bench
