/*
 * Prices a fixed table of system and agent calls by running each through one timing helper, first
 * back to back and then with a sleep before each run. An empty call timed with the same sleeps
 * gives the baseline that is taken off the spaced figures. The temporary agent tree, its policy
 * file and the named event are set up before the table, since its entries use them. Rows go to
 * standard error and, if a file could be opened, there too.
 */
#include "UnitCosts.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <functional>
#include <string>

#include "control/ArrivalAuditSwitch.h"
#include "environment/AgentPath.h"
#include "AgentTree.h"
#include "environment/BoundedText.h"
#include "environment/ControlSignals.h"
#include "CpuTimes.h"
#include "log/DebugLog.h"
#include "NamedEvent.h"
#include "PassPacer.h"
#include "environment/UniqueResource.h"

namespace zr::bench {

namespace {

DWORD WINAPI ReturnsAtOnce(LPVOID) { return 0; }

struct Measured {
  double cpuUs = 0;
  double kernelUs = 0;
  // Negative means not measured; 0 would read as a call that costs the server nothing.
  double serverUs = -1;
  double wallUs = 0;
};

// `repeats` calls, each after `gapMs` of sleep (0: back to back); the
// figures are per call.
Measured Time(int repeats, int gapMs, unsigned long serverPid, const std::function<void()>& call) {
  call();  // the first call may open or cache what later ones find
  CpuTime serverFrom, serverTo;
  // The server is read before the thread's first reading and again after its last, so the cost of
  // those reads stays out of the thread's own figures.
  const bool server = HostProcessCpu(serverPid, serverFrom);
  const CpuTime from = ThreadCpu(::GetCurrentThread());
  const long long start = CounterNow();
  for (int i = 0; i < repeats; ++i) {
    // The sleep falls inside the measured window, so spaced figures include it until the caller
    // subtracts the baseline.
    if (gapMs > 0) ::Sleep(static_cast<DWORD>(gapMs));
    call();
  }
  const long long stop = CounterNow();
  const CpuTime to = ThreadCpu(::GetCurrentThread());
  Measured m;
  // CPU times count in 100 ns units, so dividing by 10 gives µs: 50,000 units over 100 repeats are
  // 50 µs per call.
  m.cpuUs = static_cast<double>(to.total() - from.total()) / 10.0 / repeats;
  m.kernelUs = static_cast<double>(to.kernel - from.kernel) / 10.0 / repeats;
  if (server && HostProcessCpu(serverPid, serverTo)) {
    m.serverUs = static_cast<double>(serverTo.total() - serverFrom.total()) / 10.0 / repeats;
  }
  m.wallUs = CounterSeconds(stop - start) * 1e6 / repeats;
  return m;
}

// Calls spaced as a pass's are by the machine's idle time between passes
// cost less than in a tight loop under Wine; the sleeps' own cost comes off.
constexpr int kIsolatedGapMs = 2;

}  // namespace

const char* UnitCostColumns() {
  // These seven names follow the order of the fields in each printed row; a change to one needs
  // the same change in the other.
  return "call\tcpu_us\tcpu_kernel_us\tserver_us\twall_us\tspaced_cpu_us\tspaced_server_us";
}

void MeasureUnitCosts(int repeats, unsigned long serverPid, const std::string& out) {
  using namespace zr::test;
  // The same files as the module reads in a pass: the policy file, the
  // whitelist, the debug switches (off), with the agent's registry value.
  AgentTree tree;
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL", L"0");
  tree.makeFolder(L"Data\\LocalSet\\online");
  const std::wstring policy = tree.localSet() + L"\\online\\ProtectionModControl.ini";
  WriteFileBytes(policy, "[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=4\r\nOperationAudit=1\r\nUsbPhoneCtrl=0\r\n");
  const std::wstring whiteList = tree.path(L"Data\\UsbWhiteList.ini");
  // Held until the function returns, so that the row which opens and sets this event finds it.
  const NamedEvent signal(zr::UsbControlSignal);

  struct Call {
    const char* name;
    std::function<void()> run;
  };
  const Call calls[] = {
      {"ResolveAgentPath (the registry value)",
       [] {
         wchar_t folder[zr::kPathChars] = {};
         zr::ResolveAgentPath(folder, zr::kInstallFolder);
       }},
      {"GetPrivateProfileStringW (a policy key)",
       [&] {
         wchar_t value[zr::kPathChars] = {};
         ::GetPrivateProfileStringW(L"REMOVABLE_MEDIA_CTRL", L"DevCtrl", L"1", value, zr::kPathChars, policy.c_str());
       }},
      {"WritePrivateProfileStringW (a whitelist key)",
       [&] { ::WritePrivateProfileStringW(L"ZrDeviceWhite", L"IS_DISABLE_USB", L"1", whiteList.c_str()); }},
      {"PathFileExistsW (the policy file)", [&] { ::PathFileExistsW(policy.c_str()); }},
      {"OpenEventW (no such event)",
       [] { const zr::UniqueHandle none(::OpenEventW(EVENT_ALL_ACCESS, FALSE, zr::LoopWakeEvent)); }},
      {"OpenEventW, SetEvent, CloseHandle",
       [] {
         const zr::UniqueHandle event(::OpenEventW(EVENT_ALL_ACCESS, FALSE, zr::UsbControlSignal));
         ::SetEvent(event.get());
       }},
      {"DebugLog, switched off", [] { zr::DebugLog(zr::kLogRemovableMedia, L"KVR ZRUDiskCtrl %s", L"line"); }},
      {"ArrivalAuditSwitchOn (the drive watcher's switch, once a pass)", [] { zr::ArrivalAuditSwitchOn(); }},
      {"GetLogicalDrives (a look of the drive watcher)", [] { ::GetLogicalDrives(); }},
      {"OutputDebugStringW (one line, no debugger)", [] { ::OutputDebugStringW(L"KVR line\r\n"); }},
      {"CreateThread, CloseHandle (and the wait for its end)",
       [] {
         // Waiting inside the call keeps threads from piling up across repeats. The new thread's
         // own CPU is not in the thread columns, which cover the calling thread alone.
         const zr::UniqueHandle thread(::CreateThread(nullptr, 0, &ReturnsAtOnce, nullptr, 0, nullptr));
         ::WaitForSingleObject(thread.get(), INFINITE);
       }},
  };
  FILE* file = out.empty() ? nullptr : std::fopen(out.c_str(), "wb");
  if (file != nullptr) std::fprintf(file, "%s\n", UnitCostColumns());
  // Halved but at least 1, since the figures are divided by it: 5 repeats give 2, and 1 stays 1.
  const int spaced = repeats / 2 > 0 ? repeats / 2 : 1;
  const Measured sleeps = Time(spaced, kIsolatedGapMs, serverPid, [] {});
  for (const Call& call : calls) {
    const Measured m = Time(repeats, 0, serverPid, call.run);
    const Measured alone = Time(spaced, kIsolatedGapMs, serverPid, call.run);
    char row[256] = {};
    // An unmeasured server figure stays at -1; subtracting a baseline of -1 from it would print 0.
    // The spaced wall time is left out, being mostly sleep.
    std::snprintf(row, sizeof(row), "%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f", call.name, m.cpuUs, m.kernelUs,
                  m.serverUs, m.wallUs, alone.cpuUs - sleeps.cpuUs,
                  alone.serverUs < 0 ? -1.0 : alone.serverUs - sleeps.serverUs);
    std::fprintf(stderr, "%s\n", row);
    if (file != nullptr) std::fprintf(file, "%s\n", row);
  }
  if (file != nullptr) std::fclose(file);
}

}  // namespace zr::bench
