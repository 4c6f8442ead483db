// Timing for the benchmark. Every measurement is a Job of three steps:
// setup (copying the input into the parser's own buffer, building the
// document a save writes), the timed step, and finish (counting the
// elements and tearing the document down). Only the timed step is on the
// clock, and only its page faults are counted, for every parser alike.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zr::bench {

class Job {
 public:
  virtual ~Job() = default;
  virtual void setup() {}
  // The work on the clock; false when the parser refused the input.
  virtual bool timed() = 0;
  // Elements found or built, then the document is released.
  virtual std::uint64_t finish() = 0;
};

// One timed step: its seconds and the page faults taken during it.
struct Run {
  double seconds = 0;
  long faults = 0;
  std::uint64_t count = 0;  // 0 when refused
};

inline long PageFaultsSoFar() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

inline Run RunOnce(Job& job) {
  job.setup();
  Run r;
  const long faults = PageFaultsSoFar();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = job.timed();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.faults = PageFaultsSoFar() - faults;
  const std::uint64_t n = job.finish();
  r.count = ok ? n : 0;
  return r;
}

struct Timing {
  double median = 0;  // seconds per run
  double fastest = 0;
  double slowest = 0;
  long faults = 0;    // page faults per run (median)
  std::uint64_t count = 0;
  // Spread as a share of the median: (slowest - fastest) / median.
  double spread() const { return median > 0 ? (slowest - fastest) / median : 0; }
};

inline Timing Summarise(std::vector<Run> runs) {
  Timing t;
  if (runs.empty()) return t;
  std::vector<long> faults;
  for (const Run& r : runs) faults.push_back(r.faults);
  std::sort(faults.begin(), faults.end());
  t.faults = faults[faults.size() / 2];
  t.count = runs.front().count;
  for (const Run& r : runs) t.count = std::min(t.count, r.count);
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  t.fastest = runs.front().seconds;
  t.slowest = runs.back().seconds;
  t.median = runs[runs.size() / 2].seconds;
  return t;
}

// Keeps a result alive so the optimiser cannot drop the work behind it.
inline volatile std::uint64_t gSink = 0;
inline void Keep(std::uint64_t v) { gSink = gSink + v; }

}  // namespace zr::bench
