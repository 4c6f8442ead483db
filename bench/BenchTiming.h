// Timing for the benchmark: repeated runs of one measurement, reported as
// the median with the spread (fastest and slowest run) around it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zr::bench {

struct Timing {
  double median = 0;  // seconds per run
  double fastest = 0;
  double slowest = 0;
  // Spread as a share of the median: (slowest - fastest) / median.
  double spread() const { return median > 0 ? (slowest - fastest) / median : 0; }
};

// Runs `run` once to warm caches and allocators, then `runs` times.
template <typename F>
Timing Measure(int runs, F run) {
  run();
  std::vector<double> seconds;
  seconds.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  Timing t;
  t.fastest = seconds.front();
  t.slowest = seconds.back();
  t.median = seconds[seconds.size() / 2];
  return t;
}

// Keeps a result alive so the optimiser cannot drop the work behind it.
inline volatile std::uint64_t gSink = 0;
inline void Keep(std::uint64_t v) { gSink = gSink + v; }

}  // namespace zr::bench
