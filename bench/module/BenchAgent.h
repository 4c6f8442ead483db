// The agent as the module benchmark installs it for every row: a real tree
// and registry value, the debug switches, the audit folder through
// Local.ini and the reporting user through QDComm.ini; and the percentile
// every row reports its times by.
#pragma once

#include <string>
#include <vector>

#include "AgentTree.h"

namespace zr::bench {

// Prepares `tree` (the diagnostic log on when `log`) and gives the audit
// folder it made. The reporter identity is reset, so that the module
// resolves this tree's folder.
std::wstring PrepareBenchAgent(const zr::test::AgentTree& tree, bool log);

// The value at `fraction` (0 to 1) of the sorted values; -1 for none.
double Percentile(std::vector<double> values, double fraction);

}  // namespace zr::bench
