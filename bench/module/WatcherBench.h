// What the drive watcher costs the endpoint: its thread's CPU a second and
// the Wine server's while nothing changes (with the machine's real drive
// letters, or with removable drives of the fake device tree), and the time
// from a letter's appearing to the collector's finding its ".xml" file.
// The watcher runs as the control thread starts it, in the mode a pass with
// DevCtrl 4 leaves, over a real agent tree, alerts, writers and audit files.
#pragma once

#include <string>

namespace zr::bench {

struct WatcherOptions {
  std::string label = "watcher";
  int drives = -1;  // removable drives of the fake device tree; -1: the real drive letters
  bool usb = false;
  int seconds = 30;  // how long the idle rows measure
  int plugs = 0;     // > 0: the latency row, with this many sticks plugged in one after another
  bool sleeper = false;  // no watcher: a thread that only sleeps as the watcher does, for comparison
  std::string out;
};

// One row to `out` (tab-separated, columns of WatcherColumns) and a summary
// on standard error. 0, or 1 when the watcher did not do what the row needs.
int RunWatcherBench(const WatcherOptions& options, unsigned long serverPid);

const char* WatcherColumns();

}  // namespace zr::bench
