// What the real calls that make up a pass cost one at a time, on the calling
// thread and in the Wine server: the price list that a pass's CPU is made of.
#pragma once

#include <string>

namespace zr::bench {

// Times each call `repeats` times back to back, and half as often with 2 ms
// of sleep before each, over a throw-away agent tree, and writes one
// tab-separated line per call (name; back to back: thread CPU, of it kernel,
// Wine server CPU, wall time; spaced: thread CPU, Wine server CPU; all in µs
// per call) to `out` (none when empty).
// `serverPid` 0 leaves the server column at -1.
void MeasureUnitCosts(int repeats, unsigned long serverPid, const std::string& out);

// The header line of those rows.
const char* UnitCostColumns();

}  // namespace zr::bench
