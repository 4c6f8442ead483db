// The agent's collector as the simulator plays it: each time AuditLogSignal
// fires it takes every "*.xml" file from the audit-log folder, judges its
// bytes (see AuditFileBytes.h), reads it with the module's own XML library,
// shows the record field by field, checks that the file is well-formed and
// complete and that both readings agree, and removes it. A file that fails
// is kept under "rejected" in the folder for inspection; with a keep folder,
// every file taken is copied there first, byte for byte. A ".tmp" file still
// there once the writers have ended is reported as a warning.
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
  bool bytesSound = false;  // the eleven lines of an alert record, byte for byte
  bool wellFormed = false;
  bool complete = false;
  std::wstring problem;  // empty when the file passed
  // Per record: its element name and its fields in file order, entities decoded.
  std::vector<std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>>> records;
  bool accepted() const { return problem.empty(); }
};

// Reads and checks one audit file, changing nothing. `expectedTime`, when
// not empty, is the only "Time" a record may hold (the module's clock is fixed).
AuditFileReport InspectAuditFile(const std::wstring& path, const std::wstring& expectedTime = {});

struct CollectorCounts {
  int signals = 0;
  int collected = 0;
  int rejected = 0;
  int leftTemporary = 0;  // ".tmp" files reported
  int kept = 0;           // files copied into the keep folder
};

class AuditCollector {
 public:
  AuditCollector(Console& console, const std::wstring& folder);

  // Copies every file taken into `folder` (created when missing) before it
  // is removed or moved; a name taken there already gets a "N-" prefix.
  void KeepFilesIn(const std::wstring& folder) { keepFolder_ = folder; }
  // A record's "Time" must be this (a fixed clock); empty: any 14 digits.
  void ExpectTime(const std::wstring& time) { expectedTime_ = time; }

  // Takes every "*.xml" file now.
  std::vector<AuditFileReport> Sweep();
  void CountSignal() { ++counts_.signals; }
  // Reports each ".tmp" file present, once per name. Called only when every
  // writer that could still rename it has ended.
  void CountTemporaryFiles();
  // The folder's "*.xml" and "*.tmp" files with their sizes and times: it
  // stays the same while no writer is at work in the folder.
  std::wstring FolderState() const;

  const std::wstring& folder() const { return folder_; }
  std::wstring rejectedFolder() const { return folder_ + L"\\rejected"; }
  const CollectorCounts& counts() const { return counts_; }
  const std::wstring& keepFolder() const { return keepFolder_; }

 private:
  void Show(const AuditFileReport& report);
  void Keep(const std::wstring& path, const std::wstring& name);
  void Dispose(const std::wstring& path, const AuditFileReport& report);

  Console& console_;
  std::wstring folder_;
  std::wstring keepFolder_;
  std::wstring expectedTime_;
  CollectorCounts counts_;
  std::map<std::wstring, bool> temporaryReported_;
};

}  // namespace zr::tools
