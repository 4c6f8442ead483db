// What the module costs the endpoint it runs on: the control loop's real
// passes, on the control thread's own routine, over a real agent tree,
// registry value, INI files, events, writer threads, audit files and debug
// channel. Only what Wine cannot present or would make the run slow goes
// through the platform table: the drives and device tree (a fake one, rebuilt
// for every pass) and the pauses (the pass-ending one holds the thread until
// the benchmark has counted and collected). One machine shape per process, so
// that the process's figures belong to that shape alone.
//
//   module_bench --drives N [--usb] [--no-scan] [--log] [--passes N] [--gap MS] [--label TEXT] [--out FILE]
//   module_bench --handshake [--passes N] ...    the hold between passes alone
//   module_bench --unit-costs [--passes N] [--out FILE]   the real calls a pass makes, one at a time
//   module_bench --watcher [--drives N [--usb]] [--seconds S] [--plugs N] [--sleeper] [--label TEXT] [--out FILE]
//                the drive watcher alone: idle (the real drive letters, or N drives of the fake
//                device tree), or the latency from a plugged letter to its file (--plugs);
//                --sleeper: a thread that only sleeps at the watcher's pace, for comparison
//
// The row is appended to FILE as one tab-separated line (columns in
// kColumns); a summary goes to standard error. Exit code 0 when every pass
// did what the shape says, 1 when one did not, 2 for bad arguments.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "AuditWatcher.h"
#include "BenchAgent.h"
#include "BenchMachine.h"
#include "control/ControlLoop.h"
#include "control/PausePlatform.h"
#include "detection/DevicePlatform.h"
#include "detection/DriveWatcher.h"
#include "environment/ControlSignals.h"
#include "CpuTimes.h"
#include "FakeDeviceTree.h"
#include "NamedEvent.h"
#include "PassPacer.h"
#include "PlatformOverride.h"
#include "ProcessFigures.h"
#include "environment/NeverDestroyed.h"
#include "environment/UniqueResource.h"
#include "UnitCosts.h"
#include "WatcherBench.h"

namespace {

using namespace zr::bench;
using namespace zr::test;

struct Options {
  std::string label = "row";
  int drives = 0;
  bool usb = false;
  bool scan = true;
  bool log = false;
  bool handshake = false;
  bool unitCosts = false;
  bool watcher = false;
  bool sleeper = false;
  bool drivesGiven = false;
  int seconds = 30;
  int plugs = 0;
  int passes = 1000;
  int gapMs = 20;
  std::string out;
};

const char* const kColumns =
    "label\tdrives\tusb\tscan\tlog\tpasses\tmeasured\tcpu_user_us\tcpu_kernel_us\tcpu_us\twall_median_us\t"
    "wall_p95_us\tserver_us\tscan_median_ms\tscan_p95_ms\tscan_max_ms\tfiles\tstrays\tmiscounts\tdevice_calls\twarm_pass\twarm_handles\t"
    "warm_threads\twarm_private_kib\twarm_heap\tend_handles\tend_threads\tend_private_kib\tend_heap\t"
    "max_handles\tmax_threads\tmax_private_kib\tmax_heap";

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "module_bench: %s\nusage: module_bench --drives N [--usb] [--no-scan] [--log] [--passes N] [--gap MS] "
               "[--label TEXT] [--out FILE]\n       module_bench --handshake [--passes N] [--label TEXT] "
               "[--out FILE]\n       module_bench --unit-costs [--passes N] [--out FILE]\n"
               "       module_bench --watcher [--drives N [--usb]] [--seconds S] [--plugs N] [--sleeper] [--label TEXT] "
               "[--out FILE]\n"
               "       module_bench --columns | --watcher-columns\n",
               why);
  std::exit(2);
}

int Number(const char* text, int low, int high, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) Usage(what);
  return static_cast<int>(value);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--columns") {
      std::printf("%s\n", kColumns);
      std::exit(0);
    } else if (a == "--watcher-columns") {
      std::printf("%s\n", WatcherColumns());
      std::exit(0);
    } else if (a == "--watcher") {
      o.watcher = true;
    } else if (a == "--sleeper") {
      o.sleeper = true;
    } else if (a == "--seconds" && hasValue) {
      o.seconds = Number(argv[++i], 1, 3600, "--seconds takes 1 to 3600");
    } else if (a == "--plugs" && hasValue) {
      o.plugs = Number(argv[++i], 1, 100000, "--plugs takes 1 or more");
    } else if (a == "--usb") {
      o.usb = true;
    } else if (a == "--no-scan") {
      o.scan = false;
    } else if (a == "--log") {
      o.log = true;
    } else if (a == "--handshake") {
      o.handshake = true;
    } else if (a == "--unit-costs") {
      o.unitCosts = true;
    } else if (a == "--drives" && hasValue) {
      o.drives = Number(argv[++i], 0, kMostRemovableDrives, "--drives takes 0 to 25");
      o.drivesGiven = true;
    } else if (a == "--passes" && hasValue) {
      o.passes = Number(argv[++i], 2, 10000000, "--passes takes 2 or more");
    } else if (a == "--gap" && hasValue) {
      o.gapMs = Number(argv[++i], 0, 10000, "--gap takes 0 to 10000 ms");
    } else if (a == "--label" && hasValue) {
      o.label = argv[++i];
    } else if (a == "--out" && hasValue) {
      o.out = argv[++i];
    } else {
      Usage(("unknown or incomplete argument " + a).c_str());
    }
  }
  return o;
}

// The scan's first device call: the moment a scan starts.
std::atomic<long long> g_scanStartedAt{0};
decltype(zr::DevicePlatform::getLogicalDriveStrings) g_driveStrings = nullptr;

DWORD WINAPI TimedDriveStrings(DWORD length, LPWSTR buffer) {
  g_scanStartedAt.store(CounterNow());
  return g_driveStrings(length, buffer);
}

// The control thread's drive watcher looks at the letters four times a
// second from its own thread, while the fake device tree is rebuilt under it
// for every pass: its look is answered with the shape's letters, from the
// first table any tree saves on, so it never calls into a tree that goes.
// Nothing comes or goes, so it traces nothing.
DWORD g_shapeLetters = 0;
DWORD WINAPI ShapeLetters() { return g_shapeLetters; }

// The handshake row's thread: the pass-ending pause and nothing else.
DWORD WINAPI PausesOnly(LPVOID) {
  for (;;) zr::PauseCalls().pause(zr::kPauseWithoutWakeEvent);
}

unsigned long WineServerPid() {
  wchar_t text[16] = {};
  if (::GetEnvironmentVariableW(L"ZR_WINESERVER_PID", text, 16) == 0) return 0;
  return static_cast<unsigned long>(_wtol(text));
}

// A pass did something the shape does not allow: said, and the process ends
// at once, since the control thread may not be held where it can be left.
[[noreturn]] void Fail(const Options& o, int pass, const std::string& what) {
  std::fprintf(stderr, "module_bench %s: pass %d: %s\n", o.label.c_str(), pass, what.c_str());
  std::fflush(stderr);
  ::ExitProcess(1);
}

// Takes every file out of the audit folder as the collector would: the count
// of complete ".xml" files. Anything else is looked at again once the writer
// threads have ended; what is still there then was left behind by the module
// and is counted in `strays` (each one said on standard error), then removed.
int Collect(const Options& o, int pass, const std::wstring& folder, bool readBack, long long& strays) {
  bool others = false;
  for (const std::wstring& name : ListFiles(folder, L"*")) {
    others = others || !(name.size() > 4 && name.compare(name.size() - 4, 4, L".xml") == 0);
  }
  if (others && !WaitForAuditWriters()) Fail(o, pass, "writer threads still run after 20 s");
  int finals = 0;
  for (const std::wstring& name : ListFiles(folder, L"*")) {
    const std::wstring path = folder + L"\\" + name;
    const bool final = name.size() > 4 && name.compare(name.size() - 4, 4, L".xml") == 0;
    if (!final) {
      WIN32_FILE_ATTRIBUTE_DATA data = {};
      ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
      std::fprintf(stderr, "%s: pass %d: left in the audit folder after its writers ended: %ls (%lu bytes)\n",
                   o.label.c_str(), pass, name.c_str(), data.nFileSizeLow);
      ++strays;
    } else if (readBack) {
      const CollectedFile file = ReadAuditFile(path);
      if (!file.loaded || !file.wellFormed || file.records.size() != 1 || file.records[0].fields.size() != 6) {
        Fail(o, pass, "an audit file is not one complete record: " + file.bytes);
      }
    }
    // Writers hold their file without delete sharing until they end: a file
    // that will not go would be counted again in the next pass.
    if (!::DeleteFileW(path.c_str())) {
      Fail(o, pass, "an audit file cannot be removed: error " + std::to_string(::GetLastError()));
    }
    finals += final ? 1 : 0;
  }
  return finals;
}

struct Checkpoint {
  int pass = 0;
  ProcessFigures figures;
};

int Run(const Options& o) {
  // The first line on standard error also gives the stream its buffer, which
  // would otherwise show as heap growth at the first checkpoint's line.
  std::fprintf(stderr, "%s: %d passes\n", o.label.c_str(), o.passes);
  // The agent as installed: its tree and registry value, the policy of the
  // shape, the debug switches (off unless --log), the audit folder through
  // Local.ini, the reporting user through QDComm.ini, and the events of the
  // enforcing components and the collector.
  AgentTree tree;
  const std::wstring auditFolder = PrepareBenchAgent(tree, o.log);
  tree.makeFolder(L"Data\\LocalSet\\online");
  WriteUtf16File(tree.localSet() + L"\\ProtectionControlType.ini", L"[REMOVABLE_MEDIA_CTRL]\r\nType=online\r\n");
  WriteFileBytes(tree.localSet() + L"\\online\\ProtectionModControl.ini",
                std::string("[REMOVABLE_MEDIA_CTRL]\r\nEnable=1\r\nDevCtrl=") + (o.scan ? "4" : "3") +
                    "\r\nOperationAudit=1\r\nUsbPhoneCtrl=0\r\n");
  const NamedEvent usbSignal(zr::UsbControlSignal);
  const NamedEvent phoneSignal(zr::PhoneControlSignal);
  const NamedEvent collector(zr::AuditLogSignal);

  // Held by the control thread, which is never let go after the last pass:
  // it must outlive everything, so it is never destroyed.
  static zr::NeverDestroyed<PassPacer> pacerStorage;
  PassPacer* const pacer = &pacerStorage.get();
  PlatformOverride platform;
  g_shapeLetters = MachineLetters(o.drives);
  zr::DeviceCalls().getLogicalDrives = &ShapeLetters;
  const auto hold = [pacer](unsigned long milliseconds) { pacer->onPause(milliseconds); };
  platform.pausesAreRecorded(hold);
  AuditWatcher watcher(auditFolder, collector.handle());

  std::optional<FakeDeviceTree> machine;
  int deviceCalls = 0;  // made by the last pass to the device entries
  const auto rebuildMachine = [&](int pass) {
    if (machine) {
      if (!machine->clean()) Fail(o, pass, machine->describe());
      deviceCalls = machine->totalCalls();
      machine.reset();
    }
    // A fresh tree for every pass: a tree records every call made to it.
    // The watcher's look goes back to the shape's letters before the tree is
    // described: a look at a half-described tree would find letters gone,
    // and new at the next look (an empty one it takes for no answer).
    machine.emplace();
    zr::DeviceCalls().getLogicalDrives = &ShapeLetters;
    DescribeMachine(*machine, o.drives, o.usb);
    g_driveStrings = zr::DeviceCalls().getLogicalDriveStrings;
    zr::DeviceCalls().getLogicalDriveStrings = &TimedDriveStrings;
  };

  const bool module = !o.handshake;
  const bool scans = module && o.scan;
  const int expected = scans && o.usb ? o.drives : 0;
  const std::vector<unsigned long> cadence =
      module ? std::vector<unsigned long>{zr::kPauseBeforeReadBack, zr::kPauseWithoutWakeEvent}
             : std::vector<unsigned long>{zr::kPauseWithoutWakeEvent};
  const int every = std::max(1, o.passes / 10);
  const int warm = every;
  const unsigned long server = WineServerPid();

  rebuildMachine(0);
  watcher.arm(expected);
  ThreadIds threadsBefore = ProcessThreadIds();
  pacer->markStart();
  const zr::UniqueHandle control(
      ::CreateThread(nullptr, 0, module ? &zr::RunControlLoop : &PausesOnly, nullptr, 0, nullptr));
  if (!control) Fail(o, 0, "the control thread cannot be started");

  CpuTime cpuFrom, cpuTo, serverFrom, serverTo;
  bool serverKnown = server != 0;
  std::vector<double> wallUs;
  std::vector<double> scanMs;
  std::vector<Checkpoint> checkpoints;
  long long files = 0;
  long long strays = 0;
  long long miscounts = 0;  // audit files more or fewer than the pass's sticks
  // Reserved now, so that the benchmark's own records do not show as growth.
  wallUs.reserve(static_cast<std::size_t>(o.passes));
  scanMs.reserve(static_cast<std::size_t>(o.passes));
  checkpoints.reserve(12);
  for (int n = 1;; ++n) {
    if (!pacer->waitForPassEnd(60000)) Fail(o, n, "the pass did not end within 60 s");
    if (n > warm) wallUs.push_back(CounterSeconds(pacer->lastPassTicks()) * 1e6);
    if (n == warm || n == o.passes) {
      (n == warm ? cpuFrom : cpuTo) = ThreadCpu(control.get());
      serverKnown = serverKnown && HostProcessCpu(server, n == warm ? serverFrom : serverTo);
    }
    if (PlatformOverride::pauses() != cadence) Fail(o, n, "the pass lost its cadence");
    platform.pausesAreRecorded(hold);
    if (module) {
      if (!usbSignal.isSet() || !phoneSignal.isSet()) Fail(o, n, "a control signal was not set");
      usbSignal.reset();
      phoneSignal.reset();
    }
    const long long scanStart = g_scanStartedAt.exchange(0);
    if (scans != (scanStart != 0)) Fail(o, n, scans ? "no scan ran" : "a scan ran");
    if (expected > 0) {
      long long seenAt = 0;
      if (!watcher.waitForAll(20000, seenAt)) Fail(o, n, "the audit files did not all come within 20 s");
      if (n > warm) scanMs.push_back(CounterSeconds(seenAt - scanStart) * 1e3);
    }
    const bool checkpoint = n % every == 0 || n == o.passes;
    // The collector takes the files once the pass's writers have ended, so
    // that a file counts in the pass that wrote it.
    if (expected > 0 && !WaitForWritersSince(threadsBefore)) Fail(o, n, "writer threads still run after 20 s");
    if (checkpoint && !WaitForAuditWriters()) Fail(o, n, "writer threads still run after 20 s");
    const int collected = Collect(o, n, auditFolder, checkpoint, strays);
    if (collected != expected) {
      std::fprintf(stderr, "%s: pass %d: %d audit files, not %d\n", o.label.c_str(), n, collected, expected);
      miscounts += collected > expected ? collected - expected : expected - collected;
    }
    files += collected;
    if (checkpoint) {
      checkpoints.push_back({n, MeasureProcess()});
      std::fprintf(stderr, "%s after %d passes: %s\n", o.label.c_str(), n, Describe(checkpoints.back().figures).c_str());
    }
    if (n == o.passes) break;
    rebuildMachine(n);
    watcher.arm(expected);
    // A thread snapshot costs the Wine server milliseconds: only where writers run.
    if (expected > 0) threadsBefore = ProcessThreadIds();
    // An endpoint's passes are seconds apart, so each one finds the machine
    // (and under Wine its server) idle; without the gap a pass would start
    // right after the collector's work and find everything awake.
    if (o.gapMs > 0) ::Sleep(static_cast<DWORD>(o.gapMs));
    pacer->releaseNextPass();
  }

  if (!machine->clean()) Fail(o, o.passes, machine->describe());
  deviceCalls = machine->totalCalls();
  const int measured = o.passes - warm;
  const double userUs = static_cast<double>(cpuTo.user - cpuFrom.user) / 10.0 / measured;
  const double kernelUs = static_cast<double>(cpuTo.kernel - cpuFrom.kernel) / 10.0 / measured;
  const double serverUs =
      serverKnown ? static_cast<double>(serverTo.total() - serverFrom.total()) / 10.0 / measured : -1;
  ProcessFigures most = checkpoints.front().figures;
  for (const Checkpoint& c : checkpoints) {
    if (c.pass <= warm) continue;
    most.handles = std::max(most.handles, c.figures.handles);
    most.threads = std::max(most.threads, c.figures.threads);
    most.privateBytes = std::max(most.privateBytes, c.figures.privateBytes);
    most.heapBytes = std::max(most.heapBytes, c.figures.heapBytes);
  }
  const ProcessFigures& first = checkpoints.front().figures;
  const ProcessFigures& last = checkpoints.back().figures;

  char row[1024] = {};
  std::snprintf(row, sizeof(row),
                "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.3f\t%.3f\t%.3f\t%lld\t%lld\t%lld\t%d\t%d\t"
                "%d\t%d\t%zu\t%zu\t%d\t%d\t%zu\t%zu\t%d\t%d\t%zu\t%zu",
                o.label.c_str(), o.drives, o.usb ? 1 : 0, scans ? 1 : 0, o.log ? 1 : 0, o.passes, measured, userUs,
                kernelUs, userUs + kernelUs, Percentile(wallUs, 0.5), Percentile(wallUs, 0.95), serverUs,
                Percentile(scanMs, 0.5), Percentile(scanMs, 0.95), Percentile(scanMs, 1.0), files, strays, miscounts, deviceCalls,
                checkpoints.front().pass, first.handles, first.threads, first.privateBytes / 1024, first.heapBytes,
                last.handles, last.threads, last.privateBytes / 1024, last.heapBytes, most.handles, most.threads,
                most.privateBytes / 1024, most.heapBytes);
  std::fprintf(stderr, "%s\n%s\n", kColumns, row);
  if (!o.out.empty()) {
    FILE* out = std::fopen(o.out.c_str(), "ab");
    if (out == nullptr) Fail(o, o.passes, "cannot append to " + o.out);
    std::fprintf(out, "%s\n", row);
    std::fclose(out);
  }
  // The control thread stays held; the process's end takes it. The agent's
  // tree and registry value go with the objects above, and the real device
  // entries come back: from here on the watcher says and reports nothing.
  zr::SetArrivalAudit(zr::ArrivalAudit::kOff);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (o.unitCosts) {
    MeasureUnitCosts(o.passes, WineServerPid(), o.out);
    return 0;
  }
  if (o.watcher) {
    WatcherOptions w;
    w.label = o.label;
    // The latency row plugs a stick of the fake device tree in; the idle
    // rows look at the real letters unless drives are asked for.
    w.drives = o.drivesGiven || o.plugs > 0 ? o.drives : -1;
    w.usb = o.usb;
    w.seconds = o.seconds;
    w.plugs = o.plugs;
    w.sleeper = o.sleeper;
    w.out = o.out;
    const int status = RunWatcherBench(w, WineServerPid());
    std::fflush(stderr);
    return status;
  }
  if (!o.handshake && o.usb && o.drives == 0) Usage("--usb needs at least one drive");
  const int status = Run(o);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
