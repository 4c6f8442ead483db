// The records that leave the module as audit files, and the job that carries
// one file's records to its writer thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zr {

// One record: field name to value. std::map on std::wstring compares code
// unit by code unit, shorter prefix first, which is also the order in which
// the fields are written. Adding a name that is present changes nothing.
class AuditRecord {
 public:
  void Add(const std::wstring& name, const std::wstring& value) { fields_.emplace(name, value); }
  const std::map<std::wstring, std::wstring>& fields() const { return fields_; }

 private:
  std::map<std::wstring, std::wstring> fields_;
};

using AuditRecordList = std::vector<std::unique_ptr<AuditRecord>>;

// Owned by the writers from the moment it is handed to them, then by the one
// writer thread that takes it.
struct AuditWriteJob {
  std::wstring recordName;
  std::wstring auditFolder;  // no trailing backslash
  // The leading part of auditFolder that the session user cannot replace;
  // the writer verifies the folders between it and auditFolder.
  std::wstring auditBase;
  AuditRecordList records;
};

}  // namespace zr
