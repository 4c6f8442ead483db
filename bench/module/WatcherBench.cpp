#include "WatcherBench.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "AuditWatcher.h"
#include "BenchAgent.h"
#include "BenchMachine.h"
#include "CpuTimes.h"
#include "FakeDeviceTree.h"
#include "NamedEvent.h"
#include "PassPacer.h"
#include "PlatformOverride.h"
#include "WatcherRun.h"
#include "detection/DevicePlatform.h"
#include "environment/ControlSignals.h"
#include "environment/UniqueResource.h"

namespace zr::bench {

namespace {

using namespace zr::test;

const char* const kColumns =
    "label\tdrives\tusb\tseconds\tlooks_per_s\twatcher_cpu_us_per_s\tserver_cpu_us_per_s\tplugs\t"
    "latency_median_ms\tlatency_p95_ms\tlatency_max_ms";

// The real GetLogicalDrives, counted: how often the watcher looked.
std::atomic<long long> g_looks{0};
DWORD WINAPI CountedLogicalDrives() {
  ++g_looks;
  return zr::RealDeviceCalls().getLogicalDrives();
}

// The host thread that appeared when the watcher started: the process's own
// threads are quiet then, so it is the only new one.
std::optional<unsigned long> NewHostThread(unsigned long pid, const std::set<unsigned long>& before) {
  std::optional<unsigned long> found;
  for (int attempt = 0; attempt < 100 && !found; ++attempt) {
    for (unsigned long tid : HostThreadsOf(pid)) {
      if (before.count(tid) != 0) continue;
      if (found) return std::nullopt;  // more than one: cannot tell which
      found = tid;
    }
    if (!found) ::Sleep(10);
  }
  return found;
}

// The watcher's pace without its look: what waking four times a second
// costs a thread by itself.
std::atomic<bool> g_sleeperStops{false};
DWORD WINAPI Sleeper(LPVOID) {
  while (!g_sleeperStops) ::Sleep(zr::kWatchIntervalMs);
  return 0;
}

// A thread that only sleeps, ended and waited for when the owner goes.
class SleeperThread {
 public:
  SleeperThread() : thread_(::CreateThread(nullptr, 0, &Sleeper, nullptr, 0, nullptr)) {}
  ~SleeperThread() {
    g_sleeperStops = true;
    if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
  }
  SleeperThread(const SleeperThread&) = delete;
  SleeperThread& operator=(const SleeperThread&) = delete;
  bool started() const { return thread_.valid(); }

 private:
  zr::UniqueHandle thread_;
};

struct Figures {
  double looksPerSecond = -1;
  double watcherUsPerSecond = -1;
  double serverUsPerSecond = -1;
  std::vector<double> latencyMs;
};

// Nothing changes for `seconds`: what the watcher's thread and the server
// spend on it.
bool MeasureIdle(const WatcherOptions& o, unsigned long serverPid, Figures& figures, const FakeDeviceTree* devices) {
  const unsigned long pid = HostPidOfThisProgram(o.label);
  if (pid == 0) {
    std::fprintf(stderr, "%s: this process is not found among the host's (give it a --label of its own)\n",
                 o.label.c_str());
    return false;
  }
  const std::set<unsigned long> before = HostThreadsOf(pid);
  std::optional<WatcherRun> watcher;
  std::optional<SleeperThread> sleeper;
  if (o.sleeper) {
    sleeper.emplace();
  } else {
    watcher.emplace(zr::ArrivalAudit::kAudit);
  }
  if (sleeper ? !sleeper->started() : !watcher->started()) return false;
  const std::optional<unsigned long> tid = NewHostThread(pid, before);
  if (!tid) {
    std::fprintf(stderr, "%s: the watcher's host thread cannot be told apart\n", o.label.c_str());
    return false;
  }
  ::Sleep(1000);  // its first looks take the letters and warm what Wine loads
  unsigned long long runFrom = 0, runTo = 0, serverFrom = 0, serverTo = 0;
  const bool server = serverPid != 0 && HostThreadRunNs(serverPid, serverPid, serverFrom);
  const long long looksFrom = devices ? devices->calls(DeviceCall::kGetLogicalDrives) : g_looks.load();
  const long long start = CounterNow();
  if (!HostThreadRunNs(pid, *tid, runFrom)) return false;
  ::Sleep(static_cast<DWORD>(o.seconds) * 1000);
  if (!HostThreadRunNs(pid, *tid, runTo)) return false;
  const double wall = CounterSeconds(CounterNow() - start);
  const long long looks = (devices ? devices->calls(DeviceCall::kGetLogicalDrives) : g_looks.load()) - looksFrom;
  figures.looksPerSecond = static_cast<double>(looks) / wall;
  figures.watcherUsPerSecond = static_cast<double>(runTo - runFrom) / 1e3 / wall;
  if (server && HostThreadRunNs(serverPid, serverPid, serverTo)) {
    figures.serverUsPerSecond = static_cast<double>(serverTo - serverFrom) / 1e3 / wall;
  }
  return true;
}

// A stick plugged in `plugs` times, each at a random moment between two
// looks: from the letter's appearing to the collector's look, on the audit
// log event, that finds its file.
bool MeasureLatency(const WatcherOptions& o, FakeDeviceTree& devices, const std::wstring& auditFolder,
                    HANDLE collectorEvent, Figures& figures) {
  AuditWatcher collector(auditFolder, collectorEvent);
  devices.addUsbStorage(L"USB\\VID_0951&PID_1666\\LATENCY0001", L"E");
  devices.removeDrive(L'E');
  const WatcherRun watcher(zr::ArrivalAudit::kAudit);
  if (!watcher.started() || !WatcherRun::WaitForLooks(devices, 2)) return false;
  std::minstd_rand draw(12345);
  for (int plug = 0; plug < o.plugs; ++plug) {
    if (!WatcherRun::WaitForLooks(devices, 1)) return false;
    ::Sleep(static_cast<DWORD>(draw() % zr::kWatchIntervalMs));
    collector.arm(1);
    const long long pluggedAt = CounterNow();
    devices.addDrive(L'E', DRIVE_REMOVABLE);
    long long seenAt = 0;
    if (!collector.waitForAll(5000, seenAt)) {
      std::fprintf(stderr, "%s: plug %d: no audit file within 5 s\n", o.label.c_str(), plug + 1);
      return false;
    }
    figures.latencyMs.push_back(CounterSeconds(seenAt - pluggedAt) * 1e3);
    if (!WaitForAuditWriters()) return false;
    for (const std::wstring& name : ListFiles(auditFolder, L"*")) ::DeleteFileW((auditFolder + L"\\" + name).c_str());
    devices.removeDrive(L'E');
    if (!WatcherRun::WaitForLooks(devices, 2)) return false;
  }
  return true;
}

}  // namespace

const char* WatcherColumns() { return kColumns; }

int RunWatcherBench(const WatcherOptions& o, unsigned long serverPid) {
  std::fprintf(stderr, "%s: the drive watcher\n", o.label.c_str());
  // The agent as a pass with DevCtrl 4 leaves it for the watcher: its tree,
  // the audit folder, the reporting user, the collector's event; the
  // diagnostic log off.
  AgentTree tree;
  const std::wstring auditFolder = PrepareBenchAgent(tree, false);
  const NamedEvent collectorEvent(zr::AuditLogSignal);
  PlatformOverride platform;

  Figures figures;
  bool measured = false;
  if (o.drives < 0) {
    zr::DeviceCalls().getLogicalDrives = &CountedLogicalDrives;
    measured = MeasureIdle(o, serverPid, figures, nullptr);
  } else {
    FakeDeviceTree devices;
    DescribeMachine(devices, o.drives, o.usb);
    measured = o.plugs > 0 ? MeasureLatency(o, devices, auditFolder, collectorEvent.handle(), figures)
                           : MeasureIdle(o, serverPid, figures, &devices);
  }
  if (!measured) {
    std::fprintf(stderr, "%s: not measured\n", o.label.c_str());
    return 1;
  }
  char row[512] = {};
  std::snprintf(row, sizeof(row), "%s\t%d\t%d\t%d\t%.2f\t%.1f\t%.1f\t%d\t%.1f\t%.1f\t%.1f", o.label.c_str(),
                std::max(o.drives, 0), o.usb ? 1 : 0, o.plugs > 0 ? 0 : o.seconds, figures.looksPerSecond,
                figures.watcherUsPerSecond, figures.serverUsPerSecond, o.plugs, Percentile(figures.latencyMs, 0.5),
                Percentile(figures.latencyMs, 0.95), Percentile(figures.latencyMs, 1.0));
  std::fprintf(stderr, "%s\n%s\n", kColumns, row);
  if (!o.out.empty()) {
    FILE* out = std::fopen(o.out.c_str(), "ab");
    if (out == nullptr) return 1;
    std::fprintf(out, "%s\n", row);
    std::fclose(out);
  }
  return 0;
}

}  // namespace zr::bench
