// The agent's collector as the simulator plays it: each time AuditLogSignal
// fires it takes every "*.xml" file from the audit-log folder, reads it with
// the module's own XML library, shows the record field by field, checks that
// the file is well-formed and complete, and removes it. A file that fails the
// check is kept under "rejected" in the folder for inspection; a ".tmp" file
// that stays behind is reported as a warning.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleOutput.h"

namespace zr::tools {

struct AuditFileReport {
  std::wstring name;
  bool readable = false;
  bool wellFormed = false;
  bool complete = false;
  std::wstring problem;  // empty when the file passed
  // Per record: its element name and its fields in file order, entities decoded.
  std::vector<std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>>> records;
  bool accepted() const { return problem.empty(); }
};

// Reads and checks one audit file, changing nothing.
AuditFileReport InspectAuditFile(const std::wstring& path);

struct CollectorCounts {
  int signals = 0;
  int collected = 0;
  int rejected = 0;
  int leftTemporary = 0;  // ".tmp" files reported
};

class AuditCollector {
 public:
  AuditCollector(Console& console, const std::wstring& folder);

  // Takes every "*.xml" file now. `final`: the run is over, so a ".tmp" file
  // still present is reported even when it was not seen before.
  std::vector<AuditFileReport> Sweep(bool final = false);
  void CountSignal() { ++counts_.signals; }

  const std::wstring& folder() const { return folder_; }
  std::wstring rejectedFolder() const { return folder_ + L"\\rejected"; }
  const CollectorCounts& counts() const { return counts_; }

 private:
  void Show(const AuditFileReport& report);
  void Dispose(const std::wstring& path, const AuditFileReport& report);
  void CheckTemporaryFiles(bool final);

  Console& console_;
  std::wstring folder_;
  CollectorCounts counts_;
  // ".tmp" names seen by an earlier sweep; reported when seen again, since a
  // writer is between its two steps for a moment only.
  std::map<std::wstring, bool> temporarySeen_;
};

}  // namespace zr::tools
