/*
 * Lays out the agent's folders and INI files that the module reads in a benchmark row, and picks
 * percentiles from the measured times.
 */
#include "BenchAgent.h"

#include <windows.h>

#include <algorithm>

#include "audit/ReporterIdentity.h"

namespace zr::bench {

std::wstring PrepareBenchAgent(const zr::test::AgentTree& tree, bool log) {
  using zr::test::WriteUtf16File;
  zr::ModuleReporterIdentity() = {};
  const wchar_t* debugSwitch = log ? L"1" : L"0";
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL", debugSwitch);
  tree.enableDebug(L"Debug", debugSwitch);
  const std::wstring logs = tree.path(L"Logs");
  const std::wstring auditFolder = logs + L"\\AuditLog";
  ::CreateDirectoryW(logs.c_str(), nullptr);
  ::CreateDirectoryW(auditFolder.c_str(), nullptr);
  // TempPath names the parent folder; the returned path is its AuditLog subfolder, which is where
  // the audit files are looked for.
  WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + logs + L"\r\n");
  tree.makeFolder(L"Config");
  WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=alice\r\n");
  return auditFolder;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  // Rounds to the nearest rank without interpolating: for ten values, 0.95 gives 9.05, so index 9,
  // the largest.
  const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace zr::bench
