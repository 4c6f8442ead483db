// The audit file's schema (UDiskOperationAlertRecord.xsd) as libxml2's
// schema validator reads it: an implementation independent of the module's
// own XML library, so that a fault shared by the writer and its reader in
// the module cannot pass unseen.
#pragma once

#include <memory>
#include <string>

namespace zr::schema {

class AuditSchema {
 public:
  // Parses the schema file; throws std::runtime_error when it is not one.
  explicit AuditSchema(const std::string& xsdPath);
  ~AuditSchema();
  AuditSchema(const AuditSchema&) = delete;
  AuditSchema& operator=(const AuditSchema&) = delete;

  // Empty when `bytes` is a document the schema accepts; otherwise what the
  // parser or the validator said, one message per line.
  std::string Problems(const std::string& bytes) const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace zr::schema
