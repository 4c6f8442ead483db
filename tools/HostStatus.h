// What the supervised host tells its supervisor as it goes, in memory the two
// processes share: that it is alive, which pass the module is in, whether a
// crash was caught, whether the summary was shown, and whether the host ended
// its process itself and with which exit code. The supervisor reads it when
// the host's process ends or stops answering.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace zr::tools {

struct HostStatus {
  volatile LONG heartbeat;    // bumped by the host's event loop, at least once a second
  volatile LONG allowanceMs;  // how long the host may stay silent before it counts as hung
  volatile LONG pass;         // the pass the module is in
  volatile LONG passesRun;
  volatile LONG crashed;
  volatile LONG summaryShown;
  volatile LONG ended;     // the host itself is ending the process, with exitCode
  volatile LONG exitCode;
  wchar_t crashLine[512];
  wchar_t stage[128];  // what the host is doing ("calling UDiskCtrl", "pass 2")
};

// The host's side: maps the block that the supervisor handed over by handle
// value. Without one (a host run on its own) every call below does nothing.
bool AttachHostStatus(std::uintptr_t handle);
HostStatus* SharedHostStatus();
void ReportHeartbeat();
void ReportStage(const std::wstring& stage, int pass);
void ReportAllowance(int milliseconds);
void ReportPassesRun(int passes);
void ReportSummaryShown();
// Said right before the host ends its process by itself, with that exit
// code: an end of the process without it is not the host's own.
void ReportHostEnd(int exitCode);
// Copies at most the block's room; called from the crash filter as well.
void ReportCrash(const wchar_t* line);

}  // namespace zr::tools
